// Finding the cookies of a cookie file.
#pragma once

#include <cstdint>

#include "formats/text_stream.h"

// Receives the offset of each cookie's first line; returns false to stop the scan.
using CookieSink = bool (*)(void* context, int64_t offset);

enum class ScanStatus : uint8_t { kDone, kReadError, kStopped };

// Reads the cookie file on `s` (text mode) from its position to the end of its data and
// hands `sink` the raw offset of the first line of every cookie, in file order. A cookie's
// first line is a line that a text-mode read delivers directly after a separator line, a
// whole line that reads "**"; the offset is that of the line's first byte, whatever its
// length and line end. Gives the same offsets as reading the file line by line, without
// delivering its text: it visits only the bytes around '*' characters.
ScanStatus scan_cookies(TextStream* s, CookieSink sink, void* context);
