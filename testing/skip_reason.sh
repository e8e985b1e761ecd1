#!/bin/sh
# Runs a test command whose status 77 means "skipped", passing its output on; when it skips,
# its last line of output, the reason, is kept where the test run's summary shows it
# (testing/skip_reasons.cmake).
# Usage: skip_reason.sh NAME FOLDER COMMAND [ARG...]
name=$1 folder=$2
shift 2
output=$("$@" 2>&1)
status=$?
[ -z "$output" ] || printf '%s\n' "$output"
if [ "$status" -eq 77 ]; then
  reason=$(printf '%s\n' "$output" | sed '/^[[:space:]]*$/d' | tail -n 1)
  mkdir -p "$folder" && printf '%s: %s\n' "$name" "${reason:-no reason given}" >"$folder/$name"
fi
exit "$status"
