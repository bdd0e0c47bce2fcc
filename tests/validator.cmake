# orbisyn validate: Orbisyn at every strictness, the validator's own test
# plug-ins, and Debian's amsynth for the record of what the validator finds
# in code not written here.

# The validator's own test plug-in, built once clean and once per fault or
# trait (its number is its place in this list), each with what the
# validator must report for it (see validator/expect_verdicts.sh): a fault
# fails the run, a warning is reported without failing it, and a check that
# cannot apply is not applicable. On Windows the system call it makes is
# GetProcessTimes.
if(WIN32)
  set(ORBISYN_FAULTY_SYSTEM_CALL GetProcessTimes)
  set(ORBISYN_FAULTY_SUFFIX .dll)
else()
  set(ORBISYN_FAULTY_SYSTEM_CALL getpid)
  set(ORBISYN_FAULTY_SUFFIX .so)
endif()
set(ORBISYN_FAULTY_NAMES
    none string_overrun output_overrun nan_output allocates system_call shared_lock chunk_overread waits leaks
    sparse noisy forks effect effect_subnormal late_editor io_changed text_state wm_atoms)
set(clean "line=, 0 warned, 0 failed, ")
set(ORBISYN_EXPECT_none exit=0 ${clean})
set(ORBISYN_EXPECT_string_overrun exit=1 "once=^FAIL .*past its 32-byte buffer" "line=^FAIL .*unterminated")
set(ORBISYN_EXPECT_output_overrun exit=1 "line=^FAIL .*wrote outside the [0-9]+-frame output")
set(ORBISYN_EXPECT_nan_output exit=1 "line=^FAIL .*NaN in output")
set(ORBISYN_EXPECT_allocates exit=0 "line=^WARN no memory allocated or freed.*allocations" "none=^FAIL")
set(ORBISYN_EXPECT_system_call exit=0 "line=^WARN .*system calls \\(${ORBISYN_FAULTY_SYSTEM_CALL}\\)" "none=^FAIL")
set(ORBISYN_EXPECT_shared_lock exit=0 "line=^WARN .*a lock shared by two instances" "none=^FAIL")
set(ORBISYN_EXPECT_chunk_overread exit=1
    "line=^FAIL .*chunks of random and truncated content against a guard page: .*crashed")
set(ORBISYN_EXPECT_waits exit=0 "line=^WARN .*condition or semaphore waits" "none=^FAIL")
set(ORBISYN_EXPECT_leaks exit=0 "line=^WARN .*instance open/close cycles with flat resident memory: .* grew by"
    "none=^FAIL")
# One program, no chunks: the checks that need more are not applicable.
set(ORBISYN_EXPECT_sparse exit=0 ${clean}
    "line=^N/A  the host is told after a program change: fewer than two programs"
    "line=^N/A  the host is told after a chunk load: no chunks"
    "line=^N/A  bank chunks of random and truncated content against a guard page: no chunks")
# What the plug-in prints stays on stderr, out of the report.
set(ORBISYN_EXPECT_noisy exit=0 ${clean} clean "none=raw text|faulty:|faulty on" "stderr=faulty on stderr: open")
# A helper that outlives each check: each check is judged when its own
# process ends, well within the limit, instead of when the helper goes.
set(ORBISYN_OPTIONS_forks --check-time-limit 20)
set(ORBISYN_EXPECT_forks exit=0 ${clean} "none=no answer within")
# An effect hears a signal: its output is not silent, and what decays into
# subnormal numbers in its tail is found.
set(ORBISYN_EXPECT_effect exit=0 ${clean} "line=^PASS audio at 44100 Hz, .*: peak 0\\.[0-9]*[1-9]")
set(ORBISYN_EXPECT_effect_subnormal exit=0 "line=^WARN .*subnormal samples in output" "none=^FAIL")
set(ORBISYN_EXPECT_late_editor exit=0 ${clean} "line=^PASS editor opened and closed twice: 200 x 120")
# Asked for a channel change from every process call: one finding, a warning.
set(ORBISYN_EXPECT_io_changed exit=0 "once=^(PASS|WARN|FAIL|N/A ) .*channel change"
    "line=^WARN .*channel change.*from inside an audio callback" "line=^met again in [0-9]+ later checks: .*channel change"
    "none=^FAIL")
# State kept as text to six decimals, a switch by its position: it comes back
# as a host sees it.
set(ORBISYN_EXPECT_text_state exit=0 ${clean} "line=^PASS state comes back: every parameter back, bank chunk")
# An editor that needs the window manager's atoms opens where none runs.
set(ORBISYN_EXPECT_wm_atoms exit=0 ${clean} "line=^no window manager runs on the display: .*atoms"
    "line=^PASS editor opened and closed twice: 160 x 90")
# The variants that need the editor's window, run with a display.
set(ORBISYN_FAULTY_DISPLAY late_editor wm_atoms)
set(fault_number 0)
foreach(fault IN LISTS ORBISYN_FAULTY_NAMES)
  add_library(faulty_${fault} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/validator/FaultyPlugin.cpp)
  target_compile_definitions(faulty_${fault} PRIVATE FAULT=${fault_number})
  target_link_libraries(faulty_${fault} PRIVATE orbisyn_abi Threads::Threads)
  set_target_properties(faulty_${fault} PROPERTIES PREFIX "" SUFFIX ${ORBISYN_FAULTY_SUFFIX}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/validator)
  orbisyn_compile_options(faulty_${fault})
  if(fault STREQUAL "wm_atoms" AND NOT WIN32)
    target_link_libraries(faulty_${fault} PRIVATE X11::X11)
  endif()
  math(EXPR fault_number "${fault_number} + 1")
endforeach()

# The CLAP test plug-in, clean and once per CLAP fault (its number is its
# place in this list), with what the validator must report for each.
set(ORBISYN_CLAP_FAULTY_NAMES none nan_output output_overrun allocates state_overread thread_rule unpaired_gesture
                              unknown_id deinit_once shared_lock)
set(ORBISYN_CLAP_EXPECT_none exit=0 ${clean} clean)
set(ORBISYN_CLAP_EXPECT_nan_output exit=1 "line=^FAIL .*NaN in output")
set(ORBISYN_CLAP_EXPECT_output_overrun exit=1 "line=^FAIL .*wrote outside the [0-9]+-frame output")
set(ORBISYN_CLAP_EXPECT_allocates exit=0 "line=^WARN no memory allocated or freed.*allocations" "none=^FAIL")
set(ORBISYN_CLAP_EXPECT_state_overread exit=1 "line=^FAIL invalid and random state.*after a [0-9]+-byte state")
set(ORBISYN_CLAP_EXPECT_thread_rule exit=1 "line=^FAIL .*params.rescan .*off the thread its header allows")
set(ORBISYN_CLAP_EXPECT_unpaired_gesture exit=1 "line=^FAIL .*gesture ends on a parameter whose gesture never began")
set(ORBISYN_CLAP_EXPECT_unknown_id exit=1 "line=^FAIL CLAP factory: an unknown id gives no plug-in: create_plugin")
set(ORBISYN_CLAP_EXPECT_shared_lock exit=0 "line=^WARN .*a lock shared by two instances" "none=^FAIL")
set(ORBISYN_CLAP_EXPECT_deinit_once exit=1 "line=^FAIL CLAP entry: init and deinit again and again: .*init failed")
set(fault_number 0)
foreach(fault IN LISTS ORBISYN_CLAP_FAULTY_NAMES)
  add_library(faulty_clap_${fault} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/validator/FaultyClapPlugin.cpp)
  target_compile_definitions(faulty_clap_${fault} PRIVATE FAULT=${fault_number})
  target_link_libraries(faulty_clap_${fault} PRIVATE orbisyn_clap_api)
  set_target_properties(faulty_clap_${fault} PROPERTIES PREFIX "" SUFFIX .clap
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/validator)
  orbisyn_compile_options(faulty_clap_${fault})
  if(WIN32)
    target_link_options(faulty_clap_${fault} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  math(EXPR fault_number "${fault_number} + 1")
endforeach()

# The validator on Linux: Orbisyn with no fault and no warning at the
# highest strictness, and at every strictness with seeds of their own.
if(TARGET orbisyn AND NOT WIN32)
  set(ORBISYN_VALIDATE_STRICTNESS 10)
  add_test(NAME validate_orbisyn
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh $<TARGET_FILE:orbisyn> $<TARGET_FILE:Orbisyn>
                   ${ORBISYN_VALIDATE_STRICTNESS})
  set_tests_properties(validate_orbisyn PROPERTIES TIMEOUT 600)
  # validate.sh runs the editor checks on an X server of its own.
  set_property(TEST validate_orbisyn APPEND PROPERTY LABELS x11)
  add_test(NAME validate_orbisyn_every_level
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh $<TARGET_FILE:orbisyn> $<TARGET_FILE:Orbisyn>
                   ${ORBISYN_VALIDATE_STRICTNESS} --every-level)
  set_tests_properties(validate_orbisyn_every_level PROPERTIES TIMEOUT 1200)
  set_property(TEST validate_orbisyn_every_level APPEND PROPERTY LABELS x11)

  # The validator itself: each variant of the test plug-in reported as it
  # must be.
  foreach(fault IN LISTS ORBISYN_FAULTY_NAMES)
    # Under the thread sanitizer, which must see every lock and signal
    # itself, locks, waits and system calls are not watched.
    if(ORBISYN_SANITIZE MATCHES "thread" AND fault MATCHES "^(system_call|shared_lock|waits)$")
      continue()
    endif()
    set(display "")
    if(fault IN_LIST ORBISYN_FAULTY_DISPLAY)
      set(display --display)
    endif()
    add_test(NAME validator_finds_${fault}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_verdicts.sh ${display} $<TARGET_FILE:orbisyn>
                     $<TARGET_FILE:faulty_${fault}> ${ORBISYN_OPTIONS_${fault}} -- ${ORBISYN_EXPECT_${fault}})
    set_tests_properties(validator_finds_${fault} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
    if(display)
      set_property(TEST validator_finds_${fault} APPEND PROPERTY LABELS x11)
    endif()
  endforeach()
  foreach(fault IN LISTS ORBISYN_CLAP_FAULTY_NAMES)
    if(ORBISYN_SANITIZE MATCHES "thread" AND fault STREQUAL "shared_lock")
      continue()
    endif()
    add_test(NAME validator_finds_clap_${fault}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_verdicts.sh $<TARGET_FILE:orbisyn>
                     $<TARGET_FILE:faulty_clap_${fault}> -- ${ORBISYN_CLAP_EXPECT_${fault}})
    set_tests_properties(validator_finds_clap_${fault} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  endforeach()
  add_test(NAME validate_orbisyn_clap
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh $<TARGET_FILE:orbisyn> $<TARGET_FILE:Orbisyn_clap>
                   ${ORBISYN_VALIDATE_STRICTNESS})
  set_tests_properties(validate_orbisyn_clap PROPERTIES TIMEOUT 600)
  set_property(TEST validate_orbisyn_clap APPEND PROPERTY LABELS x11 clap)
  # A warning fails the run when asked to.
  add_test(NAME validator_warnings_as_faults
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_verdicts.sh $<TARGET_FILE:orbisyn>
                   $<TARGET_FILE:faulty_allocates> --warnings-as-faults -- exit=1 "line=^WARN no memory allocated")
  set_tests_properties(validator_warnings_as_faults PROPERTIES TIMEOUT 300)

  find_file(ORBISYN_AMSYNTH_VST amsynth_vst.so PATHS /usr/lib/vst /usr/lib/x86_64-linux-gnu/vst /usr/local/lib/vst
            NO_DEFAULT_PATH)
  if(ORBISYN_AMSYNTH_VST)
    add_test(NAME validate_amsynth
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh $<TARGET_FILE:orbisyn> ${ORBISYN_AMSYNTH_VST}
                     10 --expect-findings)
    set_tests_properties(validate_amsynth PROPERTIES TIMEOUT 600)
    set_property(TEST validate_amsynth APPEND PROPERTY LABELS x11)
  endif()
endif()

# orbisyn.exe validate on Orbisyn.dll under wine, the editor checks in the
# session of the window tests' prefix on a private Xvfb server.
if(TARGET orbisyn AND WIN32 AND CMAKE_CROSSCOMPILING)
  string(REPLACE "/" "\\" ORBISYN_VALIDATE_DLL "Z:${CMAKE_BINARY_DIR}/Orbisyn.dll")
  add_test(NAME windows_validate_orbisyn
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh --wine
                   ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${CMAKE_BINARY_DIR}/wine-display
                   $<TARGET_FILE:orbisyn> ${ORBISYN_VALIDATE_DLL} 10)
  set_tests_properties(windows_validate_orbisyn PROPERTIES TIMEOUT 600 RESOURCE_LOCK wine_display)
  string(REPLACE "/" "\\" ORBISYN_VALIDATE_CLAP "Z:${CMAKE_BINARY_DIR}/Orbisyn.clap")
  add_test(NAME windows_validate_orbisyn_clap
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh --wine
                   ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${CMAKE_BINARY_DIR}/wine-display
                   $<TARGET_FILE:orbisyn> ${ORBISYN_VALIDATE_CLAP} 10)
  set_tests_properties(windows_validate_orbisyn_clap PROPERTIES TIMEOUT 600 RESOURCE_LOCK wine_display)
  foreach(fault IN LISTS ORBISYN_CLAP_FAULTY_NAMES)
    string(REPLACE "/" "\\" clap "Z:${CMAKE_BINARY_DIR}/tests/validator/faulty_clap_${fault}.clap")
    add_test(NAME windows_validator_finds_clap_${fault}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_verdicts.sh
                     --wine ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_PREFIX}
                     $<TARGET_FILE:orbisyn> ${clap} -- ${ORBISYN_CLAP_EXPECT_${fault}})
    set_tests_properties(windows_validator_finds_clap_${fault} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine)
  endforeach()

  # The validator itself, as on Linux: each variant reported as it must be.
  # A crash is one check's failure, never a hang. The helper-starting
  # variant and the one needing the window manager's atoms are Linux's alone.
  foreach(fault IN LISTS ORBISYN_FAULTY_NAMES)
    if(fault MATCHES "^(forks|wm_atoms)$")
      continue()
    endif()
    string(REPLACE "/" "\\" dll "Z:${CMAKE_BINARY_DIR}/tests/validator/faulty_${fault}.dll")
    if(fault IN_LIST ORBISYN_FAULTY_DISPLAY)
      add_test(NAME windows_validator_finds_${fault}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_verdicts.sh
                       --wine ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${CMAKE_BINARY_DIR}/wine-display --display
                       $<TARGET_FILE:orbisyn> ${dll} ${ORBISYN_OPTIONS_${fault}} -- ${ORBISYN_EXPECT_${fault}})
      set_tests_properties(windows_validator_finds_${fault} PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine_display
                           SKIP_RETURN_CODE 77)
    else()
      add_test(NAME windows_validator_finds_${fault}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_verdicts.sh
                       --wine ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_PREFIX}
                       $<TARGET_FILE:orbisyn> ${dll} ${ORBISYN_OPTIONS_${fault}} -- ${ORBISYN_EXPECT_${fault}})
      set_tests_properties(windows_validator_finds_${fault} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine)
    endif()
  endforeach()
endif()

# The audio watch on Windows, under wine: the test plug-ins' faults and
# Orbisyn.dll's own audio callbacks as the watch reports them.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  add_library(watched_inner SHARED ${CMAKE_CURRENT_SOURCE_DIR}/validator/WatchedLibrary.cpp)
  target_compile_definitions(watched_inner PRIVATE WATCHED_INNER)
  add_library(watched_outer SHARED ${CMAKE_CURRENT_SOURCE_DIR}/validator/WatchedLibrary.cpp)
  target_link_libraries(watched_outer PRIVATE watched_inner)
  foreach(library watched_inner watched_outer)
    set_target_properties(${library} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/validator)
    orbisyn_compile_options(${library})
  endforeach()
  add_executable(test_audio_watch_win32 ${CMAKE_CURRENT_SOURCE_DIR}/validator/test_audio_watch_win32.cpp
                                        ${CMAKE_SOURCE_DIR}/host/validator/platform/win32/AudioWatch.cpp
                                        ${CMAKE_SOURCE_DIR}/host/validator/platform/win32/AudioWatchImports.cpp
                                        ${CMAKE_SOURCE_DIR}/host/validator/platform/win32/AudioWatchStubs.cpp)
  target_include_directories(test_audio_watch_win32 PRIVATE ${CMAKE_SOURCE_DIR}/host/validator)
  target_link_libraries(test_audio_watch_win32 PRIVATE orbisyn_plugin_host GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_audio_watch_win32 PRIVATE
    ORBISYN_PLUGIN_PATH="$<TARGET_FILE:Orbisyn>"
    ORBISYN_FAULTY_DIR="${CMAKE_BINARY_DIR}/tests/validator")
  orbisyn_compile_options(test_audio_watch_win32)
  add_dependencies(test_audio_watch_win32 Orbisyn watched_outer)
  foreach(fault IN LISTS ORBISYN_FAULTY_NAMES)
    add_dependencies(test_audio_watch_win32 faulty_${fault})
  endforeach()
  orbisyn_add_gtest(test_audio_watch_win32 LABELS validator)
endif()
