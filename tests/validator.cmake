# orbisyn validate: Orbisyn at the highest strictness, and Debian's amsynth
# for the record of what the validator finds in code not written here.

# The validator's own test plug-in, built once clean and once per fault (its
# number is its place in this list), each with the FAIL line the validator
# must give for it. On Windows the system call it makes is GetProcessTimes.
if(WIN32)
  set(ORBISYN_FAULTY_SYSTEM_CALL GetProcessTimes)
  set(ORBISYN_FAULTY_SUFFIX .dll)
else()
  set(ORBISYN_FAULTY_SYSTEM_CALL getpid)
  set(ORBISYN_FAULTY_SUFFIX .so)
endif()
set(ORBISYN_FAULTS
    "none|"
    "string_overrun|string answers bounded: .*past its 32-byte buffer"
    "output_overrun|wrote outside the [0-9]+-frame output"
    "nan_output|NaN in output"
    "allocates|no memory allocated or freed.*allocations"
    "system_call|system calls \\(${ORBISYN_FAULTY_SYSTEM_CALL}\\)"
    "shared_lock|a lock shared by two instances"
    "chunk_overread|chunks of random and truncated content against a guard page: .*crashed"
    "waits|condition or semaphore waits"
    "leaks|instance open/close cycles with flat resident memory: .* grew by")
set(ORBISYN_FAULTY_NAMES "")
set(fault_number 0)
foreach(entry IN LISTS ORBISYN_FAULTS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 fault)
  list(LENGTH parts count)
  set(ORBISYN_FAULT_PATTERN_${fault} "")
  if(count GREATER 1)
    list(GET parts 1 ORBISYN_FAULT_PATTERN_${fault})
  endif()
  add_library(faulty_${fault} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/validator/FaultyPlugin.cpp)
  target_compile_definitions(faulty_${fault} PRIVATE FAULT=${fault_number})
  target_link_libraries(faulty_${fault} PRIVATE orbisyn_abi Threads::Threads)
  set_target_properties(faulty_${fault} PROPERTIES PREFIX "" SUFFIX ${ORBISYN_FAULTY_SUFFIX}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/validator)
  orbisyn_compile_options(faulty_${fault})
  list(APPEND ORBISYN_FAULTY_NAMES ${fault})
  math(EXPR fault_number "${fault_number} + 1")
endforeach()

# The validator on Linux.
if(TARGET orbisyn AND NOT WIN32)
  set(ORBISYN_VALIDATE_STRICTNESS 10)
  add_test(NAME validate_orbisyn
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh $<TARGET_FILE:orbisyn> $<TARGET_FILE:Orbisyn>
                   ${ORBISYN_VALIDATE_STRICTNESS})
  set_tests_properties(validate_orbisyn PROPERTIES TIMEOUT 600)

  # The validator itself: a small clean plug-in passes every check, and each
  # fault built into it is found, by the check and with the reason given.
  foreach(fault IN LISTS ORBISYN_FAULTY_NAMES)
    # Under the thread sanitizer, which must see every lock and signal
    # itself, locks, waits and system calls are not watched.
    if(ORBISYN_SANITIZE MATCHES "thread" AND fault MATCHES "^(system_call|shared_lock|waits)$")
      continue()
    endif()
    add_test(NAME validator_finds_${fault}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_fault.sh $<TARGET_FILE:orbisyn>
                     $<TARGET_FILE:faulty_${fault}> "${ORBISYN_FAULT_PATTERN_${fault}}")
    set_tests_properties(validator_finds_${fault} PROPERTIES TIMEOUT 300)
  endforeach()

  find_file(ORBISYN_AMSYNTH_VST amsynth_vst.so PATHS /usr/lib/vst /usr/lib/x86_64-linux-gnu/vst /usr/local/lib/vst
            NO_DEFAULT_PATH)
  if(ORBISYN_AMSYNTH_VST)
    add_test(NAME validate_amsynth
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate.sh $<TARGET_FILE:orbisyn> ${ORBISYN_AMSYNTH_VST}
                     10 --expect-failures)
    set_tests_properties(validate_amsynth PROPERTIES TIMEOUT 600)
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

  # The validator itself, as on Linux: the clean test plug-in passes, each
  # fault is found. A crash is one check's failure, never a hang.
  foreach(fault IN LISTS ORBISYN_FAULTY_NAMES)
    string(REPLACE "/" "\\" dll "Z:${CMAKE_BINARY_DIR}/tests/validator/faulty_${fault}.dll")
    add_test(NAME windows_validator_finds_${fault}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/validator/expect_fault.sh
                     --wine ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh ${ORBISYN_WINE_PREFIX}
                     $<TARGET_FILE:orbisyn> ${dll} "${ORBISYN_FAULT_PATTERN_${fault}}")
    set_tests_properties(windows_validator_finds_${fault} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine)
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
                                        ${CMAKE_SOURCE_DIR}/host/validator/AudioWatchWin32.cpp)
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
  orbisyn_add_gtest(test_audio_watch_win32)
endif()
