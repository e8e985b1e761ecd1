// Finding the cookies of a cookie file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/text_stream.h"

// Receives the offsets of the next `count` cookies' first lines, in file order; returns false
// to stop the scan, which then hands out nothing more.
using CookieSink = bool (*)(void* context, const int64_t* offsets, size_t count);

enum class ScanStatus : uint8_t { kDone, kReadError, kStopped };

// Bytes the scan reads at once, into a buffer of its own.
inline constexpr size_t kScanRead = 64 * 1024;

// Reads the cookie file on `s` (text mode) from its position to the end of its data and
// hands `sink` the raw offset of the first line of every cookie, in file order. A cookie's
// first line is a line that a text-mode read delivers directly after a separator line, a
// whole line that reads "**"; the offset is that of the line's first byte, whatever its
// length and line end. A UTF-8 byte order mark at the very start of the file is no part of
// its first line, which may then be a separator line like any other. Gives the same
// offsets as reading the file line by line, without delivering its text: it looks closer
// only at lines that open with a star or a CR. The file is read by stream_read_at, so the
// stream's position and indicators stay as they were.
ScanStatus scan_cookies(TextStream* s, CookieSink sink, void* context);

// The ways of finding the lines worth a closer look: eight bytes at a time, which serves
// every machine, SSE2 vector compares on x86-64, and AVX2 ones on the x86-64 processors
// that have them. scan_cookies takes the fastest the machine has; every path gives the
// same offsets.
enum class ScanPath : uint8_t { kWords, kSse2, kAvx2 };

// Whether this build and machine can take `path`.
bool scan_path_available(ScanPath path);

// scan_cookies by the given path, which must be available.
ScanStatus scan_cookies_by(TextStream* s, CookieSink sink, void* context, ScanPath path);
