// The lines of one cookie, as text-mode reads deliver them (text_stream.h): from a read that
// begins the cookie up to its next separator line (is_separator_line in cookie_format.h) or
// the end of the data. The one reader of them for whoever needs a cookie's text rather than
// a file's, whether it reads the lines itself or watches another reader's pieces go by.
#pragma once

#include <cstddef>

#include "formats/text_stream.h"

struct CookieLines {
  bool line_start;  // the next piece begins a whole line: only such a piece can be a separator
  bool separated;   // a separator line ended the cookie
};

// Begins a cookie whose first piece begins a whole line when `line_start` (it follows a
// separator line, or begins the file or follows its byte order mark); a read that begins
// inside a line cannot take its first piece for a separator line.
void cookie_lines_begin(CookieLines* lines, bool line_start);

// Takes the next piece that a text-mode read delivered, `length` characters at `piece` (a
// line, or a piece of a longer one). Returns true when it is the cookie's text, false when
// it is the separator line that ends the cookie; the piece after that begins a whole line.
bool cookie_lines_take(CookieLines* lines, const char* piece, size_t length);

// Reads the next piece of the cookie from the text-mode stream `s` into buf, at most
// capacity - 1 characters and a zero (capacity at least 4, so that a separator line comes
// whole), and stores its length in *delivered. Returns false once the cookie has ended: at
// its separator line, which is read and passed, at the end of the data, or on a failed read.
bool cookie_lines_read(CookieLines* lines, TextStream* s, char* buf, size_t capacity,
                       size_t* delivered);
