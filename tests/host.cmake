# Tests of the command-line host: its own files in unit tests, its loader on
# small fake plug-ins, and orbisyn run end to end against the built plug-in.
if(TARGET orbisyn)
  # Fake plug-ins, one per way of loading (see tests/host/FakePlugin.cpp).
  set(ORBISYN_FAKE_VARIANTS working returns_null wrong_magic no_entry main_only with_chunks with_inputs noisy
                             chunk_zero effect wide editor locale)
  foreach(variant IN LISTS ORBISYN_FAKE_VARIANTS)
    list(FIND ORBISYN_FAKE_VARIANTS ${variant} number)
    add_library(fake_${variant} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/host/FakePlugin.cpp)
        target_compile_definitions(fake_${variant} PRIVATE FAKE_VARIANT=${number})
    target_link_libraries(fake_${variant} PRIVATE orbisyn_abi Threads::Threads)
    set_target_properties(fake_${variant} PROPERTIES PREFIX "" SUFFIX ".so"
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/host)
    orbisyn_compile_options(fake_${variant})
  endforeach()
  # The editor variant draws into a window of its own.
  if(WIN32)
    target_link_libraries(fake_editor PRIVATE user32 gdi32)
  else()
    target_link_libraries(fake_editor PRIVATE X11::X11)
  endif()

  # The unit tests link the host's library of everything but its commands.
  foreach(test IN ITEMS test_host_files test_host_midifile test_host_paths test_host_plugin)
    if(TARGET ${test})
      target_link_libraries(${test} PRIVATE orbisyn_host_core)
    endif()
  endforeach()

  if(TARGET test_host_plugin)
    target_compile_definitions(test_host_plugin PRIVATE ORBISYN_FAKE_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/host")
    foreach(variant IN LISTS ORBISYN_FAKE_VARIANTS)
      add_dependencies(test_host_plugin fake_${variant})
    endforeach()
  endif()

  # End to end: the built orbisyn against the built plug-in and the fakes. A
  # scenario that needs an X server skips (77) where Xvfb is missing. Under
  # wine, orbisyn.exe runs through a launcher and is given the plug-in by its
  # Windows path; the scenarios that limit the file size with ulimit, read
  # /dev/zero or close and fill standard output are Linux's alone.
  find_program(ORBISYN_BASH bash)
  if(ORBISYN_BASH)
    set(ORBISYN_E2E_SCENARIOS info render_demo render_midi bad_midi not_a_plugin preset_round_trip chunk_round_trip
                              bad_preset misuse bench noisy_plugin chunk_zero wide_plugin effect_input plugin_locale
                              hostile_files clap)
    if(CMAKE_CROSSCOMPILING)
      set(ORBISYN_E2E_HOST ${CMAKE_CURRENT_BINARY_DIR}/orbisyn-wine.sh)
      file(GENERATE OUTPUT ${ORBISYN_E2E_HOST}
           CONTENT "#!/bin/sh\nexec ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_PREFIX} $<TARGET_FILE:orbisyn> \"$@\"\n"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      string(REPLACE "/" "\\" ORBISYN_E2E_PLUGIN "Z:${CMAKE_BINARY_DIR}/Orbisyn.dll")
    else()
      set(ORBISYN_E2E_HOST $<TARGET_FILE:orbisyn>)
      set(ORBISYN_E2E_PLUGIN $<TARGET_FILE:Orbisyn>)
      list(APPEND ORBISYN_E2E_SCENARIOS edit_write_error render_limits stdout_errors editor_window
                                          interrupted_render)
    endif()
    foreach(scenario IN LISTS ORBISYN_E2E_SCENARIOS)
      add_test(NAME host_${scenario}
               COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/host/host_e2e.sh ${scenario}
                       ${ORBISYN_E2E_HOST} ${ORBISYN_E2E_PLUGIN} ${CMAKE_BINARY_DIR}/tests/host
                       ${CMAKE_CURRENT_BINARY_DIR}/host_e2e/${scenario})
      set_tests_properties(host_${scenario} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
      if(CMAKE_CROSSCOMPILING)
        set_tests_properties(host_${scenario} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT ORBISYN_E2E_WINDOWS=1)
      endif()
    endforeach()
    # The edit command's scenarios open the editor on an X server of their own.
    foreach(test IN ITEMS host_editor_window host_edit_write_error)
      if(TEST ${test})
        set_property(TEST ${test} APPEND PROPERTY LABELS editor x11)
      endif()
    endforeach()
    # Under wine, the window capture and edit of an editor without the probe
    # need a display: the editor tests' own prefix and X server, one at a time.
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME host_editor_window_wine
               COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/host/editor_capture_wine.sh
                       ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${CMAKE_BINARY_DIR}/wine-display
                       $<TARGET_FILE:orbisyn> ${CMAKE_BINARY_DIR}/tests/host)
      set_tests_properties(host_editor_window_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                           RESOURCE_LOCK wine_display)
      set_property(TEST host_editor_window_wine APPEND PROPERTY LABELS editor)
    endif()
  endif()
endif()
