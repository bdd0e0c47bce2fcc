# The Windows build's own tests, run under wine: the prefix the others need,
# and what Orbisyn.dll imports and exports.
if(CMAKE_CROSSCOMPILING AND WIN32)
  find_program(ORBISYN_BASH bash REQUIRED)
  set(ORBISYN_WINE ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_PREFIX})
  add_test(NAME wine_start COMMAND ${ORBISYN_WINE} --start)
  add_test(NAME wine_stop COMMAND ${ORBISYN_WINE} --stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

  add_test(NAME windows_dll_interface
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/windows/binary_interface.sh
                   ${CMAKE_OBJDUMP} $<TARGET_FILE:Orbisyn> VSTPluginMain main)
endif()
