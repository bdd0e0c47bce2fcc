# The LV2 bundle's tests (Linux only): programs of their own over a small lilv
# host (tests/lv2), which loads build/Orbisyn.lv2 by its path, and the LV2
# tools run on the bundle.
if(WIN32 OR CMAKE_CROSSCOMPILING OR NOT TARGET Orbisyn_lv2)
  return()
endif()

pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)

file(GLOB ORBISYN_LV2_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lv2/test_lv2_*.cpp)
foreach(src IN LISTS ORBISYN_LV2_TEST_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/lv2/Lv2TestHost.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/lv2)
  target_link_libraries(${name} PRIVATE orbisyn_plugin_host PkgConfig::LILV PkgConfig::LV2 GTest::gtest
                                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORBISYN_PLUGIN_PATH="$<TARGET_FILE:Orbisyn>"
    ORBISYN_LV2_BUNDLE="${ORBISYN_LV2_BUNDLE}")
  orbisyn_compile_options(${name})
  add_dependencies(${name} Orbisyn Orbisyn_lv2)
  orbisyn_add_gtest(${name})
endforeach()
# The host's LV2 loader is also run through orbisyn against the other formats.
target_compile_definitions(test_lv2_host PRIVATE ORBISYN_HOST_PATH="$<TARGET_FILE:orbisyn>"
                                                 ORBISYN_CLAP_PATH="$<TARGET_FILE:Orbisyn_clap>")
add_dependencies(test_lv2_host orbisyn Orbisyn_clap)

# The description's test compares the bundle with the plug-in class itself.
target_link_libraries(test_lv2_description PRIVATE orbisyn_plugin_lv2)

# Debian's LV2 tools on the bundle. lv2bench and jalv load the library into a
# program of their own, which cannot take a sanitized one, so the sanitizer
# builds leave those two out. jalv runs on a JACK server of its own on the
# dummy driver; jalv_ui shows the editor in jalv's window on a private X server.
find_program(ORBISYN_BASH bash REQUIRED)
set(ORBISYN_LV2_TOOL_TESTS lv2ls lv2info validate)
if(NOT ORBISYN_SANITIZE)
  list(APPEND ORBISYN_LV2_TOOL_TESTS bench jalv jalv_ui)
endif()
foreach(mode IN LISTS ORBISYN_LV2_TOOL_TESTS)
  add_test(NAME lv2_tool_${mode}
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/lv2/lv2_tools.sh ${mode} ${ORBISYN_LV2_BUNDLE})
  set_tests_properties(lv2_tool_${mode} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()

# The UI library in a window of the test's own, against a private Xvfb server.
add_executable(lv2_ui_test ${CMAKE_CURRENT_SOURCE_DIR}/lv2/Lv2UiTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lv2/Lv2TestHost.cpp)
target_include_directories(lv2_ui_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/lv2)
target_link_libraries(lv2_ui_test PRIVATE PkgConfig::LILV PkgConfig::LV2 X11::X11 GTest::gtest GTest::gtest_main
                                          ${CMAKE_DL_LIBS})
target_compile_definitions(lv2_ui_test PRIVATE ORBISYN_LV2_BUNDLE="${ORBISYN_LV2_BUNDLE}")
orbisyn_compile_options(lv2_ui_test)
add_dependencies(lv2_ui_test Orbisyn_lv2_ui)
add_test(NAME lv2_ui COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/x11/with_xvfb.sh $<TARGET_FILE:lv2_ui_test>)
set_tests_properties(lv2_ui PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# Ardour, headless: finds the bundle as an LV2 instrument with its presets and
# saves and loads a session to the same state. Ardour cannot load a sanitized
# library, so the sanitizer builds leave it out.
if(NOT ORBISYN_SANITIZE)
  add_test(NAME lv2_ardour_session
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/lv2/ardour_session.sh ${ORBISYN_LV2_BUNDLE}
                   ${CMAKE_CURRENT_BINARY_DIR}/lv2_ardour_session)
  set_tests_properties(lv2_ardour_session PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
