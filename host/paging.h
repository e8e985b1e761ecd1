// Pages and prompts: the "More" prompt at the foot of every full page, and the pause.
//
// A page holds `lines` rows: when lines - 1 line feeds went out since the page began or
// since the last prompt, the next check shows the prompt on the last row. The caller's key
// then decides: go on for another page, go on without further prompts, or stop.
#pragma once

#include <cstdint>

#include "host/keyboard.h"
#include "host/output.h"

// A prompt without a key for this long counts as the caller's stop.
inline constexpr int kPromptTimeoutMs = 200 * 1000;

inline constexpr char kMorePrompt[] = "More (Y/n/=)? ";
inline constexpr char kPausePrompt[] = "Press [Enter] to continue";

enum class MoreAnswer : uint8_t {
  kIgnore,    // not an answer; the prompt waits on
  kGoOn,      // Y, y, Enter (CR or LF), Space
  kNonstop,   // '=': go on without further prompts
  kStop,      // N, n, S, s, Ctrl-C, Ctrl-K, Ctrl-X
};

// What a key means at the "More" prompt.
MoreAnswer more_answer(unsigned char key);

struct Paging {
  Output* out;
  Keyboard* keys;
  uint16_t lines;       // rows of a page; 0: no paging
  int timeout_ms;       // how long a prompt waits for a key
  bool nonstop;         // '=' was answered since the page began
  bool stopped;         // the caller chose to stop since the page began
};

// Sets up paging of `out` with keys from `keys`, `lines` rows a page (0: no paging).
void paging_init(Paging* paging, Output* out, Keyboard* keys, uint16_t lines);

// Starts a page: no lines written yet, prompts on again.
void paging_begin(Paging* paging);

// Shows the prompt when the page is full. Returns true when the caller chose to stop (a stop
// key, the timeout, the end of the input), and always once the output has failed.
bool paging_check(Paging* paging);

// Shows the pause prompt and waits for Enter; returns at once at the end of the input, on
// the timeout, or when the output has failed. The prompt is erased afterwards.
void paging_pause(Paging* paging);
