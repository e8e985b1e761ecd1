// Cookies that fit: whether a cookie, written as the door writes it, takes no more rows of
// the caller's screen than the page has left below what the run wrote before it, so that no
// "More" prompt comes. Rows are counted as the caller's screen takes them (rows.h): at the
// caller's width, in the caller's character set, with the cookie's own character set taken
// as the output takes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/charset.h"
#include "formats/rows.h"
#include "formats/text_stream.h"

// The door reads a cookie in pieces of at most 79 characters, as its line buffer holds them.
inline constexpr size_t kDoorPieceCapacity = 80;
// The most of a cookie measured: a longer one is taken for one that does not fit.
inline constexpr size_t kLongestMeasured = 64 * 1024;

// The caller's page as the door is about to write a cookie.
struct FitScreen {
  RowCounter start;    // the rows of the page written so far, and the cursor's column
  uint32_t page_rows;  // the rows a page shows text on, the prompt's row not counted
  CookieCharset cookie_charset;
  // Counts on `rows` the rows that `length` bytes of cookie text take on the caller's
  // screen, the text taken for UTF-8 when `utf8`, else for code page 437.
  void (*count)(void* context, RowCounter* rows, const char* text, size_t length, bool utf8);
  void* context;
};

struct CookieRows {
  bool fits;        // written from the screen's start, it leaves the page without a prompt
  uint32_t rows;    // the rows finished past the start when it is written
  uint16_t column;  // the cursor's column then
};

// Measures the cookie whose first line begins at `offset` of `cookie` (a text-mode stream),
// as the door writes it: its pieces up to the next separator line or the end of the data,
// and a line feed after a last line that has none. A cookie longer than kLongestMeasured
// does not fit. Moves the stream.
CookieRows measure_cookie(TextStream* cookie, int64_t offset, const FitScreen& screen);

// True when `a` takes fewer rows than `b` (or as many, and ends in an earlier column).
bool shorter_than(const CookieRows& a, const CookieRows& b);

// Counts the rows of `length` bytes of text whose form on the screen is the text itself
// (a caller whose character set is the cookie's, no translation): a FitScreen's count for
// the tests and for callers whose output changes no byte.
void count_as_written(void* context, RowCounter* rows, const char* text, size_t length,
                      bool utf8);
