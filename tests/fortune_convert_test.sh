#!/usr/bin/env bash
# The recipe of docs/cookies.md that turns a fortune collection into a cookie file, run as a
# sysop runs it.
#
#   fortune_convert_test.sh rows COOKIES_MD VRIDX
#     on small fortune files: DOS text that vridx indexes to one cookie per fortune
#   fortune_convert_test.sh collections COOKIES_MD VRIDX DOORHOST DOOR
#     the recipes typed as they stand, for one collection and for every one installed: the
#     cookie files land in the board, named as the door finds them, each with the count
#     strfile gives, and picks of fortunes-min's that show a UTF-8 caller whole fortunes
#     exactly as written; status 77 (skipped) when the package or strfile is missing
set -euo pipefail
mode=$1 guide=$2 vridx=$3

shared=/usr/share/games/fortunes

# The guide's code block that holds `text`: a run of lines indented by four blanks, given
# without the indent.
block_with() {
  awk -v want="$1" '
    /^    / { block = block substr($0, 5) "\n"; next }
    { if (index(block, want)) { printf "%s", block; found = 1; exit } block = "" }
    END { if (!found && index(block, want)) printf "%s", block }' "$guide"
}

# The recipe for one collection: a cd to the cookie folder, the awk line, vridx. The test
# fails when the guide has none.
one=$(block_with '> FORTUNES.APH')
recipe=$(printf '%s\n' "$one" | grep -E "^awk 'NR == 1 .*' $shared/fortunes > FORTUNES\.APH$") || true
[ -n "$recipe" ] || { echo "FAIL: $guide gives no awk recipe from $shared/fortunes"; exit 1; }
case $recipe in
  *iconv*) echo "FAIL: the recipe needs iconv: $recipe"; exit 1 ;;
esac
every=$(block_with 'for dat in')
[ -n "$every" ] || { echo "FAIL: $guide gives no recipe for every collection"; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-fortune-XXXXXX")
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/emulator.sh"
vridx=$(launcher "$dir/run" "$vridx")
cd "$dir"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the recipe's awk line on the fortune file $1.
convert() {
  local recipe_here=${recipe//\' $shared\/fortunes >/\' \"$1\" >}
  eval "$recipe_here"
}

# What vridx reports for FORTUNES.APH: its count of cookies.
indexed() {
  "$vridx" FORTUNES.APH | sed -n 's/^ \([0-9]*\) Cookies* w[a-z]* indexed$/\1/p'
}

# Runs a block of the guide as a sysop types it, from a directory of its own, with a home of
# its own that holds the README's first board and vridx on the PATH. Prints vridx's output.
run_block() {
  local home=$1 block=$2
  mkdir -p "$home/bbs/COOKIES" "$home/elsewhere"
  (cd "$home/elsewhere" && HOME=$home PATH="$(dirname "$vridx"):$PATH" bash -euc "$block")
}

# Fails unless the block run by run_block in the home $1 left nothing where it was run.
wrote_nothing_where_run() {
  [ -z "$(ls -A "$1/elsewhere")" ] ||
    fail "a recipe wrote where it was run, not in the board: $(ls "$1/elsewhere")"
}

# The number of fortunes in the collection $1, as strfile counts them.
strings_of() {
  strfile "$1" /dev/null | sed -n 's/^There w[a-z]* \([0-9]*\) strings*$/\1/p'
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
  local doorhost door=$5
  doorhost=$(launcher "$dir/run" "$4")
  if ! command -v strfile >/dev/null; then
    echo "SKIPPED: strfile is missing (Debian package fortune-mod)"
    exit 77
  fi
  if [ ! -f "$shared/fortunes" ]; then
    echo "SKIPPED: the collections of Debian's fortunes-min are not installed in $shared"
    exit 77
  fi
  # The recipe for one collection, wherever it is run: the cookie file lands in the board.
  local out want got
  out=$(run_block "$dir/one" "$one") || fail "the recipe for one collection failed: $out"
  wrote_nothing_where_run "$dir/one"
  want=$(strings_of "$shared/fortunes")
  got=$(printf '%s\n' "$out" | sed -n 's/^ \([0-9]*\) Cookies* w[a-z]* indexed$/\1/p')
  [ -f "$dir/one/bbs/COOKIES/FORTUNES.APH" ] ||
    fail "the recipe for one collection left no FORTUNES.APH in the board's COOKIES"
  [ -n "$want" ] && [ "$want" = "$got" ] ||
    fail "the recipe for one collection: strfile counts '$want' fortunes, vridx '$got' cookies"

  # The recipe for every collection: one cookie file of each, by the name the door finds.
  local board=$dir/every/bbs dat collection name
  out=$(run_block "$dir/every" "$every") || fail "the recipe for every collection failed: $out"
  wrote_nothing_where_run "$dir/every"
  for dat in "$shared"/*.dat; do
    collection=${dat%.dat} name=$(basename "${dat%.dat}")
    local file=$board/COOKIES/$(printf '%s' "${name:0:8}" | tr a-z A-Z).APH
    [ -f "$file" ] || { fail "$name: no $file"; continue; }
    [ ${#name} -le 8 ] || grep -qF "\`$name\`" "$guide" ||
      fail "$name: a name over 8 characters that the guide does not list"
    want=$(strings_of "$collection")
    got=$(printf '%s\n' "$out" | awk -v file="$(basename "$file")" '
      $1 == "Processing" && $2 == file { getline; print $1 }')
    [ -n "$want" ] && [ "$want" = "$got" ] ||
      fail "$name: strfile counts '$want' fortunes, vridx '$got' cookies"
  done

  # Picks of the door, asked by the collection's own name, cut to 8 as the door cuts it.
  for name in fortunes literature riddles; do
    local source=$shared/$name
    [ -f "$source" ] || { fail "$source: missing, though fortunes-min is installed"; continue; }
    # Each fortune of the collection as fortune shows it, by its checksum.
    awk -v out="$board/entry." '
      /^%$/ { if (text != "") { printf "%s", text > (out n); close(out n); n++ } text = ""; next }
      { text = text $0 "\n" }
      END { if (text != "") printf "%s", text > (out n) }' "$source"
    (cd "$board" && cksum entry.* | awk '{ print $1, $2 }' | sort -u) >"$board/sums"
    local clock
    for clock in $(seq 1 40); do
      "$doorhost" --charset utf8 --lines 0 --clock "$clock" --base-dir "$board" "$door" -q \
        "$name" >"$board/pick" 2>"$board/err" || {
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
