# The CLAP module's tests: their own small CLAP host (tests/clap), which
# loads Orbisyn.clap by path as any host does.
foreach(name IN ITEMS test_clap_same_output test_clap_plugin)
  if(NOT TARGET ${name})
    continue()
  endif()
  target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/clap/ClapTestHost.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/clap)
  target_link_libraries(${name} PRIVATE orbisyn_clap_api ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE ORBISYN_CLAP_PATH="$<TARGET_FILE:Orbisyn_clap>")
  add_dependencies(${name} Orbisyn_clap)
endforeach()

# A CLAP host not written here: Qtractor's plug-in scanner reads lines of
# TYPE:PATH and prints what it finds in each library.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(ORBISYN_BASH bash REQUIRED)
  add_test(NAME qtractor_scan
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/clap/qtractor_scan.sh
                   $<TARGET_FILE:Orbisyn_clap> $<TARGET_FILE:Orbisyn>)
  set_tests_properties(qtractor_scan PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()

# The Windows module imports what Orbisyn.dll imports and exports clap_entry alone.
if(CMAKE_CROSSCOMPILING AND WIN32)
  find_program(ORBISYN_BASH bash REQUIRED)
  add_test(NAME windows_clap_interface
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/windows/binary_interface.sh
                   ${CMAKE_OBJDUMP} $<TARGET_FILE:Orbisyn_clap> clap_entry)
endif()
