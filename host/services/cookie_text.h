// The text of a cookie as the door prints it, piece by piece: the character set it is taken
// in, and UTF-8 characters that a piece boundary cuts, joined again before they are written.
//
// The door prints each piece of a cookie's lines (at most 79 bytes of a longer line) as the
// argument of the format "%s"; every other text of the door is code page 437.
#pragma once

#include <cstddef>

#include "host/caller/paging.h"

// Writes `length` bytes of cookie text, of `cookie_charset`, through the paging of `paging`.
// Under CookieCharset::kAuto the cookie being read (file_services.h) tells its character
// set. A UTF-8 character that the end of the text cuts is held back until the next piece.
void write_cookie_text(Paging* paging, CookieCharset cookie_charset, const char* text,
                       size_t length);

// Writes what a cookie's last piece left unfinished, as an invalid sequence; the host calls
// it before any text that is not a cookie's and at the end of the run.
void end_cookie_text(Paging* paging);
