#!/usr/bin/env bash
# The board guide's command lines as a sysop types them: each, with doorhost given by its
# installed path, fits in the 100 characters a Synchronet command line holds (it cuts a longer
# one without a word). Then the Synchronet Socket line runs on a socket pair as that board
# runs it, a passthru socket with standard input and output on /dev/null: the caller must get
# a cookie and not one byte 0xFF. And Magicka's script runs as that board runs it, and waits
# for Enter after the cookie.
# Usage: board_lines_test.sh BOARDS_MD DOORHOST DOOR_DIR BOARD_DIR
set -euo pipefail
guide=$1 doorhost=$2 door_dir=$3 board=$4
source "$(dirname "$0")/emulator.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The command line of each row of the table under "| Board | How the board runs the door |
# Command line |": the last cell's text between its backticks.
lines=$(awk '
  /^\| Board \| How the board runs the door \| Command line \|/ { table = 1; next }
  table && /^\|---/ { next }
  table && !/^\|/ { exit }
  table {
    row = $0
    sub(/ *\| *$/, "", row)
    cell = row
    while ((i = index(cell, "| `")) > 0) cell = substr(cell, i + 2)
    sub(/^`/, "", cell); sub(/`$/, "", cell)
    print cell
  }' "$guide")
[ -n "$lines" ] || { echo "FAIL: no command line found in the table of $guide"; exit 1; }

# The longer of the two installed paths counts: /usr/local/bin after cmake --install, beside
# the package's /usr/bin.
while IFS= read -r line; do
  full=$(printf '%s' "$line" | sed -e 's|^doorhost |/usr/local/bin/doorhost |' \
                                   -e 's|\([ "]\)doorhost |\1/usr/local/bin/doorhost |')
  [ "${#full}" -le 100 ] || fail "${#full} characters with the full path: $full"
done <<<"$lines"
echo "board lines: $(wc -l <<<"$lines") read, each checked against 100 characters"

socket_line=$(grep -- '--raw' <<<"$lines" | grep -- '%h' | head -n 1 || true)
if [ -z "$socket_line" ]; then
  fail "no Synchronet Socket line (with --raw and %h) in the table"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-board-lines-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  doorhost=$(launcher "$work/run" "$doorhost")
  # Synchronet's DOOR32.SYS for a telnet caller on socket 3, with LF line ends as it writes
  # them for native programs.
  printf '%s\n' 2 3 38400 'Test Board' 1 'Real Name' alias 10 60 1 1 >"$work/DOOR32.SYS"
  # The board's substitutions: %f the drop file, %r rows, %w columns, and %h the socket's
  # descriptor once it exists. The example board is given on the command line, as a sysop's
  # settings file would name it.
  args=$(printf '%s' "$socket_line" |
         sed -e "s|%f|$work/DOOR32.SYS|" -e 's|%r|24|' -e 's|%w|80|' -e 's|^doorhost ||')
  read -r -a argv <<<"$args"
  out=$work/caller.out
  # The caller's side of the socket pair reads everything; at the prompt for Enter it
  # answers with a CR, a key as the board relays it.
  VANDREL_DOOR_PATH=$door_dir perl -MSocket -MIO::Select -MPOSIX=:sys_wait_h -e '
    my ($doorhost, $base, $out, @argv) = @ARGV;
    $^F = 1000;  # the door end of the pair stays open across exec
    socketpair(my $caller, my $door, AF_UNIX, SOCK_STREAM, 0) or die "socketpair: $!";
    my $fd = fileno($door);
    s/%h/$fd/g for @argv;
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) {
      close $caller;
      open(STDIN, "<", "/dev/null"); open(STDOUT, ">", "/dev/null");
      exec $doorhost, "--base-dir", $base, @argv or die "exec: $!";
    }
    close $door;
    my ($got, $answered) = ("", 0);
    my $sel = IO::Select->new($caller);
    my $deadline = time + 20 * ($ENV{VANDREL_TEST_TIME_FACTOR} || 1);
    while (time < $deadline) {
      next unless $sel->can_read(1);
      my $n = sysread($caller, my $buf, 4096);
      last unless $n;
      $got .= $buf;
      if (!$answered && $got =~ /Enter/) { syswrite($caller, "\r"); $answered = 1; }
    }
    if (waitpid($pid, WNOHANG) == 0) {  # still running at the deadline
      kill "TERM", $pid;
      waitpid($pid, 0);
    }
    open(my $fh, ">", $out) or die "$out: $!"; binmode $fh; print $fh $got; close $fh;
    exit($? >> 8);
  ' "$doorhost" "$board" "$out" "${argv[@]}" || fail "the Synchronet Socket line ended with $?"
  # grep reads all of od's output (no -q), which would else fail with SIGPIPE, and the test
  # not see a 0xFF that is there.
  if od -An -tx1 "$out" | grep -w ff >/dev/null; then
    fail "the Synchronet Socket line sent a byte 0xFF to the caller"
  fi
  shown=0
  while IFS= read -r cookie_line; do
    [ -n "$cookie_line" ] && LC_ALL=C grep -qF -- "$cookie_line" "$out" && { shown=1; break; }
  done < <(tr -d '\r' <"$board/COOKIES/DEFAULT.APH" | LC_ALL=C grep -vx '\*\*')
  [ "$shown" = 1 ] ||
    fail "the Synchronet Socket line showed no cookie: $(tr -d '\r' <"$out" | head -c 200)"
fi

# Magicka's script for Stdio = true, as the guide gives it: Magicka runs it itself with
# execvp, with the node's number as $1 and the socket's descriptor as $2, on its pseudo-terminal
# (here a pipe: the prompt's Enter comes on standard input). Its drop files, lowercase with
# CR LF, lie in <BBS Path>/node<N>/.
script=$(awk '/^      #!/ { on = 1 } on && !/^      / { exit } on { print substr($0, 7) }' "$guide")
if [ -z "$script" ]; then
  fail "no Magicka script (a block beginning with #!) in $guide"
elif [ "$(head -n 1 <<<"$script")" != "#!/bin/sh" ]; then
  fail "the Magicka script does not begin with #!/bin/sh: $(head -n 1 <<<"$script")"
else
  magicka_line=$(grep -- '/srv/magicka/node\$1 vandrel' <<<"$lines" | grep -v -- '--socket' || true)
  grep -qxF -- "$magicka_line" <<<"$script" ||
    fail "the Magicka script is not the table's Stdio = true line: $script"
  work=${work:-$(mktemp -d "${TMPDIR:-/tmp}/vandrel-board-lines-XXXXXX")}
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/magicka/node1" "$work/magicka/doors"
  printf '%s\r\n' 2 5 38400 'Test Board' 1 'Real Name' alias 10 60 1 1 >"$work/magicka/node1/door32.sys"
  sed -e "s|/srv/magicka|$work/magicka|g" -e "s|exec doorhost |exec \"$doorhost\" --base-dir \"$board\" |" \
    <<<"$script" >"$work/magicka/doors/vandrel.sh"
  chmod 755 "$work/magicka/doors/vandrel.sh"
  out=$(printf '\r' | VANDREL_DOOR_PATH=$door_dir perl -e 'exec { $ARGV[0] } @ARGV or die "exec: $!"' \
        "$work/magicka/doors/vandrel.sh" 1 5 2>&1) || fail "the Magicka script ended with $?: $out"
  grep -q 'Press \[Enter\] to continue' <<<"$out" ||
    fail "the Magicka script does not wait for Enter, which the doors menu needs: $out"
  shown=0
  while IFS= read -r cookie_line; do
    [ -n "$cookie_line" ] && LC_ALL=C grep -qF -- "$cookie_line" <<<"$out" && { shown=1; break; }
  done < <(tr -d '\r' <"$board/COOKIES/DEFAULT.APH" | LC_ALL=C grep -vx '\*\*')
  [ "$shown" = 1 ] || fail "the Magicka script showed no cookie: $(head -c 200 <<<"$out")"
fi

[ "$failures" -eq 0 ] && echo "board lines: all checks passed"
exit $((failures > 0))
