#include "host/caller/output.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "formats/charset.h"
#include "formats/cp437_ascii.h"
#include "host/caller/hangup.h"
#include "host/caller/telnet.h"

namespace {

// A blocking write to a caller who stopped reading never returns by itself: while a write is
// under way a timer interrupts it at intervals, so that the stall can be measured. The
// signal's handler does nothing; installed without SA_RESTART, it makes the write return.
timer_t tick_timer;
bool tick_ready = false;

void on_tick(int) {}

void tick(bool on, int stall_ms, int64_t ends_ms) {
  if (!tick_ready) {
    struct sigaction action = {};
    action.sa_handler = on_tick;
    sigemptyset(&action.sa_mask);
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    if (sigaction(SIGRTMIN, &action, nullptr) != 0) return;
    if (timer_create(CLOCK_MONOTONIC, &event, &tick_timer) != 0) return;
    tick_ready = true;
  }
  // Ticks repeat, so that one that came just before the write started is followed by another.
  int interval_ms = stall_ms / 4;
  if (interval_ms > 1000) interval_ms = 1000;
  if (interval_ms < 10) interval_ms = 10;
  itimerspec spec = {};
  if (on) {
    spec.it_interval.tv_sec = interval_ms / 1000;
    spec.it_interval.tv_nsec = static_cast<long>(interval_ms % 1000) * 1000000;
    spec.it_value = spec.it_interval;
    // The first tick comes no later than the end of the caller's time.
    const int64_t left_ms = ends_ms - monotonic_ms();
    if (left_ms < interval_ms) {
      const int64_t first_ms = left_ms > 1 ? left_ms : 1;
      spec.it_value.tv_sec = static_cast<time_t>(first_ms / 1000);
      spec.it_value.tv_nsec = static_cast<long>(first_ms % 1000) * 1000000;
    }
  }
  timer_settime(tick_timer, 0, &spec, nullptr);
}

// Waits until a descriptor left non-blocking by whoever started the host takes bytes again,
// until `deadline_ms`.
bool wait_writable(int fd, int64_t deadline_ms) {
  pollfd p = {fd, POLLOUT, 0};
  for (;;) {
    const int64_t left = deadline_ms - monotonic_ms();
    if (left <= 0) return false;
    const int n = hangup_poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & POLLOUT) != 0;
  }
}

void put(Output* out, const char* bytes, size_t length) {
  if (out->length + length > sizeof out->buffer) output_flush(out);
  // A run of plain text may hold more than the buffer: a buffer's worth at a time.
  while (length > sizeof out->buffer && !out->failed) {
    memcpy(out->buffer, bytes, sizeof out->buffer);
    out->length = sizeof out->buffer;
    bytes += sizeof out->buffer;
    length -= sizeof out->buffer;
    output_flush(out);
  }
  if (out->failed) return;
  memcpy(out->buffer + out->length, bytes, length);
  out->length += length;
}

// What the caller gets for the door's byte at `at`, its length stored in *length. A byte
// translated for the caller's character set is never 0xFF, LF or CR, so only the others
// take their telnet forms.
const char* form_of(const Output* out, const char* at, size_t* length) {
  const unsigned char c = static_cast<unsigned char>(*at);
  if (c >= 0x80 && out->charset != Charset::kCp437) {
    return out->charset == Charset::kUtf8 ? cp437_to_utf8(c, length) : cp437_to_ascii(c, length);
  }
  if (out->telnet) {
    const char* telnet_form = telnet_output_form(c, length);
    if (telnet_form != nullptr) return telnet_form;
  }
  if (c == '\n') {
    *length = out->crlf ? 2 : 1;
    return out->crlf ? "\r\n" : "\n";
  }
  *length = 1;
  return at;
}

// What the caller gets for the character of UTF-8 text at `at` that `step` took, whose code
// point is `code_point`, its length stored in *length. A well-formed character is its own
// UTF-8 form.
const char* unicode_form(Output* out, const char* at, const Utf8Step& step,
                         uint32_t code_point, size_t* length) {
  if (out->charset == Charset::kUtf8) {
    if (step.kind == Utf8Kind::kValid) {
      *length = step.length;
      return at;
    }
    *length = utf8_encode(code_point, out->form);
    return out->form;
  }
  char spelt[kCp437SpellingMax];
  const size_t spelt_length = unicode_to_cp437(code_point, spelt);
  size_t n = 0;
  // A spelling holds no control byte: each of its bytes is the caller's as a door byte is.
  for (size_t k = 0; k < spelt_length; ++k) {
    size_t part_length = 0;
    const char* part = form_of(out, &spelt[k], &part_length);
    memcpy(out->form + n, part, part_length);
    n += part_length;
  }
  *length = n;
  return out->form;
}

// For a caller without ANSI: whether byte `c` is written, with the state it leaves behind.
bool plain_keeps(EscapeState* state, unsigned char c) {
  if (escape_step(state, c)) return false;
  return c >= 0x20 ? c != 0x7F : c == '\r' || c == '\n' || c == '\t' || c == '\b';
}

}  // namespace

void output_init(Output* out, int fd, Charset charset, bool crlf) {
  out->fd = fd;
  out->charset = charset;
  out->crlf = crlf;
  out->failed = false;
  out->telnet = false;
  out->stall_ms = kOutputStallMs;
  out->ends_ms = kNoOutputEnd;
  out->time_up = false;
  out->no_ansi = false;
  out->dropping = EscapeState::kText;
  rows_init(&out->rows, kDefaultColumns, charset == Charset::kUtf8);
  out->length = 0;
}

void output_use_telnet(Output* out) { out->telnet = true; }

void output_raw(Output* out, const char* bytes, size_t length) {
  for (size_t i = 0; i < length && !out->failed; ++i) put(out, &bytes[i], 1);
}

void output_text(Output* out, const char* text, size_t length) {
  output_text_within(out, text, length, kNoPageLimit);
}

namespace {

// The length of the plain text at the start of `text`, which every caller's output writes as
// it stands: printable ASCII, whose forms are the bytes themselves in every character set,
// and line feeds, whose CR LF takes the rows a line feed takes. The last byte before one of
// another kind is left out (a letter may compose with a combining mark after it), and so is
// all of it while an escape sequence or a character is under way.
size_t plain_run(const Output* out, const RowCounter* rows, const char* text, size_t length) {
  if (rows->escape != EscapeState::kText || rows->needed != 0 ||
      out->dropping != EscapeState::kText) {
    return 0;
  }
  // Eight bytes at a time while none is a control byte, DEL or past ASCII; a word that holds
  // one, or a line feed, is looked at byte by byte.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  size_t plain = 0;
  while (plain < length) {
    uint64_t word;
    if (length - plain >= sizeof word) {
      memcpy(&word, text + plain, sizeof word);
      const uint64_t below_space = (word - 0x20 * kOnes) & ~word;
      const uint64_t del = ((word ^ 0x7F * kOnes) - kOnes) & ~(word ^ 0x7F * kOnes);
      if (((word | below_space | del) & kHighs) == 0) {
        plain += sizeof word;
        continue;
      }
    }
    const size_t word_end = length - plain > sizeof word ? plain + sizeof word : length;
    for (; plain < word_end; ++plain) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if ((c < 0x20 || c >= 0x7F) && c != '\n') break;
    }
    if (plain < word_end) break;
  }
  if (plain < length && plain > 0) --plain;
  return plain;
}

// Takes the `plain` bytes of plain text at `text` (plain_run) at once: counts them on `rows`
// as rows_take counts their forms, up to the first that would go past `page_rows`, and with
// `write` puts their forms in the buffer. Returns the number taken. A line's characters are
// counted by their number (rows_take_columns).
size_t take_plain(Output* out, RowCounter* rows, const char* text, size_t plain,
                  uint32_t page_rows, bool write) {
  const bool crlf = out->crlf || out->telnet;
  size_t taken = 0;
  while (taken < plain) {
    const char* line_feed = static_cast<const char*>(memchr(text + taken, '\n', plain - taken));
    const size_t line = (line_feed != nullptr ? static_cast<size_t>(line_feed - text) : plain) -
                        taken;
    const size_t counted = static_cast<size_t>(rows_take_columns(rows, line, page_rows));
    if (write) put(out, text + taken, counted);
    taken += counted;
    if (counted < line || taken == plain) break;
    // The line feed, which only takes the cursor to the next row's start.
    if (rows->rows >= page_rows) break;
    if (write) put(out, crlf ? "\r\n" : "\n", crlf ? 2 : 1);
    rows_add(rows, "\n", 1);
    ++taken;
  }
  return taken;
}

// Translates `length` bytes of text into their forms for the caller and counts them on
// `rows`, within `page_rows` as output_text_within says; with `write`, the forms go into
// the buffer. Returns the number of bytes taken.
size_t translate(Output* out, RowCounter* rows, const char* text, size_t length,
                 uint32_t page_rows, TextCharset text_charset, bool write) {
  const bool utf8 = text_charset == TextCharset::kUtf8;
  size_t used = 1;
  for (size_t i = 0; i < length; i += used) {
    if (out->failed) return length;
    const size_t plain = plain_run(out, rows, text + i, length - i);
    if (plain > 0) {
      const size_t taken = take_plain(out, rows, text + i, plain, page_rows, write);
      if (out->failed) return length;
      if (taken < plain) return i + taken;
      used = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool unicode = utf8 && c >= 0x80;
    uint32_t code_point = c;
    Utf8Step step = {Utf8Kind::kValid, 1, c};
    if (unicode) {
      step = utf8_step(reinterpret_cast<const unsigned char*>(text + i), length - i);
      code_point = step.kind == Utf8Kind::kValid ? step.code_point : kReplacementCharacter;
    }
    used = step.length;
    // A caller without UTF-8 gets a letter and a combining mark after it as the one character
    // of code page 437 that the two compose to, as the precomposed letter would come.
    bool composed_here = false;
    if (utf8 && !unicode && out->charset != Charset::kUtf8 && i + 2 < length &&
        may_begin_combining_mark(static_cast<unsigned char>(text[i + 1]),
                                 static_cast<unsigned char>(text[i + 2]))) {
      const Utf8Step mark =
          utf8_step(reinterpret_cast<const unsigned char*>(text + i + 1), length - i - 1);
      const uint32_t composed =
          mark.kind == Utf8Kind::kValid ? cp437_composition(c, mark.code_point) : 0;
      if (composed != 0) {
        code_point = composed;
        step = {Utf8Kind::kValid, static_cast<uint8_t>(1 + mark.length), composed};
        used = step.length;
        composed_here = true;
      }
    }
    // A byte kept leaves the state as it was, so one that waits for the next page is
    // judged the same again. The C1 control characters are control bytes too.
    if (out->no_ansi && (!plain_keeps(&out->dropping, c) || (unicode && code_point < 0xA0))) {
      continue;
    }
    size_t form_length = 0;
    const char* form = unicode || composed_here
                           ? unicode_form(out, &text[i], step, code_point, &form_length)
                           : form_of(out, &text[i], &form_length);
    // Telnet's IAC IAC is the one byte 0xFF on the caller's screen.
    const size_t shown = out->telnet && form_length == 2 && form[0] == '\xFF' ? 1 : form_length;
    if (page_rows == kNoPageLimit) {
      rows_add(rows, form, shown);
    } else if (!rows_take(rows, form, shown, page_rows)) {
      return i;
    }
    if (write) put(out, form, form_length);
  }
  return length;
}

}  // namespace

size_t output_text_within(Output* out, const char* text, size_t length, uint32_t page_rows,
                          TextCharset text_charset) {
  if (hung_up()) out->failed = true;
  return translate(out, &out->rows, text, length, page_rows, text_charset, true);
}

void output_count_rows(const Output* out, RowCounter* rows, const char* text, size_t length,
                       TextCharset text_charset) {
  // The count changes what a write would change of the output (where an escape sequence
  // stands, the form under way), on a copy of its own.
  static Output trial;
  // All but the buffer, which a count neither reads nor fills: copying it would cost a run
  // a page.
  static_assert(offsetof(Output, buffer) + sizeof out->buffer == sizeof(Output));
  memcpy(&trial, out, offsetof(Output, buffer));
  trial.failed = false;
  trial.length = 0;
  translate(&trial, rows, text, length, kNoPageLimit, text_charset, false);
}

void output_end_escape(Output* out) {
  out->dropping = EscapeState::kText;
  if (out->no_ansi || out->rows.escape == EscapeState::kText) return;
  static const char kCancel = '\x18';
  put(out, &kCancel, 1);
  out->rows.escape = EscapeState::kText;  // CAN is no part of a sequence to the counter
  output_text(out, "\x1b[0m", 4);
}

bool output_flush(Output* out) {
  if (out->failed) {
    out->length = 0;
    return false;
  }
  size_t done = 0;
  int64_t progress_ms = monotonic_ms();
  if (out->length > 0) tick(true, out->stall_ms, out->ends_ms);
  while (done < out->length) {
    if (hung_up()) {
      out->failed = true;
      break;
    }
    // The stall limit starts again with each byte taken; the caller's time does not.
    if (monotonic_ms() >= out->ends_ms) {
      out->time_up = out->failed = true;
      break;
    }
    const ssize_t n = write(out->fd, out->buffer + done, out->length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      progress_ms = monotonic_ms();
      continue;
    }
    const int64_t stalls_ms = progress_ms + out->stall_ms;
    const int64_t deadline_ms = stalls_ms < out->ends_ms ? stalls_ms : out->ends_ms;
    if (n < 0 && errno == EINTR && monotonic_ms() < deadline_ms) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        wait_writable(out->fd, deadline_ms)) {
      continue;
    }
    out->time_up = monotonic_ms() >= out->ends_ms;
    out->failed = true;
    break;
  }
  if (out->length > 0) tick(false, out->stall_ms, out->ends_ms);
  out->length = 0;
  return !out->failed;
}
