// The caller's terminal, output side: translation of the door's text (code page 437, or
// UTF-8 for a cookie taken for UTF-8: TextCharset) to the caller's character set, line ends
// for a raw connection, buffering, and the write failure of a caller who hung up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/charset.h"
#include "formats/rows.h"

// The longest form one character of the door's text takes for the caller.
inline constexpr size_t kFormMax = 3 * kCp437SpellingMax;

inline constexpr size_t kOutputBufferSize = 4096;
// How long a caller's connection may take no output before the caller counts as gone.
inline constexpr int kOutputStallMs = 200 * 1000;
// ends_ms of a caller whose time is not known.
inline constexpr int64_t kNoOutputEnd = INT64_MAX;

struct Output {
  int fd;
  Charset charset;  // kUtf8: bytes above 0x7F become their UTF-8 forms; kAscii: their ASCII
                    // stand-ins (cp437_ascii.h); kCp437: as they are
  bool crlf;        // each line feed goes out as CR LF
  bool failed;      // a write failed (EPIPE: the caller hung up); sticky, nothing more is sent
  bool telnet;      // the connection speaks telnet: 0xFF doubled, CR LF line ends
  int stall_ms;     // a write that makes no progress this long fails
  int64_t ends_ms;  // monotonic_ms() time when the caller's time is up, or kNoOutputEnd: no
                    // write goes on past it, however slowly the caller reads
  bool time_up;     // the output stopped at ends_ms (failed is set too: nothing more is sent)
  bool no_ansi;     // the caller's terminal takes no ANSI: escape sequences and control
                    // bytes other than CR, LF, tab and backspace are not written
  EscapeState dropping;  // where the door's text stands in an escape sequence, for no_ansi
  RowCounter rows;       // the rows of the caller's screen that the door's text took
  char form[kFormMax];   // the form of the character being written
  size_t length;        // bytes held in buffer
  char buffer[kOutputBufferSize];
};

// No limit on the rows that output_text_within may fill.
inline constexpr uint32_t kNoPageLimit = UINT32_MAX;

// Sets up `out` to write to `fd` on a screen kDefaultColumns wide, ANSI allowed; nothing is
// held, nothing has failed.
void output_init(Output* out, int fd, Charset charset, bool crlf);

// Makes `out` write telnet (telnet.h) from now on.
void output_use_telnet(Output* out);

// Writes `length` bytes as they are, untranslated (a telnet command); flushed with the rest.
void output_raw(Output* out, const char* bytes, size_t length);

// Translates `length` bytes of the door's own text (code page 437) into the buffer, counting
// the rows they take; a full buffer is written out on the way. Control bytes, ESC included,
// pass unchanged unless no_ansi is set.
void output_text(Output* out, const char* text, size_t length);

// As output_text, for text in `text_charset`, but stops before the first byte that would put
// a character, or the cursor, past the first `page_rows` rows of out->rows (rows_take).
// Returns the number of bytes taken: `length` when all were, and after a failure. Each
// character of UTF-8 text becomes the caller's form of it, an invalid sequence (one that the
// end of the text cuts too) the replacement character's.
size_t output_text_within(Output* out, const char* text, size_t length, uint32_t page_rows,
                          TextCharset text_charset = TextCharset::kCp437);

// Ends an escape sequence that the door's text left open, so that what the host writes next
// (its prompt) reaches the caller whole: for a caller with ANSI, CAN, which ends a sequence
// on the terminal, and ESC [0m, which resets its attributes; for one without, the filter of
// escape sequences starts afresh. Writes nothing when no sequence is open.
void output_end_escape(Output* out);

// Counts on `rows` the rows that `length` bytes of text in `text_charset` would take if `out`
// wrote them, as output_text counts them on out->rows: the same forms for the caller, the same
// bytes left out for a caller without ANSI. Writes nothing and leaves `out` as it was.
void output_count_rows(const Output* out, RowCounter* rows, const char* text, size_t length,
                       TextCharset text_charset);

// Writes out what the buffer holds. Returns false, and sets the failure, when a write fails,
// when the caller hung up (hangup.h), when the descriptor, blocking or not, takes no byte
// for stall_ms, or when the caller's time is up (ends_ms; time_up is set too), however much
// the writes before took; a failed output drops everything given to it afterwards.
bool output_flush(Output* out);
