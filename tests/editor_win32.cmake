# The Win32 editor window under wine, against a private Xvfb server that wine
# draws on; skips (77) where the X test tools are not installed.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The window alone, against a scripted surface: built from its own sources
  # so that it needs nothing else of the plug-in.
  set(ORBISYN_WIN32_DIR ${CMAKE_SOURCE_DIR}/source/framework/platform/win32)
  add_executable(win32_window_test ${CMAKE_CURRENT_SOURCE_DIR}/win32/Win32WindowTest.cpp
                                   ${ORBISYN_WIN32_DIR}/Win32EditorWindow.cpp ${ORBISYN_WIN32_DIR}/Module.cpp
                                   ${CMAKE_SOURCE_DIR}/source/framework/TextEntry.cpp
                                   ${CMAKE_SOURCE_DIR}/source/framework/SystemScale.cpp)
  target_include_directories(win32_window_test PRIVATE ${CMAKE_SOURCE_DIR}/source/framework ${ORBISYN_WIN32_DIR})
  target_link_libraries(win32_window_test PRIVATE GTest::gtest GTest::gtest_main gdi32 user32)
  orbisyn_compile_options(win32_window_test)
  # Wine's desktop keeps the display it started on: the window tests have a
  # prefix of their own, one test at a time, each with its own X server.
  set(ORBISYN_WINE_DISPLAY_PREFIX ${CMAKE_BINARY_DIR}/wine-display)
  add_test(NAME win32_window
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/with_wine_display.sh
                   ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_DISPLAY_PREFIX}
                   $<TARGET_FILE:win32_window_test>)
  set_tests_properties(win32_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK wine_display)

  # The built plug-in's editor in a small host's window, driven by xdotool.
  add_executable(win32_editor_test_host ${CMAKE_CURRENT_SOURCE_DIR}/win32/EditorTestHost.cpp)
  target_link_libraries(win32_editor_test_host PRIVATE orbisyn_abi user32)
  orbisyn_compile_options(win32_editor_test_host)
  add_dependencies(win32_editor_test_host Orbisyn)
  add_test(NAME win32_edit_window
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/edit_window_test.sh
                   ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_DISPLAY_PREFIX}
                   $<TARGET_FILE:win32_editor_test_host> $<TARGET_FILE:Orbisyn>)
  set_tests_properties(win32_edit_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK wine_display)
  set_property(TEST win32_edit_window APPEND PROPERTY LABELS plugin)

  # The built plug-in's editor at a DPI of 192, in a prefix of its own (the
  # DPI is the prefix's setting), for a DPI-aware host.
  add_executable(win32_dpi_test_host ${CMAKE_CURRENT_SOURCE_DIR}/win32/DpiTestHost.cpp)
  target_link_libraries(win32_dpi_test_host PRIVATE orbisyn_abi user32)
  target_link_options(win32_dpi_test_host PRIVATE -municode)
  orbisyn_compile_options(win32_dpi_test_host)
  add_dependencies(win32_dpi_test_host Orbisyn)
  add_test(NAME win32_editor_dpi
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/dpi_test.sh
                   ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${CMAKE_BINARY_DIR}/wine-dpi
                   $<TARGET_FILE:win32_dpi_test_host> $<TARGET_FILE:Orbisyn>)
  set_tests_properties(win32_editor_dpi PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK wine_dpi)
  set_property(TEST win32_editor_dpi APPEND PROPERTY LABELS plugin)

  # The host program's edit command with the built plug-in, against its
  # snapshot command's pictures.
  if(TARGET orbisyn)
    add_test(NAME win32_orbisyn_edit
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/orbisyn_edit_test.sh
                     ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_DISPLAY_PREFIX}
                     $<TARGET_FILE:orbisyn> $<TARGET_FILE:Orbisyn>)
    set_tests_properties(win32_orbisyn_edit PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK wine_display)
    # The same command asking the editor for a scale of 2.
    add_test(NAME win32_orbisyn_edit_scale
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/orbisyn_edit_scale_test.sh
                     ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_DISPLAY_PREFIX}
                     $<TARGET_FILE:orbisyn> $<TARGET_FILE:Orbisyn>)
    set_tests_properties(win32_orbisyn_edit_scale PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                         RESOURCE_LOCK wine_display)
    set_property(TEST win32_orbisyn_edit win32_orbisyn_edit_scale APPEND PROPERTY LABELS host)
  endif()
endif()
