#!/usr/bin/env bash
# A skipped test's reason is seen in the output of the README's test command: a small
# project of this tree's testing/skip_reasons.cmake, with a GoogleTest case and a script
# test that skip and one of each that pass, run by ctest as the README runs it.
# Usage: skip_reasons_test.sh SOURCE_DIR CMAKE CTEST CXX [CMAKE_OPTION...]
#   (the options of a build for another machine: its toolchain file and its GoogleTest)
set -euo pipefail
source=$1 cmake=$2 ctest=$3 cxx=$4
shift 4

dir=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-skips-XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$dir/src"
cat >"$dir/src/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(skips CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(GTest REQUIRED)
enable_testing()
include(GoogleTest)
include("$source/testing/skip_reasons.cmake")
add_executable(cases_test cases_test.cpp)
target_link_libraries(cases_test PRIVATE test_main GTest::gtest)
vandrel_discover_tests(cases_test)
vandrel_skippable_test(script_skips sh \${CMAKE_CURRENT_SOURCE_DIR}/skips.sh)
vandrel_skippable_test(script_passes sh \${CMAKE_CURRENT_SOURCE_DIR}/passes.sh)
END
printf 'echo checking\necho "frobnicator is missing"\nexit 77\n' >"$dir/src/skips.sh"
printf 'echo "all checks passed"\n' >"$dir/src/passes.sh"
cat >"$dir/src/cases_test.cpp" <<'END'
#include <gtest/gtest.h>
TEST(Cases, Skips) { GTEST_SKIP() << "needs a telescope"; }
TEST(Cases, Passes) { EXPECT_EQ(1, 1); }
END

"$cmake" -S "$dir/src" -B "$dir/build" -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; exit 1; }
"$cmake" --build "$dir/build" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }

# Twice: the second run shows this run's skips alone, not the first run's again.
for run in first second; do
  out=$("$ctest" --test-dir "$dir/build" --output-on-failure --no-tests=error 2>&1) ||
    fail "$run run: ctest failed: $out"
  for want in $'\tcases_test.Cases.Skips: needs a telescope' \
              $'\tscript_skips: frobnicator is missing'; do
    [ "$(grep -cxF -- "$want" <<<"$out")" = 1 ] || fail "$run run: no line '$want' in: $out"
  done
  grep -q 'Passes' <<<"$(sed -n '/^Why they were skipped:/,$p' <<<"$out")" &&
    fail "$run run: a test that passed is named among the skipped: $out"
done

# A run of the passing tests alone names no skip.
out=$("$ctest" --test-dir "$dir/build" -R Passes 2>&1) || fail "ctest -R Passes failed: $out"
grep -q 'skipped' <<<"$out" && fail "a run without skips names some: $out"

[ "$failures" -eq 0 ] && echo "skip reasons: all checks passed"
exit $((failures > 0))
