#!/usr/bin/env bash
# The README's commands as a new user meets them: the first command builds the programs
# alone, no test, with a job count the machine carries; the prerequisites name every package
# the test suite needs, as .ci/run installs them.
# Usage: readme_test.sh SOURCE_DIR CMAKE
set -euo pipefail
source=$1 cmake=$2
readme=$source/README.md

dir=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-readme-XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The first command: the first line of "The two commands" that runs cmake.
first=$(awk '/^## The two commands/ { on = 1; next } /^## / { on = 0 }
             on && /^    cmake / { sub(/^    /, ""); print; exit }' "$readme")
[ -n "$first" ] || { echo "FAIL: the README has no first command"; exit 1; }
configure=${first%% && *}
build_dir=$(sed -n 's/.* -B \([^ ]*\).*/\1/p' <<<"$configure")
[ -n "$build_dir" ] || { echo "FAIL: the first command names no build directory: $first"; exit 1; }
[[ $first == *"cmake --build $build_dir -j\"\$(nproc)\""* ]] ||
  fail "the first command's build takes no job count of the machine's: $first"
# It builds what it runs: the programs and the door, by name.
for target in vridx doorhost vandrel; do
  [[ $first == *"--target "*"$target"* ]] || fail "the first command does not build $target alone"
done

# Configured as written, in a directory of the test's own: no test among its targets.
configure=${configure//-S ./-S \"$source\"}
configure=${configure//-B $build_dir/-B \"$dir/build\"}
configure=${configure/#cmake /\"$cmake\" }
eval "$configure" >"$dir/configure.log" 2>&1 || { fail "the first command's configure failed:" \
  "$(cat "$dir/configure.log")"; }
targets=$("$cmake" --build "$dir/build" --target help 2>/dev/null | sed -n 's/^\.\.\. //p')
grep -qx 'vridx' <<<"$targets" || fail "the first command builds no vridx: $targets"
tests=$(grep -E '_test$|^gtest' <<<"$targets" || true)
[ -z "$tests" ] || fail "the first command builds tests: $(tr '\n' ' ' <<<"$tests")"

# The prerequisites name every package .ci/run installs for the suite (the package check's
# own tools aside).
wanted=$(sed -n '/^packages=(/,/)/p' "$source/.ci/run" | tr -d '()' | sed 's/packages=//' |
         tr ' ' '\n' | grep -v -e '^$' -e '^dpkg-dev$' -e '^lintian$')
named=$(awk '/^## Prerequisites/ { on = 1; next } /^## / { on = 0 }
             on && /apt-get install/ { print }' "$readme")
for package in $wanted; do
  grep -qw -- "$package" <<<"$named" || fail "the prerequisites do not name $package: $named"
done

[ "$failures" -eq 0 ] && echo "README commands: all checks passed"
exit $((failures > 0))
