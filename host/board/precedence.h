// The host's one rule of precedence, for every setting of a run: several sources may say
// something of a setting, and of those that do, the first in the order of Source decides it.
//
// The sysop's command line wins over the sysop's settings file; both win over what the board
// tells of this caller (its drop file, and the BBSDEV_DRP variable that names the file); that
// wins over what the board's connection implies (code page 437 for a caller the board hands
// over, on a socket or with a drop file, and a screen of 80 by 24 on a socket); that over
// what the terminal the host runs on tells (its size, its locale's character set); and that
// over the host's own defaults.
//
// What the drop file tells of the caller's terminal then narrows the result, whoever said it:
// one that shows 7-bit ASCII only gets ASCII, one that takes no ANSI gets none, and no prompt
// waits past the caller's time left (host/decide.cpp). During the run, a telnet client's
// window size, once reported, replaces every size but the sysop's.
#pragma once

#include <cstdint>

// The sources of a setting, in the order in which they win.
enum class Source : uint8_t {
  kCommandLine,   // the sysop's command line, for this run
  kSettingsFile,  // the sysop's settings file, for every run
  kDropFile,      // the board, of this caller: the drop file and the variable that names it
  kConnection,    // a caller the board connected: on a socket, or with a drop file
  kTerminal,      // the terminal the host runs on and its locale
  kDefault,       // the host's own: no source said anything
};

// Whether what `a` says wins over what `b` says.
constexpr bool wins_over(Source a, Source b) { return a < b; }

// A setting's value and the source that said it.
template <typename T>
struct Said {
  Source from;
  T value;
};

// Hears `from` say `value` of the setting `said`, which keeps what the winning source says.
// An option that was not given is heard from kDefault, and so changes nothing.
template <typename T>
void hear(Said<T>* said, Source from, T value) {
  if (wins_over(from, said->from)) *said = {from, value};
}
