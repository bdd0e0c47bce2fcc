# The CLAP module's tests: their own small CLAP host (tests/clap), which
# loads Orbisyn.clap by path as any host does.
foreach(name IN ITEMS test_clap_same_output test_clap_plugin test_clap_audio_thread)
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
# TYPE:PATH and prints what it finds in each library. It cannot load a
# sanitized library, so the sanitizer builds leave it out.
if(NOT CMAKE_CROSSCOMPILING AND NOT ORBISYN_SANITIZE)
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
  set_property(TEST windows_clap_interface APPEND PROPERTY LABELS windows)
endif()

# The editor in a window of a host's own: X11 against a private Xvfb server,
# Win32 under wine drawing on one. Both skip (77) where the X test tools are
# not installed.
add_executable(clap_window_test ${CMAKE_CURRENT_SOURCE_DIR}/clap/ClapWindowTest.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/clap/ClapTestHost.cpp)
target_include_directories(clap_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/clap)
target_link_libraries(clap_window_test PRIVATE orbisyn_clap_api Threads::Threads GTest::gtest GTest::gtest_main
                                               ${CMAKE_DL_LIBS})
target_compile_definitions(clap_window_test PRIVATE ORBISYN_CLAP_PATH="$<TARGET_FILE:Orbisyn_clap>")
orbisyn_compile_options(clap_window_test)
add_dependencies(clap_window_test Orbisyn_clap)
if(WIN32)
  target_link_libraries(clap_window_test PRIVATE user32)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME clap_window
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/with_wine_display.sh
                     ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${CMAKE_BINARY_DIR}/wine-display
                     $<TARGET_FILE:clap_window_test>)
    set_tests_properties(clap_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK wine_display)
    set_property(TEST clap_window APPEND PROPERTY LABELS editor)
  endif()
else()
  target_link_libraries(clap_window_test PRIVATE X11::X11)
  add_test(NAME clap_window
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/with_xvfb.sh $<TARGET_FILE:clap_window_test>)
  set_tests_properties(clap_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_property(TEST clap_window APPEND PROPERTY LABELS editor x11)
endif()
