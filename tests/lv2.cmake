# The LV2 bundle's tests (included where the bundle is built, on Linux):
# programs of their own over a small lilv host (tests/lv2), which loads
# build/Orbisyn.lv2 by its path, and the LV2 tools run on the bundle.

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
  orbisyn_add_gtest(${name} LABELS plugin lv2)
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
if(TEST lv2_tool_jalv_ui)
  set_property(TEST lv2_tool_jalv_ui APPEND PROPERTY LABELS editor x11)
endif()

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
set_property(TEST lv2_ui APPEND PROPERTY LABELS editor x11)

# Ardour, headless: finds the bundle as an LV2 instrument with its presets,
# saves and loads a session to the same state, and plays a MIDI region.
# Ardour cannot load a sanitized library, so the sanitizer builds leave it
# out.
if(NOT ORBISYN_SANITIZE)
  add_test(NAME lv2_ardour_session
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/lv2/ardour_session.sh ${ORBISYN_LV2_BUNDLE}
                   ${CMAKE_CURRENT_BINARY_DIR}/lv2_ardour_session)
  set_tests_properties(lv2_ardour_session PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_property(TEST lv2_ardour_session APPEND PROPERTY LABELS ardour)
  # ... and plays a MIDI region through it, exported to a WAV file.
  add_test(NAME lv2_ardour_play
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/lv2/ardour_play.sh ${ORBISYN_LV2_BUNDLE}
                   ${CMAKE_CURRENT_BINARY_DIR}/lv2_ardour_play)
  set_tests_properties(lv2_ardour_play PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_property(TEST lv2_ardour_play APPEND PROPERTY LABELS ardour)
endif()

# The host's validator on LV2: Orbisyn.lv2 with no fault and no warning, a
# small test plug-in built clean and once per fault (each found where it
# must be), and Debian's LV2 instruments where installed, whose findings are
# only printed (the run has to reach its closing line).
if(TARGET orbisyn)
  add_test(NAME validate_orbisyn_lv2
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh $<TARGET_FILE:orbisyn>
                   ${ORBISYN_LV2_BUNDLE} 10)
  set_tests_properties(validate_orbisyn_lv2 PROPERTIES TIMEOUT 600)
  set_property(TEST validate_orbisyn_lv2 APPEND PROPERTY LABELS validator)

  set(ORBISYN_LV2_FAULTS none nan_after_empty_run writes_input keeps_first_buffer default_out_of_range)
  set(ORBISYN_LV2_EXPECT_none exit=0 "none=^FAIL")
  set(ORBISYN_LV2_EXPECT_nan_after_empty_run exit=1 "line=^FAIL runs of no frames and of the largest block: NaN")
  set(ORBISYN_LV2_EXPECT_writes_input exit=1 "line=^FAIL control values written to the ports.*wrote into its control input gain")
  set(ORBISYN_LV2_EXPECT_keeps_first_buffer exit=1 "line=^FAIL ports connected late or moved between runs")
  set(ORBISYN_LV2_EXPECT_default_out_of_range exit=1 "line=^FAIL LV2 description.*default 2 is outside 0..1")
  set(fault_number 0)
  foreach(fault IN LISTS ORBISYN_LV2_FAULTS)
    set(bundle ${CMAKE_CURRENT_BINARY_DIR}/lv2/faulty_${fault}.lv2)
    add_library(faulty_lv2_${fault} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/lv2/FaultyLv2Plugin.cpp)
    target_compile_definitions(faulty_lv2_${fault} PRIVATE FAULT=${fault_number})
    target_link_libraries(faulty_lv2_${fault} PRIVATE PkgConfig::LV2)
    set_target_properties(faulty_lv2_${fault} PROPERTIES PREFIX "" OUTPUT_NAME faulty SUFFIX ".so"
                          LIBRARY_OUTPUT_DIRECTORY ${bundle})
    orbisyn_compile_options(faulty_lv2_${fault})
    set(default 0.5)
    if(fault STREQUAL "default_out_of_range")
      set(default 2.0)
    endif()
    file(WRITE ${bundle}/manifest.ttl
         "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
         "<urn:orbisyn-test:faulty>\n  a lv2:Plugin ;\n  lv2:binary <faulty.so> ;\n  rdfs:seeAlso <faulty.ttl> .\n")
    file(WRITE ${bundle}/faulty.ttl
         "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
         "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
         "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
         "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
         "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
         "<urn:orbisyn-test:faulty>\n"
         "  a lv2:Plugin, lv2:InstrumentPlugin ;\n"
         "  doap:name \"Faulty\" ;\n"
         "  doap:license <http://opensource.org/licenses/isc> ;\n"
         "  lv2:requiredFeature urid:map ;\n"
         "  lv2:optionalFeature lv2:hardRTCapable ;\n"
         "  lv2:extensionData state:interface ;\n"
         "  lv2:port [\n"
         "    a lv2:InputPort, atom:AtomPort ;\n"
         "    atom:bufferType atom:Sequence ;\n"
         "    atom:supports midi:MidiEvent ;\n"
         "    lv2:designation lv2:control ;\n"
         "    lv2:index 0 ;\n    lv2:symbol \"midi_in\" ;\n    lv2:name \"MIDI in\"\n"
         "  ] , [\n"
         "    a lv2:OutputPort, lv2:AudioPort ;\n    lv2:index 1 ;\n    lv2:symbol \"left\" ;\n    lv2:name \"Left\"\n"
         "  ] , [\n"
         "    a lv2:OutputPort, lv2:AudioPort ;\n    lv2:index 2 ;\n    lv2:symbol \"right\" ;\n    lv2:name \"Right\"\n"
         "  ] , [\n"
         "    a lv2:InputPort, lv2:ControlPort ;\n    lv2:index 3 ;\n    lv2:symbol \"gain\" ;\n    lv2:name \"Gain\" ;\n"
         "    lv2:default ${default} ;\n    lv2:minimum 0.0 ;\n    lv2:maximum 1.0\n"
         "  ] .\n")
    add_test(NAME validator_finds_lv2_${fault}
             COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_verdicts.sh $<TARGET_FILE:orbisyn>
                     ${bundle} -- ${ORBISYN_LV2_EXPECT_${fault}})
    set_tests_properties(validator_finds_lv2_${fault} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
    set_property(TEST validator_finds_lv2_${fault} APPEND PROPERTY LABELS validator)
    math(EXPR fault_number "${fault_number} + 1")
  endforeach()

  foreach(instrument IN ITEMS "JX10|mda.lv2|http://drobilla.net/plugins/mda/JX10"
                              "Kars|Kars.lv2|http://distrho.sf.net/plugins/Kars"
                              "Nekobi|Nekobi.lv2|http://distrho.sf.net/plugins/Nekobi")
    string(REPLACE "|" ";" parts "${instrument}")
    list(GET parts 0 name)
    list(GET parts 1 folder)
    list(GET parts 2 uri)
    if(EXISTS /usr/lib/lv2/${folder}/manifest.ttl)
      add_test(NAME validate_lv2_${name}
               COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh $<TARGET_FILE:orbisyn> ${uri} 10
                       --expect-findings)
      set_tests_properties(validate_lv2_${name} PROPERTIES TIMEOUT 600)
      set_property(TEST validate_lv2_${name} APPEND PROPERTY LABELS validator)
    endif()
  endforeach()
endif()
