#!/usr/bin/env bash
# One version for the whole system: doorhost --version, vridx --version, the manual pages,
# the Debian package and the news all name the version of the top CMakeLists.txt.
# Usage: version_test.sh VERSION DOORHOST MAN_DIR CPACK_CONFIG NEWS VRIDX
set -euo pipefail
version=$1 doorhost=$2 man_dir=$3 cpack_config=$4 news=$5 vridx=$6
source "$(dirname "$0")/emulator.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-version-XXXXXX")
trap 'rm -rf "$run"' EXIT
doorhost=$(launcher "$run" "$doorhost") vridx=$(launcher "$run" "$vridx")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$("$doorhost" --version)
[[ $out == "doorhost $version, door kit "* ]] || fail "doorhost --version says '$out'"
out=$("$vridx" --version)
[[ $out == "vridx $version" ]] || fail "vridx --version says '$out'"

for page in vridx.1 doorhost.1 vandrel.6; do
  header=$(head -n 1 "$man_dir/$page")
  [[ $header == *"\"Vandrel $version\""* ]] || fail "$page: $header"
done

grep -qxF "set(CPACK_PACKAGE_VERSION \"$version\")" "$cpack_config" ||
  fail "the package is not of version $version: $(grep 'CPACK_PACKAGE_VERSION ' "$cpack_config")"

# The news, and the package's changelog made from them, begin with this version.
latest=$(grep -m 1 '^## ' "$news" | cut -d ' ' -f 2)
[ "$latest" = "$version" ] || fail "NEWS.md's latest entry is of version '$latest'"

[ "$failures" -eq 0 ] && echo "one version, $version: all checks passed"
exit $((failures > 0))
