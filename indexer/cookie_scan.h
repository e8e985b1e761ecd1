// Finding the cookies of a cookie file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/text_stream.h"

// Receives the offsets of the next `count` cookies' first lines, in file order; returns false
// to stop the scan, which then hands out nothing more.
using CookieSink = bool (*)(void* context, const int64_t* offsets, size_t count);

enum class ScanStatus : uint8_t { kDone, kReadError, kStopped };

// Reads the cookie file on `s` (text mode) from its position to the end of its data and
// hands `sink` the raw offset of the first line of every cookie, in file order. A cookie's
// first line is a line that a text-mode read delivers directly after a separator line, a
// whole line that reads "**"; the offset is that of the line's first byte, whatever its
// length and line end. Gives the same offsets as reading the file line by line, without
// delivering its text: it looks closer only at lines that open with a star or a CR. A large
// file is shared among threads (see ScanPlan), and the stream's position is then left where
// it was; the threads, once started, wait for the next large file to the end of the process.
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

// How a scan is shared among threads: `workers` threads (1 for none, at most 8) scan pieces
// of `piece_bytes` each, cut after a line feed, while the thread that called hands their
// records on in file order. Every plan gives the offsets of scan_cookies_by(path).
struct ScanPlan {
  ScanPath path;
  int workers;
  size_t piece_bytes;
};

// What scan_cookies plans: data of kShareScanFrom bytes or more is shared among as many
// workers as the processors it may run on, at most kScanWorkers.
inline constexpr int64_t kShareScanFrom = 8 * 1024 * 1024;
inline constexpr int kScanWorkers = 6;
inline constexpr size_t kScanPieceBytes = 256 * 1024;

// scan_cookies by the given plan. A plan of one worker, or data of one piece or less, is
// scanned by the thread that called.
ScanStatus scan_cookies_planned(TextStream* s, CookieSink sink, void* context,
                                const ScanPlan& plan);
