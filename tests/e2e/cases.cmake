# Read by ctest with the test list (TEST_INCLUDE_FILES of tests/e2e, one include per program): asks
# the end-to-end program E2E_PROGRAM for its GoogleTest cases and adds each as the CTest entry
# e2e.<suite>.<case>, the suite's name without its "E2E" and in lower case, run alone under
# xvfb-run. E2E_NAME, E2E_DIR, E2E_TIMEOUT and E2E_ENVIRONMENT come from ombrix_e2e().
if(NOT EXISTS "${E2E_PROGRAM}")
  # Not built yet: an entry that fails and says so, rather than cases that silently are not there.
  add_test("e2e.${E2E_NAME}_NOT_BUILT" "${E2E_NAME}_NOT_BUILT")
  set_tests_properties("e2e.${E2E_NAME}_NOT_BUILT" PROPERTIES LABELS e2e)
else()
  execute_process(COMMAND "${E2E_PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE listed TIMEOUT 60)
  if(NOT listed EQUAL 0)
    # The program cannot list its cases: running the listing again as a test shows why.
    add_test("e2e.${E2E_NAME}_UNLISTED" "${E2E_PROGRAM}" --gtest_list_tests)
    set_tests_properties("e2e.${E2E_NAME}_UNLISTED" PROPERTIES LABELS e2e)
  else()
    # "Suite.\n  Case\n" lines; the comments of typed and parameterized cases go first.
    string(REGEX REPLACE " +#[^\n]*" "" listing "${listing}")
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suite "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^  ([^ ]+)$" AND suite)
        set(case "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "E2E$" "" short "${suite}")
        string(TOLOWER "${short}" short)
        set(test "e2e.${short}.${case}")
        add_test("${test}" xvfb-run -a -s "-screen 0 1280x800x24" "${E2E_PROGRAM}" "--gtest_filter=${suite}.${case}")
        set_tests_properties("${test}" PROPERTIES
          LABELS e2e
          TIMEOUT "${E2E_TIMEOUT}"
          WORKING_DIRECTORY "${E2E_DIR}"
          ENVIRONMENT "${E2E_ENVIRONMENT}"
          SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        if(E2E_COST)
          set_tests_properties("${test}" PROPERTIES COST "${E2E_COST}")
        endif()
        if(suite MATCHES "^DISABLED_" OR case MATCHES "^DISABLED_")
          set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
        endif()
      endif()
    endforeach()
  endif()
endif()
