// Pages and prompts: the "More" prompt below every full page, and the pause.
//
// A page holds `lines` rows of the caller's screen, the last one kept for the prompt. The
// rows are counted as the output takes them (rows.h), from the first byte of the run: the
// banner belongs to the first page. Once the page is full, the prompt is due, and it is
// shown only when the door writes on; a cookie that ends with the page ends without one. The
// caller's key then decides about the text about to be written: go on for another page, go
// on without further prompts, or stop, which drops that text and every later one.
//
// The page's rows and the screen's width follow the caller's screen when it changes (a
// telnet client's report, a terminal's SIGWINCH: keyboard_new_size), unless fixed; the
// change counts from the next text written. A prompt wider than the screen is cut to its
// width, so that it never wraps.
#pragma once

#include <cstdint>

#include "host/caller/keyboard.h"
#include "host/caller/output.h"

// A prompt without a key for this long counts as the caller's stop.
inline constexpr int kPromptTimeoutMs = 200 * 1000;
// call_ends_ms of a caller whose time is not known.
inline constexpr int64_t kNoCallEnd = INT64_MAX;

inline constexpr char kMorePrompt[] = "More (Y/n/=)? ";
inline constexpr char kPausePrompt[] = "Press [Enter] to continue";

enum class MoreAnswer : uint8_t {
  kIgnore,    // not an answer; the prompt waits on
  kGoOn,      // Y, y, Enter (CR or LF), Space
  kNonstop,   // '=': go on without further prompts
  kStop,      // N, n, S, s, Q, q, Ctrl-C, Ctrl-K, Ctrl-X
};

// What a key means at the "More" prompt.
MoreAnswer more_answer(unsigned char key);

struct Paging {
  Output* out;
  Keyboard* keys;
  uint16_t lines;        // rows of a page; 0: no paging
  bool lines_fixed;      // lines stays, whatever size the caller's screen takes
  bool columns_fixed;    // the width of out->rows stays
  int timeout_ms;        // how long a prompt waits for an answer, from when it is shown
  int64_t call_ends_ms;  // monotonic_ms() time when the caller's time is up; kNoCallEnd
  bool nonstop;          // '=' was answered
  bool stopped;          // the caller chose to stop: nothing more is written for the door
};

// Sets up paging of `out` with keys from `keys`, `lines` rows a page (0: no paging), the
// page and the width following the caller's screen.
void paging_init(Paging* paging, Output* out, Keyboard* keys, uint16_t lines);

// Takes a new size of the caller's screen, if it has one (keyboard_new_size): its rows
// become the page's, its width that of the rows counted, each unless fixed or unknown.
void paging_take_screen_size(Paging* paging);

// Writes `length` bytes of door text in `text_charset` through the output. Where the text
// would go past a full page, the prompt is shown first; its answer decides about the rest of
// the text.
void paging_write(Paging* paging, const char* text, size_t length,
                  TextCharset text_charset = TextCharset::kCp437);

// True when the caller chose to stop (a stop key, the timeout, the end of the input), and
// always once the output has failed. Shows nothing and reads no key.
bool paging_check(const Paging* paging);

// Shows the pause prompt and waits for Enter; returns at once at the end of the input, on
// the timeout, or when the output has failed. The prompt is erased afterwards.
void paging_pause(Paging* paging);
