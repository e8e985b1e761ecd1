#include "host/caller/paging.h"

#include <cstring>

#include "host/caller/hangup.h"

namespace {

void write_text(Output* out, const char* text) { output_text(out, text, strlen(text)); }

// Rows of a page above the prompt's; a page of one row still shows one before each prompt.
uint32_t text_rows(const Paging* paging) { return paging->lines > 1 ? paging->lines - 1u : 1u; }

// The length of `prompt` as shown: cut to the screen's width.
size_t shown_length(const Paging* paging, const char* prompt) {
  const size_t length = strlen(prompt);
  const size_t columns = paging->out->rows.columns;
  return length < columns ? length : columns;
}

// Puts the terminal into raw mode for the key, then `prompt` on the current row, flushed:
// a key typed once the prompt shows is never echoed.
void show_prompt(Paging* paging, const char* prompt) {
  keyboard_raw_begin(paging->keys);
  output_end_escape(paging->out);
  output_text(paging->out, prompt, shown_length(paging, prompt));
  output_flush(paging->out);
}

// Clears the row of `prompt` with spaces (any terminal can do that) and leaves the cursor
// at its start, so the next line takes the prompt's row.
void erase_prompt(Paging* paging, const char* prompt) {
  keyboard_raw_end(paging->keys);
  char blank[sizeof kPausePrompt + 2];
  size_t length = shown_length(paging, prompt);
  if (length > sizeof blank - 3) length = sizeof blank - 3;
  blank[0] = '\r';
  memset(blank + 1, ' ', length);
  blank[length + 1] = '\r';
  blank[length + 2] = '\0';
  write_text(paging->out, blank);
  output_flush(paging->out);
}

// When a prompt shown now stops waiting: after the timeout, or when the caller's time is
// up if that comes first. Keys that are no answer do not move it.
int64_t prompt_deadline(const Paging* paging) {
  const int64_t deadline = monotonic_ms() + paging->timeout_ms;
  return paging->call_ends_ms < deadline ? paging->call_ends_ms : deadline;
}

bool past(int64_t deadline) { return monotonic_ms() >= deadline; }

MoreAnswer ask_more(Paging* paging) {
  show_prompt(paging, kMorePrompt);
  const int64_t deadline = prompt_deadline(paging);
  // A prompt the caller cannot see waits for no key. A key already waiting is taken even
  // when the deadline has passed; after it, a key that is no answer ends the wait, so that a
  // stream of such keys cannot hold the prompt open.
  MoreAnswer answer = paging->out->failed ? MoreAnswer::kStop : MoreAnswer::kIgnore;
  while (answer == MoreAnswer::kIgnore) {
    unsigned char key = 0;
    if (keyboard_read(paging->keys, deadline, &key) != KeyResult::kKey) {
      answer = MoreAnswer::kStop;
    } else {
      answer = more_answer(key);
      if (answer == MoreAnswer::kIgnore && past(deadline)) answer = MoreAnswer::kStop;
    }
  }
  erase_prompt(paging, kMorePrompt);
  return answer;
}

}  // namespace

MoreAnswer more_answer(unsigned char key) {
  switch (key) {
    case 'Y':
    case 'y':
    case '\r':
    case '\n':
    case ' ':
      return MoreAnswer::kGoOn;
    case '=':
      return MoreAnswer::kNonstop;
    case 'N':
    case 'n':
    case 'S':
    case 's':
    case 'Q':
    case 'q':
    case 0x03:  // Ctrl-C
    case 0x0B:  // Ctrl-K
    case 0x18:  // Ctrl-X
      return MoreAnswer::kStop;
    default:
      return MoreAnswer::kIgnore;
  }
}

void paging_init(Paging* paging, Output* out, Keyboard* keys, uint16_t lines) {
  paging->out = out;
  paging->keys = keys;
  paging->lines = lines;
  paging->lines_fixed = false;
  paging->columns_fixed = false;
  paging->timeout_ms = kPromptTimeoutMs;
  paging->call_ends_ms = kNoCallEnd;
  paging->nonstop = false;
  paging->stopped = false;
}

void paging_take_screen_size(Paging* paging) {
  uint16_t rows = 0;
  uint16_t columns = 0;
  if (!keyboard_new_size(paging->keys, paging->out->fd, &rows, &columns)) return;
  if (!paging->lines_fixed && rows > 0) paging->lines = rows;
  if (!paging->columns_fixed && columns > 0) rows_set_columns(&paging->out->rows, columns);
}

void paging_write(Paging* paging, const char* text, size_t length, TextCharset text_charset) {
  Output* out = paging->out;
  while (!paging->stopped) {
    paging_take_screen_size(paging);
    const bool paged = paging->lines != 0 && !paging->nonstop;
    const size_t taken = output_text_within(out, text, length,
                                            paged ? text_rows(paging) : kNoPageLimit, text_charset);
    if (taken == length) return;
    text += taken;
    length -= taken;
    // The text goes on past the full page. A line that would wrap onto the prompt's row
    // goes on below the prompt instead.
    if (out->rows.column != 0) write_text(out, "\r\n");
    const MoreAnswer answer = ask_more(paging);
    rows_restart(&out->rows);
    if (answer == MoreAnswer::kNonstop) paging->nonstop = true;
    if (answer == MoreAnswer::kStop) paging->stopped = true;
  }
}

bool paging_check(const Paging* paging) { return paging->out->failed || paging->stopped; }

void paging_pause(Paging* paging) {
  output_flush(paging->out);
  if (paging->out->failed) return;
  show_prompt(paging, kPausePrompt);
  const int64_t deadline = prompt_deadline(paging);
  while (!paging->out->failed) {
    unsigned char key = 0;
    if (keyboard_read(paging->keys, deadline, &key) != KeyResult::kKey) break;
    if (key == '\r' || key == '\n' || past(deadline)) break;
  }
  erase_prompt(paging, kPausePrompt);
}
