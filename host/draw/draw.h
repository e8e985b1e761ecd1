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
#include <ctime>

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
  uint32_t today;      // the local day as 20261225, for a cookie of the day; 0 without
                       // --daily
  bool quiet;          // notes are not kept: no one reads them (no --verbose)
  time_t now;          // when the run began: a directory changed since a moment before is
                       // not kept as a snapshot (dir_snapshot.h)
};

enum class DrawOutcome : uint8_t {
  kPassThrough,  // no setting applies: the door's own files and draw
  kRefused,      // the name is not there for this caller: the door falls back
  kChosen,       // the door is shown the cookie file and the one record `offset`
};

// The small fields first, and each text written only as far as it goes: a choice touches
// one page of memory where nothing is noted, as in every run without --verbose.
struct DrawChoice {
  DrawOutcome outcome;
  uint16_t index_path_at;   // kChosen: where in `paths` the index's path begins
  uint16_t notes_length;    // of `notes`, which holds nothing to read while 0
  uint16_t faults_length;   // of `faults`, likewise
  CookieOffset offset;      // kChosen: the record
  char paths[2 * kDrawPathSize];  // kChosen: the cookie file's path, then its index's
  char notes[kDrawNotesSize];     // what chose the cookie, for --verbose: lines, each ended
                                  // by a line feed
  char faults[kDrawNotesSize];    // what went wrong with a caller's deck, for the log
};

// The chosen cookie file and its index; empty unless the outcome is kChosen.
inline const char* draw_cookie_path(const DrawChoice& choice) { return choice.paths; }
inline const char* draw_index_path(const DrawChoice& choice) {
  return choice.paths + choice.index_path_at;
}
// The choice's notes and faults, as lines.
inline const char* draw_notes(const DrawChoice& choice) {
  return choice.notes_length > 0 ? choice.notes : "";
}
inline const char* draw_faults(const DrawChoice& choice) {
  return choice.faults_length > 0 ? choice.faults : "";
}

// What the sysop's options and the caller's drop file mean for the run's draw, as the run's
// decision gives it (host/decide.h): which settings apply, and who the caller is.
struct DrawDecision {
  bool deck;
  const char* state_dir;  // null: none given
  bool fit;
  bool daily;
  CookieCharset cookie_charset;
  const char* const* groups;  // the groups' texts, each one that parse_group takes
  uint16_t group_count;
  const char* rated;          // the rated files' names (parse_rated), or null
  int32_t rated_level;
  Caller caller;              // --caller, else the drop file's, else the login user
  CallerLevel level;          // the drop file's security level; not known without one
  bool clock_fixed;
  int32_t clock;
};

// What a run decided for its draw, before anything is opened.
struct DrawPlan {
  DrawSettings settings;
  const char* state_dir;  // --state-dir, or null
  Caller caller;          // who the caller is (decide_caller), or nobody
  CallerLevel level;
  bool clock_fixed;       // the run repeats: --clock
  int32_t clock;
  time_t now;             // the present time: its local day is the cookie of the day's
  bool quiet;             // the draw's notes are not wanted (a DrawChoice's notes stay
                          // empty); its faults are kept all the same
};

// Sets up the run's draw from `plan`. Its own choices follow the clock when it is fixed,
// the local day for a cookie of the day (the same for every caller without a deck of their
// own), else the kernel's entropy. The caller's deck is open when --deck, a caller and the
// state directory are; what keeps it closed is a line of `notes` (no caller, for --verbose)
// or of `faults` (the state directory, for the log).
void draw_run_begin(DrawRun* run, const DrawPlan& plan, char* notes, size_t notes_size,
                    char* faults, size_t faults_size);

// The local day of `now` as 20261225.
uint32_t local_day(time_t now);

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

// The chosen cookie file of the last draw_decide, open, when the draw read it: the file it
// measured and checked, whatever its name leads to by now. The caller owns the descriptor
// taken; one not taken is closed by the next draw_decide or by draw_run_end. -1: none kept.
int draw_take_cookie_fd();

// Closes what the run's draw holds open.
void draw_run_end(DrawRun* run);
