// The text of a cookie as the door prints it, piece by piece: the character set it is taken
// in, given by the file service that read it, and UTF-8 characters that a piece boundary
// cuts, joined again before they are written.
//
// The door prints each piece of a cookie's lines (at most 79 bytes of a longer line) as the
// argument of the format "%s"; every other text of the door is code page 437.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/charset.h"
#include "host/caller/paging.h"
#include "kit/door_kit.h"

struct CookieText {
  CookieCharset charset;  // the run's setting; under kAuto the file service's word counts
  bool utf8;              // the text the door prints now is UTF-8
  HostFile source;        // the file whose cookie that is, under kAuto; null when none
  uint8_t carry_length;   // the start of a UTF-8 character that the last piece ended with,
  char carry[kUtf8Max];   // held until the next piece completes it
};

// Sets up `cookie` for a run whose cookies are of `charset`: under kCp437 and kUtf8 all
// their text is; under kAuto it is code page 437 until a file service tells otherwise.
void cookie_text_init(CookieText* cookie, CookieCharset charset);

// The file service's word, after a line read in text mode from `source`: the text that the
// door prints next is of a cookie in UTF-8 (`utf8`) or code page 437. Counts under kAuto.
void cookie_text_read_from(CookieText* cookie, HostFile source, bool utf8);

// The file `source` is closed: text read from it is no longer the door's to print, and the
// text is code page 437 again under kAuto when the last word came from it.
void cookie_text_source_closed(CookieText* cookie, HostFile source);

// Writes `length` bytes of cookie text through the paging of `paging`, in the character set
// that `cookie` holds. A UTF-8 character that the end of the text cuts is held back until
// the next piece.
void write_cookie_text(CookieText* cookie, Paging* paging, const char* text, size_t length);

// Writes what a cookie's last piece left unfinished, as an invalid sequence; the host calls
// it before any text that is not a cookie's and at the end of the run.
void end_cookie_text(CookieText* cookie, Paging* paging);
