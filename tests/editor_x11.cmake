# The X11 editor window and the host's edit command, each against a private
# Xvfb server; both skip (77) where the X test tools are not installed.
if(NOT WIN32)
  # The window alone, against a scripted surface: built from its one source so
  # that it needs nothing else of the plug-in.
  add_executable(x11_window_test ${CMAKE_CURRENT_SOURCE_DIR}/x11/X11WindowTest.cpp
                                 ${CMAKE_SOURCE_DIR}/source/framework/platform/linux/X11EditorWindow.cpp
                                 ${CMAKE_SOURCE_DIR}/source/framework/platform/linux/X11ErrorRegistry.cpp
                                 ${CMAKE_SOURCE_DIR}/source/framework/platform/linux/X11TextField.cpp
                                 ${CMAKE_SOURCE_DIR}/source/framework/TextEntry.cpp
                                 ${CMAKE_SOURCE_DIR}/source/framework/SystemScale.cpp)
  target_include_directories(x11_window_test PRIVATE ${CMAKE_SOURCE_DIR}/source/framework)
  target_link_libraries(x11_window_test PRIVATE X11::X11 Threads::Threads GTest::gtest GTest::gtest_main)
  orbisyn_compile_options(x11_window_test)
  add_test(NAME x11_window
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/with_xvfb.sh $<TARGET_FILE:x11_window_test>)
  set_tests_properties(x11_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

  # The built plug-in's editor in a window of a host's own, closed in the
  # ways hosts close it.
  add_executable(x11_plugin_close_test ${CMAKE_CURRENT_SOURCE_DIR}/x11/PluginCloseTest.cpp
                                       ${CMAKE_CURRENT_SOURCE_DIR}/support/TestSupport.cpp)
  target_include_directories(x11_plugin_close_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_link_libraries(x11_plugin_close_test PRIVATE orbisyn_plugin orbisyn_plugin_host X11::X11 Threads::Threads
                                                      GTest::gtest GTest::gtest_main)
  target_compile_definitions(x11_plugin_close_test PRIVATE ORBISYN_PLUGIN_PATH="$<TARGET_FILE:Orbisyn>")
  orbisyn_compile_options(x11_plugin_close_test)
  add_dependencies(x11_plugin_close_test Orbisyn)
  add_test(NAME x11_plugin_close
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/with_xvfb.sh $<TARGET_FILE:x11_plugin_close_test>)
  set_tests_properties(x11_plugin_close PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_property(TEST x11_plugin_close APPEND PROPERTY LABELS plugin)

  # The built plug-in's editor at the scale of the X server's resources and of
  # a host's request.
  add_executable(x11_system_scale_test ${CMAKE_CURRENT_SOURCE_DIR}/x11/SystemScaleTest.cpp
                                       ${CMAKE_CURRENT_SOURCE_DIR}/support/TestSupport.cpp)
  target_include_directories(x11_system_scale_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_link_libraries(x11_system_scale_test PRIVATE orbisyn_plugin orbisyn_plugin_host orbisyn_edit_window X11::X11
                                                      Threads::Threads GTest::gtest GTest::gtest_main)
  target_compile_definitions(x11_system_scale_test PRIVATE ORBISYN_PLUGIN_PATH="$<TARGET_FILE:Orbisyn>")
  orbisyn_compile_options(x11_system_scale_test)
  add_dependencies(x11_system_scale_test Orbisyn)
  add_test(NAME x11_system_scale
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/with_xvfb.sh $<TARGET_FILE:x11_system_scale_test>)
  set_tests_properties(x11_system_scale PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_property(TEST x11_system_scale APPEND PROPERTY LABELS plugin)

  # The host's edit command with the real plug-in, driven by xdotool and
  # compared with the snapshot command's picture of the same actions.
  if(TARGET orbisyn)
    add_test(NAME x11_edit_window
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/edit_window_test.sh $<TARGET_FILE:orbisyn>
                     $<TARGET_FILE:Orbisyn>)
    set_tests_properties(x11_edit_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
    set_property(TEST x11_edit_window APPEND PROPERTY LABELS host)

    # The snapshot and edit commands at other scales than 1: the picture's
    # size and the edits in scaled pixels, the windows' sizes through both
    # formats and from the X server's resources, and an editor without scales.
    foreach(scenario IN ITEMS snapshot edit xft zoom refused)
      add_test(NAME x11_edit_scale_${scenario}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/edit_scale_test.sh ${scenario} $<TARGET_FILE:orbisyn>
                       $<TARGET_FILE:Orbisyn> $<TARGET_FILE:Orbisyn_clap> ${CMAKE_BINARY_DIR}/tests/host)
      set_tests_properties(x11_edit_scale_${scenario} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
      set_property(TEST x11_edit_scale_${scenario} APPEND PROPERTY LABELS host)
    endforeach()
  endif()
endif()
