# A bounded run of the chunk fuzzer over its seed corpus. The fuzzer is built
# with clang in a build folder of its own; ORBISYN_FUZZER names the binary.
set(ORBISYN_FUZZER "" CACHE FILEPATH "Built chunk fuzzer to run as a test")
set(ORBISYN_FUZZ_SECONDS 60 CACHE STRING "How long the fuzzer test runs")
if(ORBISYN_FUZZER)
  add_test(NAME fuzz_set_chunk
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      ${ORBISYN_FUZZER} -max_total_time=${ORBISYN_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=4096
      -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-
      ${CMAKE_BINARY_DIR}/fuzz-corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus)
  set_tests_properties(fuzz_set_chunk PROPERTIES TIMEOUT 600)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus)
endif()
