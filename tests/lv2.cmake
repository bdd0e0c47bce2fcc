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
