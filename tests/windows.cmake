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
  if(TARGET orbisyn)
    add_test(NAME windows_host_interface
             COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/windows/binary_interface.sh
                     ${CMAKE_OBJDUMP} $<TARGET_FILE:orbisyn>)
    set_property(TEST windows_host_interface APPEND PROPERTY LABELS host)
  endif()

  # Folders and files named outside the ANSI code page and past 260 characters.
  if(TARGET orbisyn)
    add_test(NAME windows_unicode_paths
             COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/windows/unicode_paths.sh
                     ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_PREFIX} $<TARGET_FILE:orbisyn>
                     $<TARGET_FILE:Orbisyn> ${CMAKE_CURRENT_BINARY_DIR}/unicode_paths)
    set_tests_properties(windows_unicode_paths PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
    set_property(TEST windows_unicode_paths APPEND PROPERTY LABELS host)
  endif()

  # Against a Linux build of the same sources (ORBISYN_LINUX_BUILD_DIR, with
  # orbisyn and Orbisyn.so in it): the same info text, and the same samples
  # for the demo with Init and with each of the 23 factory sounds.
  set(ORBISYN_LINUX_BUILD_DIR "" CACHE PATH "A Linux build of the same sources, to compare with")
  if(ORBISYN_LINUX_BUILD_DIR AND TARGET orbisyn)
    set(ORBISYN_COMPARE ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/windows/same_output.sh)
    set(ORBISYN_COMPARE_BUILDS ${ORBISYN_LINUX_BUILD_DIR}/orbisyn ${ORBISYN_LINUX_BUILD_DIR}/Orbisyn.so
                               ${ORBISYN_E2E_HOST} ${ORBISYN_E2E_PLUGIN})
    add_test(NAME windows_same_info
             COMMAND ${ORBISYN_COMPARE} info ${ORBISYN_COMPARE_BUILDS} ${CMAKE_CURRENT_BINARY_DIR}/same/info)
    set_tests_properties(windows_same_info PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
    foreach(program RANGE 23)
      add_test(NAME windows_same_audio_${program}
               COMMAND ${ORBISYN_COMPARE} render ${ORBISYN_COMPARE_BUILDS}
                       ${CMAKE_CURRENT_BINARY_DIR}/same/audio_${program} ${program})
      set_tests_properties(windows_same_audio_${program} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
    endforeach()
    # The CLAP modules of both builds, with parameters set instead of a program.
    string(REPLACE "Orbisyn.dll" "Orbisyn.clap" ORBISYN_E2E_CLAP "${ORBISYN_E2E_PLUGIN}")
    add_test(NAME windows_same_audio_clap
             COMMAND ${ORBISYN_COMPARE} render ${ORBISYN_LINUX_BUILD_DIR}/orbisyn ${ORBISYN_LINUX_BUILD_DIR}/Orbisyn.clap
                     ${ORBISYN_E2E_HOST} ${ORBISYN_E2E_CLAP} ${CMAKE_CURRENT_BINARY_DIR}/same/audio_clap -
                     --param 12=1 --param 13=0.35 --param "Oscillator mix=0.3" --block 100)
    set_tests_properties(windows_same_audio_clap PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
  endif()
  # The Windows build's two formats: Orbisyn.dll and Orbisyn.clap, both under wine.
  if(TARGET orbisyn AND CMAKE_CROSSCOMPILING)
    string(REPLACE "Orbisyn.dll" "Orbisyn.clap" ORBISYN_E2E_CLAP "${ORBISYN_E2E_PLUGIN}")
    add_test(NAME windows_same_audio_formats
             COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/windows/same_output.sh render
                     ${ORBISYN_E2E_HOST} ${ORBISYN_E2E_PLUGIN} ${ORBISYN_E2E_HOST} ${ORBISYN_E2E_CLAP}
                     ${CMAKE_CURRENT_BINARY_DIR}/same/audio_formats -
                     --param 12=1 --param 13=0.35 --param "Oscillator mix=0.3" --block 100)
    set_tests_properties(windows_same_audio_formats PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
  endif()
endif()
