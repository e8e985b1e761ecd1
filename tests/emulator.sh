# Sourced by the tests' scripts. Built for another machine than the one it runs on, a test
# starts the build's programs through the emulator that runs that machine's programs here,
# which VANDREL_EMULATOR names with its options; elsewhere it is empty or unset.

# launchers DIR PROGRAM...: the folder of commands that start the PROGRAMs (each by its own
# name) on this machine: the folder the programs stand in, or DIR with a launcher of each
# that starts it through the emulator. DIR is made when needed.
launchers() {
  local dir=$1 program
  shift
  if [ -z "${VANDREL_EMULATOR:-}" ]; then
    dirname "$1"
    return
  fi
  mkdir -p "$dir"
  for program in "$@"; do
    printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$VANDREL_EMULATOR" "$program" \
      >"$dir/$(basename "$program")"
    chmod +x "$dir/$(basename "$program")"
  done
  printf '%s\n' "$dir"
}

# launcher DIR PROGRAM: the command that starts PROGRAM on this machine, as launchers gives it.
launcher() {
  printf '%s/%s\n' "$(launchers "$1" "$2")" "$(basename "$2")"
}

# launch_in_place PROGRAM...: each PROGRAM of an installation moved aside to PROGRAM.machine,
# and in its place a launcher that starts it through the emulator (from wherever the
# installation is moved to), so that the installation's own commands find it where they
# look; nothing without an emulator.
launch_in_place() {
  local program
  [ -n "${VANDREL_EMULATOR:-}" ] || return 0
  for program in "$@"; do
    mv "$program" "$program.machine"
    printf '#!/bin/sh\nexec %s "$(dirname "$0")/%s.machine" "$@"\n' "$VANDREL_EMULATOR" \
      "$(basename "$program")" >"$program"
    chmod +x "$program"
  done
}
