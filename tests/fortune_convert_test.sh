#!/usr/bin/env bash
# The recipe of docs/cookies.md that turns a fortune collection into a cookie file, run as a
# sysop runs it.
#
#   fortune_convert_test.sh rows COOKIES_MD VRIDX
#     on small fortune files: DOS text that vridx indexes to one cookie per fortune
#   fortune_convert_test.sh collections COOKIES_MD VRIDX DOORHOST DOOR
#     on each collection of Debian's fortunes-min: the count strfile gives, and picks that
#     show a UTF-8 caller whole fortunes exactly as written; status 77 (skipped) when the
#     package or strfile is missing
set -euo pipefail
mode=$1 guide=$2 vridx=$3

# The recipe exactly as the guide gives it, with the collection's name in place of
# "fortunes"; the test fails when the guide has none.
recipe=$(grep -E "^    awk 'NR == 1 .*> FORTUNES\.APH$" "$guide" | sed 's/^    //') || true
[ -n "$recipe" ] || { echo "FAIL: $guide gives no awk recipe writing FORTUNES.APH"; exit 1; }
case $recipe in
  *iconv*) echo "FAIL: the recipe needs iconv: $recipe"; exit 1 ;;
esac

dir=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-fortune-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the recipe on the fortune file $1.
convert() {
  local recipe_here=${recipe//\' fortunes >/\' \"$1\" >}
  eval "$recipe_here"
}

# What vridx reports for FORTUNES.APH: its count of cookies.
indexed() {
  "$vridx" FORTUNES.APH | sed -n 's/^ \([0-9]*\) Cookies* w[a-z]* indexed$/\1/p'
}

rows() {
  # Rows: what the row shows, the cookies vridx counts, the fortune file.
  check() {
    local what=$1 want=$2 text=$3 got
    printf '%b' "$text" >fortunes
    rm -f FORTUNES.APH FORTUNES.idx
    convert fortunes
    if [ "$(grep -c $'\r$' FORTUNES.APH)" != "$(wc -l <FORTUNES.APH)" ] ||
       [ -n "$(tail -c1 FORTUNES.APH | tr -d '\n')" ]; then
      fail "$what: a line does not end in CR LF"
    fi
    got=$(indexed)
    [ "$got" = "$want" ] || fail "$what: want $want cookies, vridx counted '$got'"
  }
  check "three fortunes, the last ended by %" 3 'One.\n%\nTwo\nlines.\n%\nThree.\n%\n'
  check "no % after the last fortune" 2 'One.\n%\nTwo.\n'
  check "a single fortune" 1 'Only one.\n'
  check "a line of text with a % in it is no separator" 2 'Half % done.\n%\n100%\n'
  check "a leading % makes an empty fortune: no cookie" 2 '%\nOne.\n%\nTwo.\n%\n'
  check "so does a doubled %" 2 'One.\n%\n%\nTwo.\n'
  check "a fortune of an empty line is one" 3 'One.\n%\n\n%\nTwo.\n'
  check "CR LF fortunes" 2 'One.\r\n%\r\nTwo.\r\n'
  check "UTF-8 text" 2 'Caf\xc3\xa9 au lait.\n%\nNa\xc3\xafve.\n'
  # UTF-8 stays as it is: the door decides for each cookie.
  printf 'Caf\xc3\xa9\n' >fortunes
  convert fortunes
  [ "$(od -An -tx1 FORTUNES.APH | tr -d ' \n')" = "2a2a0d0a436166c3a90d0a" ] ||
    fail "UTF-8 e-acute does not stay C3 A9"
}

collections() {
  local doorhost=$4 door=$5 shared=/usr/share/games/fortunes
  if ! command -v strfile >/dev/null; then
    echo "SKIPPED: strfile is missing (Debian package fortune-mod)"
    exit 77
  fi
  if [ ! -f "$shared/fortunes" ]; then
    echo "SKIPPED: the collections of Debian's fortunes-min are not installed in $shared"
    exit 77
  fi
  local name
  for name in fortunes literature riddles; do
    local source=$shared/$name want got board=$dir/$name
    [ -f "$source" ] || { fail "$source: missing, though fortunes-min is installed"; continue; }
    mkdir -p "$board/COOKIES"
    (cd "$board/COOKIES" && convert "$source")
    want=$(strfile "$source" /dev/null | sed -n 's/^There w[a-z]* \([0-9]*\) strings*$/\1/p')
    got=$(cd "$board/COOKIES" && indexed)
    [ -n "$want" ] && [ "$want" = "$got" ] ||
      fail "$name: strfile counts '$want' fortunes, vridx '$got' cookies"
    # Each fortune of the collection as fortune shows it, by its checksum.
    awk -v out="$board/entry." '
      /^%$/ { if (text != "") { printf "%s", text > (out n); close(out n); n++ } text = ""; next }
      { text = text $0 "\n" }
      END { if (text != "") printf "%s", text > (out n) }' "$source"
    (cd "$board" && cksum entry.* | awk '{ print $1, $2 }' | sort -u) >"$board/sums"
    local clock
    for clock in $(seq 1 40); do
      "$doorhost" --charset utf8 --lines 0 --clock "$clock" --base-dir "$board" "$door" -q \
        FORTUNES >"$board/pick" 2>"$board/err" || {
        fail "$name: doorhost failed at clock $clock: $(cat "$board/err")"
        continue
      }
      tail -c +2 "$board/pick" >"$board/shown"
      [ "$(head -c1 "$board/pick")" = "" ] && [ -s "$board/shown" ] &&
        grep -qxF "$(cksum <"$board/shown" | awk '{ print $1, $2 }')" "$board/sums" ||
        fail "$name: the pick at clock $clock is no whole fortune as written:" \
             "$(head -c 200 "$board/shown")"
    done
    rm -f "$board"/entry.*
  done
}

"$mode" "$@"
[ "$failures" -eq 0 ] && echo "fortune conversion ($mode): all checks passed"
exit $((failures > 0))
