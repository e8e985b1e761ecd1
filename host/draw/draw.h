// The draw the sysop chooses: for each cookie file the door asks for, doorhost decides the
// cookie by the run's settings (a deck of the caller's own, cookies that fit the page,
// groups, rated files) and lets the door show it, serving it the chosen member's cookie file
// and a view of its index in which the chosen record is the only one, so that the door's
// own draw can land on no other. When no setting applies to a name, the door gets its files
// as they are and draws as ever.
//
// What wins over what, for the name the door asks for:
//   1. A group of the name stands for its members, shadowing a cookie file of the name.
//   2. A rated file the caller may not see is not there (a group leaves it out).
//   3. With a deck and a caller named, the caller's cookie of the day (with --daily), else
//      the next cookie of the caller's deck; without, the plain draw, in an order of the
//      run's own.
//   4. With --fit, a cookie that does not fit is passed over (counting as seen in a deck),
//      up to kFitTries tries; then the shortest one met is shown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/cookie_format.h"
#include "host/draw/caller.h"
#include "host/draw/deck.h"
#include "host/draw/fit.h"
#include "host/draw/group.h"
#include "host/draw/rated.h"
#include "host/draw/state_dir.h"

// How many cookies a draw with --fit tries before it shows the shortest it met.
inline constexpr int kFitTries = 32;
inline constexpr size_t kDrawPathSize = 4096;
inline constexpr size_t kDrawNotesSize = 4096;

// What the sysop chose.
struct DrawSettings {
  const GroupTable* groups;  // null: none
  const RatedFiles* rated;   // null: none
  bool deck;
  bool fit;
  bool daily;
  CookieCharset cookie_charset;
};

// The draw of one run: its settings and what the run knows of its caller.
struct DrawRun {
  DrawSettings settings;
  bool deck_open;      // the caller has a deck: deck set, a caller named, the state open
  StateDir state;
  uint64_t caller;     // the caller's hash, when deck_open
  CallerLevel level;
  DrawRandom random;   // the run's own choices: seeded from entropy, the clock or the day
  uint32_t today;      // the local day as 20261225, for a cookie of the day
};

enum class DrawOutcome : uint8_t {
  kPassThrough,  // no setting applies: the door's own files and draw
  kRefused,      // the name is not there for this caller: the door falls back
  kChosen,       // the door is shown `cookie_path` and the one record `offset`
};

struct DrawChoice {
  DrawOutcome outcome;
  char cookie_path[kDrawPathSize];  // kChosen: the cookie file
  CookieOffset offset;              // kChosen: the record
  char notes[kDrawNotesSize];       // lines for --verbose, each ended by a line feed
};

// The identity of an index by what its file's status tells: device, inode, size and
// modification time. A rewritten index has another.
uint64_t index_identity(uint64_t device, uint64_t inode, int64_t size, int64_t seconds,
                        int64_t nanoseconds);

// Decides the cookie for `name` (as the door asked for it) in the cookie directory
// `cookie_dir` (as found on disk, ending in '/'). `screen` describes the page for --fit (null
// without it). Advances and writes back the caller's deck when one applies; a deck file that
// cannot be read, locked or written gives the plain draw and a note.
void draw_decide(DrawRun* run, const char* cookie_dir, const char* name,
                 const FitScreen* screen, DrawChoice* choice);

// Closes what the run's draw holds open.
void draw_run_end(DrawRun* run);
