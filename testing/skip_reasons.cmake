# A skipped test's reason in the test run's own output. CTest says only "Skipped" of a test
# that skips, whatever --output-on-failure asks: so each skip leaves its reason in a folder of
# the build tree, and the end of every ctest run prints them, one line each, after the list
# of the tests that did not run.
#
# GoogleTest cases keep theirs through the test binaries' main (test_main.cpp), told the
# folder by $VANDREL_SKIPPED: vandrel_discover_tests registers a binary's cases so. A script
# test that exits 77 when it skips is added with vandrel_skippable_test, which keeps the
# script's last line of output.
set(VANDREL_SKIPPED_DIR ${CMAKE_BINARY_DIR}/Testing/Skipped)
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "# Written by CMake (testing/skip_reasons.cmake): the reasons of the tests skipped.\n"
  "set(CTEST_CUSTOM_PRE_TEST \"\\\"${CMAKE_COMMAND}\\\" -E rm -rf \\\"${VANDREL_SKIPPED_DIR}\\\"\")\n"
  "set(CTEST_CUSTOM_POST_TEST \"\\\"${CMAKE_COMMAND}\\\" \\\"-DFOLDER=${VANDREL_SKIPPED_DIR}\\\" "
  "-P \\\"${CMAKE_CURRENT_LIST_DIR}/show_skip_reasons.cmake\\\"\")\n")

# The main of every test binary.
add_library(test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
target_link_libraries(test_main PUBLIC GTest::gtest)

# vandrel_discover_tests(TARGET): the cases of the test binary TARGET, linked with test_main,
# each a CTest test of its own ("TARGET.Suite.Case"), listed when ctest starts.
function(vandrel_discover_tests target)
  gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "VANDREL_SKIPPED=${VANDREL_SKIPPED_DIR}")
endfunction()

# vandrel_skippable_test(NAME COMMAND...): a test whose status 77 means that it was skipped.
function(vandrel_skippable_test name)
  add_test(NAME ${name} COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/skip_reason.sh ${name}
                                ${VANDREL_SKIPPED_DIR} ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
