#!/usr/bin/env bash
# The systemd units that keep a board's indexes current, as `cmake --install` installs them.
#
#   units_test.sh verify CMAKE BUILD_DIR
#     systemd-analyze verify passes the path unit and the service, as templates and as the
#     instance of a board's folder, without a word; status 77 (skipped) without it
#   units_test.sh command CMAKE BUILD_DIR
#     the service's command, run as systemd runs it, indexes a folder as the folder's owner,
#     and refuses a folder of root's; as another user than root only the owner's own run is
#     tried, and the test says it skipped the rest (status 77)
set -euo pipefail
mode=$1 cmake=$2 build=$3
source "$(dirname "$0")/emulator.sh"

dir=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-units-XXXXXX")
trap 'rm -rf "$dir"' EXIT
chmod 0755 "$dir"  # the folder's owner must reach the board below it
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$dir/usr" >/dev/null
launch_in_place "$dir/usr/bin/vridx"
units=$dir/usr/lib/systemd/system
for unit in 'vandrel-index@.path' 'vandrel-index@.service'; do
  [ -f "$units/$unit" ] || { echo "FAIL: $unit is not installed in lib/systemd/system"; exit 1; }
done

verify() {
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIPPED: systemd-analyze is missing (Debian package systemd)"
    exit 77
  fi
  # The service's documentation is a manual page of the installation; without man it
  # cannot be looked up.
  local out man=()
  export MANPATH=$dir/usr/share/man
  command -v man >/dev/null || man=(--man=no)
  out=$(systemd-analyze verify "${man[@]}" "$units/vandrel-index@.path" \
        "$units/vandrel-index@.service" 2>&1) ||
    fail "the templates fail systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify warns of the templates: $out"
  # The instance of a board's folder, as the guide has a sysop enable it.
  local instance
  mkdir -p "$dir/bbs/COOKIES" "$dir/instance"
  instance=$(systemd-escape --path "$dir/bbs/COOKIES")
  cp "$units/vandrel-index@.path" "$dir/instance/vandrel-index@$instance.path"
  cp "$units/vandrel-index@.service" "$dir/instance/vandrel-index@$instance.service"
  out=$(cd "$dir/instance" && systemd-analyze verify "${man[@]}" "./vandrel-index@$instance.path" \
        "./vandrel-index@$instance.service" 2>&1) || fail "the instance fails verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify warns of the instance: $out"
}

# The service's command for the folder $1, with %f as systemd fills it in, run from /.
run_service_command() {
  local exec
  exec=$(sed -n 's/^ExecStart=//p' "$units/vandrel-index@.service")
  [ -n "$exec" ] || { fail "the service has no ExecStart"; return 1; }
  (cd / && eval "${exec//%f/\"$1\"}")
}

# A board whose cookie folder and its one cookie file belong to the user $1.
make_board() {
  local board=$dir/board-$1
  mkdir -p "$board/COOKIES"
  printf '**\r\nRain today.\r\n**\r\nKeep calm.\r\n' >"$board/COOKIES/JOKES.APH"
  chown -R "$1" "$board"
  echo "$board/COOKIES"
}

command() {
  local folder out
  if [ "$(id -u)" -ne 0 ]; then
    folder=$(make_board "$(id -u)")
    out=$(run_service_command "$folder" 2>&1) || fail "the owner's own run failed: $out"
    [ -s "$folder/JOKES.idx" ] || fail "the owner's own run wrote no index: $out"
    [ "$failures" -eq 0 ] || exit 1
    echo "SKIPPED: a folder of another user, and one of root's, need a run as root"
    exit 77
  fi
  # As root: the index is written as the folder's owner.
  folder=$(make_board 65534)
  out=$(run_service_command "$folder" 2>&1) || fail "the run over another user's folder failed: $out"
  grep -q '2 Cookies were indexed' <<<"$out" || fail "vridx did not index the folder: $out"
  [ "$(stat -c %u "$folder/JOKES.idx" 2>/dev/null)" = 65534 ] ||
    fail "the index is not the folder owner's: $(ls -ln "$folder")"
  # A folder of root's is not indexed as root.
  folder=$(make_board 0)
  if out=$(run_service_command "$folder" 2>&1); then
    fail "a folder of root's was indexed: $out"
  fi
  grep -q 'belongs to root' <<<"$out" || fail "the refusal says nothing of root: $out"
  [ ! -e "$folder/JOKES.idx" ] || fail "a folder of root's got an index"
}

"$mode"
[ "$failures" -eq 0 ] && echo "systemd units ($mode): all checks passed"
exit $((failures > 0))
