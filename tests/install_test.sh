#!/usr/bin/env bash
# Installs the build into a fresh prefix as `cmake --install` does for a sysop, checks what
# lands where, runs the README's first board, and shows a cookie of the installed example
# board through the door given by its bare name, and with the README's login command, which
# takes the board from the installed settings file; then moves the whole installation and
# shows them again.
# Usage: install_test.sh CMAKE BUILD_DIR LIBDIR DOCDIR MANDIR DATADIR LIBEXECDIR
set -euo pipefail
cmake=$1 build=$2 libdir=$3 docdir=$4 mandir=$5 datadir=$6 libexecdir=$7
source "$(dirname "$0")/emulator.sh"

root=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-install-XXXXXX")
trap 'rm -rf "$root"' EXIT
"$cmake" --install "$build" --prefix "$root/usr" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for file in bin/vridx bin/doorhost "$libdir/vandrel/doors/vandrel.so" \
            "$mandir/man1/vridx.1.gz" "$mandir/man1/doorhost.1.gz" "$mandir/man6/vandrel.6.gz" \
            "$docdir/README.md" "$docdir/copyright" "$docdir/changelog.gz" \
            "$docdir/docs/boards.md" "$docdir/docs/cookies.md" "$docdir/docs/developing.md" \
            etc/vandrel/doorhost.conf lib/systemd/system/vandrel-index@.path \
            lib/systemd/system/vandrel-index@.service "$libexecdir/vandrel/index-cookie-folder"; do
  [ -f "$root/usr/$file" ] || fail "$file is not installed"
done
for program in bin/vridx bin/doorhost "$libexecdir/vandrel/index-cookie-folder"; do
  [ -x "$root/usr/$program" ] || fail "$program is not executable"
done
launch_in_place "$root/usr/bin/vridx" "$root/usr/bin/doorhost"

# The example board holds the cookie files, each with the index the build made for it, in
# the data folder and among the documents.
for board in "$root/usr/$datadir/vandrel/examples/bbs" "$root/usr/$docdir/examples/bbs"; do
  [ -d "$board/COOKIES" ] || fail "no example board in ${board#"$root/usr/"}"
  for cookie in "$board"/COOKIES/*.APH; do
    [ -s "${cookie%.APH}.idx" ] || fail "$(basename "$cookie") is installed without its index"
  done
  unexpected=$(find "$board" -type f ! -name '*.APH' ! -name '*.idx')
  [ -z "$unexpected" ] || fail "stray files in the example board: $unexpected"
done
board=$root/usr/$datadir/vandrel/examples/bbs

# The README's command for a cookie at login, as the installed README gives it, and the one
# for a cookie of the day.
logins=$(grep -E '^    command -v doorhost >/dev/null && doorhost ' "$root/usr/$docdir/README.md" |
         sed 's/^    //')
login=$(grep -v -e '--daily' <<<"$logins" | head -n 1)
daily=$(grep -e '--daily' <<<"$logins" | head -n 1)
[ -n "$login" ] || fail "the README gives no login command for the installed example board"
[ -n "$daily" ] || fail "the README gives no login command for a cookie of the day"

# Whether the door's output $1 shows a cookie whose first line (the output's second, after
# the door's line feed) is a line of DEFAULT.APH of the board in $2, in the character set of
# its caller, $3: UTF-8 unless named (a terminal in a UTF-8 locale); a caller of a drop file
# gets code page 437, as the file holds it, and a cookie of box drawing shows so.
shows_default_line() {
  local first charset=${3:-UTF-8}
  first=$(printf '%s\n' "$1" | sed -n 2p)
  # grep reads the whole pipe (no -q): one that left at its first match would fail iconv with
  # SIGPIPE, and under pipefail the check with it, whenever iconv was the slower.
  [ -n "$first" ] &&
    tr -d '\r' <"$2/COOKIES/DEFAULT.APH" | iconv -f CP437 -t "$charset" |
      LC_ALL=C grep -xF -- "$first" >/dev/null
}

# Shows a cookie through the installed doorhost in $1, the door named bare, on the board in
# $2; the cookie's first line must be a line of the board's DEFAULT.APH.
show_cookie() {
  local prefix=$1 board_dir=$2 out first
  out=$(cd "$board_dir" && env -u VANDREL_DOOR_PATH LC_ALL=C.UTF-8 \
        "$prefix/bin/doorhost" --lines 0 --base-dir . vandrel -q) || {
    fail "doorhost in $prefix did not run the door vandrel"
    return
  }
  shows_default_line "$out" "$board_dir" && return
  first=$(printf '%s\n' "$out" | sed -n 2p)
  if [ -z "$first" ]; then
    fail "doorhost in $prefix showed no cookie"
  else
    fail "doorhost in $prefix showed '$first', no line of DEFAULT.APH"
  fi
}

# Runs the login command with the installed programs in $1 first on the PATH, from a directory
# of no board; it must show a line of the example board's DEFAULT.APH.
login_cookie() {
  local prefix=$1 out
  out=$(cd / && env -u VANDREL_DOOR_PATH LC_ALL=C.UTF-8 PATH="$prefix/bin:$PATH" \
        sh -c "$login") || {
    fail "the README's login command failed with the programs in $prefix"
    return
  }
  shows_default_line "$out" "$prefix/$datadir/vandrel/examples/bbs" ||
    fail "the README's login command showed '$out' in $prefix"
}

# The login command of a cookie of the day, with the programs in $1 first on the PATH: every
# login shows the same cookie, and nothing on standard error.
daily_cookie() {
  local prefix=$1 out first=
  for _ in 1 2 3 4; do
    out=$(cd / && env -u VANDREL_DOOR_PATH LC_ALL=C.UTF-8 PATH="$prefix/bin:$PATH" \
          sh -c "$daily" 2>"$root/daily.err") ||
      { fail "the README's daily login command failed: $(cat "$root/daily.err")"; return; }
    [ ! -s "$root/daily.err" ] ||
      { fail "the README's daily login command said: $(cat "$root/daily.err")"; return; }
    shows_default_line "$out" "$prefix/$datadir/vandrel/examples/bbs" ||
      { fail "the README's daily login command showed '$out'"; return; }
    [ -z "$first" ] && first=$out
    [ "$out" = "$first" ] || { fail "two logins of one day showed '$first' and '$out'"; return; }
  done
}

# Once the programs are gone from the PATH (the package removed), the login command writes
# nothing at all: no "command not found" at every login.
login_without_doorhost() {
  local out
  out=$(cd / && env PATH=/nonexistent:/usr/bin:/bin sh -c "$login" 2>&1) || true
  [ -z "$out" ] || fail "without doorhost the README's login command wrote '$out'"
}

# The README's first board, typed as it stands with the installed programs on the PATH: its
# own cookie file, indexed, and one of its two cookies on the screen.
first_board() {
  local commands out
  commands=$(awk '/^## A first board/ { on = 1; next } on && /^## / { exit }
                  on && /^    / { sub(/^    /, ""); print }' "$root/usr/$docdir/README.md")
  [ -n "$commands" ] || { fail "the README gives no commands for a first board"; return; }
  mkdir -p "$root/home"
  out=$(cd / && env -u VANDREL_DOOR_PATH HOME="$root/home" LC_ALL=C \
        PATH="$root/usr/bin:$PATH" sh -ec "$commands" </dev/null 2>&1) ||
    { fail "the README's first board failed: $out"; return; }
  grep -q '^ 2 Cookies were indexed' <<<"$out" ||
    fail "the README's first board indexed no 2 cookies: $out"
  grep -qx -e 'Rain today.' -e 'Keep calm.' <<<"$out" ||
    fail "the README's first board showed no cookie of its own: $out"
}

# docs/boards.md's callers' own decks, as a sysop takes its steps on the installed tree: the
# state directory the installation made and the settings file names, the deck turned on in
# that file, and two runs of one caller from a node's DOOR32.SYS: two cookies of the example
# board, the deck's first two positions.
own_decks() {
  local state=$root/usr/var/lib/vandrel conf=$root/usr/etc/vandrel/doorhost.conf node out
  [ -d "$state" ] || { fail "var/lib/vandrel, the callers' decks' directory, is not made"; return; }
  grep -qx "state-dir = $state" "$conf" ||
    fail "the installed settings file does not name $state as state-dir"
  grep -qx '        deck = yes' "$root/usr/$docdir/docs/boards.md" ||
    { fail "docs/boards.md does not say to write deck = yes"; return; }
  cp "$conf" "$root/conf.before"
  echo "deck = yes" >>"$conf"
  node=$root/node1
  mkdir -p "$node"
  printf '2\n5\n38400\nTest board\n17\nAda Lovelace\nCountess\n10\n45\n1\n1\n' \
    >"$node/DOOR32.SYS"
  local first='' second=''
  for position in 1 2; do
    out=$(cd / && env -u VANDREL_DOOR_PATH LC_ALL=C.UTF-8 "$root/usr/bin/doorhost" --lines 0 \
          --dropfile "$node" --verbose vandrel -q 2>"$root/deck.err") ||
      { fail "a run with the deck failed: $(cat "$root/deck.err")"; break; }
    shows_default_line "$out" "$board" CP437 || fail "a run with the deck showed '$out'"
    grep -q "deck: the caller of DOOR32.SYS line 5, the user number" "$root/deck.err" ||
      fail "the deck's caller is not the drop file's: $(cat "$root/deck.err")"
    grep -q "the caller's deck, position $position of 7" "$root/deck.err" ||
      fail "run $position is not the deck's position $position: $(cat "$root/deck.err")"
    if [ "$position" = 1 ]; then first=$out; else second=$out; fi
  done
  [ "$first" != "$second" ] || fail "the deck showed '$first' twice"
  cp "$root/conf.before" "$conf"
}

show_cookie "$root/usr" "$board"
own_decks
first_board
[ -z "$login" ] || login_cookie "$root/usr"
[ -z "$daily" ] || daily_cookie "$root/usr"
if [ -e /usr/bin/doorhost ] || [ -e /bin/doorhost ]; then
  echo "doorhost is installed in /usr/bin: the login command without doorhost is not tried"
elif [ -n "$login" ]; then
  login_without_doorhost
fi
mv "$root/usr" "$root/moved"
show_cookie "$root/moved" "$root/moved/$datadir/vandrel/examples/bbs"
# The settings file names the board where it was installed: the sysop who moves the
# installation names it anew, and the login command follows.
sed -i "s|^base-dir = .*|base-dir = $root/moved/$datadir/vandrel/examples/bbs|" \
  "$root/moved/etc/vandrel/doorhost.conf"
[ -z "$login" ] || login_cookie "$root/moved"

[ "$failures" -eq 0 ] && echo "install layout and door lookup: all checks passed"
exit $((failures > 0))
