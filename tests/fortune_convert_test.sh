#!/usr/bin/env bash
# The README's one-liner that turns a fortune collection into a cookie file: run on a small
# fortune file, its result must be DOS text that vridx indexes to one cookie per fortune.
# Usage: fortune_convert_test.sh README VRIDX
set -euo pipefail
readme=$1 vridx=$2

# The conversion exactly as the README gives it; the test fails when the two part ways.
convert='iconv -f UTF-8 -t CP437//TRANSLIT fortunes | awk '\''NR == 1 { print "**\r" } { sub(/^%$/, "**"); print $0 "\r" }'\'' > FORTUNES.APH'
grep -qF -- "$convert" "$readme" || { echo "FAIL: the README no longer gives: $convert"; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-fortune-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Rows: a fortune file, and the cookies it holds.
check() {
  local what=$1 want=$2 text=$3 out
  printf '%b' "$text" >fortunes
  rm -f FORTUNES.APH FORTUNES.idx
  eval "$convert"
  if [ "$(grep -c $'\r$' FORTUNES.APH)" != "$(wc -l <FORTUNES.APH)" ] ||
     [ -n "$(tail -c1 FORTUNES.APH | tr -d '\n')" ]; then
    fail "$what: a line does not end in CR LF"
  fi
  out=$("$vridx" FORTUNES.APH) || fail "$what: vridx failed"
  printf '%s\n' "$out" | grep -qx " $want Cookies were indexed" ||
    fail "$what: want $want cookies, vridx said: $(printf '%s' "$out" | tail -n1)"
}
check "three fortunes, the last ended by %" 3 'One.\n%\nTwo\nlines.\n%\nThree.\n%\n'
check "no % after the last fortune" 2 'One.\n%\nTwo.\n'
check "a single fortune" 1 'Only one.\n'
check "a line of text with a % in it is no separator" 2 'Half % done.\n%\n100%\n'
check "UTF-8 text" 2 'Caf\xc3\xa9 au lait.\n%\nNa\xc3\xafve.\n'
# An accented letter becomes its code page 437 byte (0x82 for e-acute).
printf 'Caf\xc3\xa9\n' >fortunes
eval "$convert"
[ "$(od -An -tx1 FORTUNES.APH | tr -d ' \n')" = "2a2a0d0a436166820d0a" ] ||
  fail "UTF-8 e-acute is not code page 437's 0x82"

[ "$failures" -eq 0 ] && echo "fortune conversion: all checks passed"
exit $((failures > 0))
