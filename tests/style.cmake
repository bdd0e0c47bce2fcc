# The project's own C++ files formatted as .clang-format says (those named in
# scripts/format-pending.txt left out), and the check itself on small trees of
# its own. Both skip (77) where clang-format is not installed.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(ORBISYN_BASH bash REQUIRED)
  add_test(NAME format COMMAND ${ORBISYN_BASH} ${CMAKE_SOURCE_DIR}/scripts/check-format.sh --root ${CMAKE_SOURCE_DIR})
  add_test(NAME format_check_finds
           COMMAND ${ORBISYN_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/style/check_format_test.sh ${CMAKE_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/format_check)
  set_tests_properties(format format_check_finds PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
