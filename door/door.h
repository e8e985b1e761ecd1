// Vandrel, the cookie door: on each run it writes its banner, draws one cookie at random
// from a cookie file through the file's index, and writes it to the caller line by line.
//
// Command line (entries after the door's own name, in order): an entry beginning with '-'
// holds option letters, case ignored: Q writes a bare line feed in place of the banner,
// P calls the host's pause service at the end, F ends the run through door_exit (the host
// receives -1). Any other entry names the cookie pair <name>.APH / <name>.IDX in the
// host's COOKIES\ directory; its first 8 characters count and the last such entry wins.
// When the pair cannot be shown the door shows the "default" pair instead.
//
// The door handles text, output, files, the clock and the generator only through the kit's
// host_ services, and allocates nothing: all its text lives in the fixed buffers below.
#pragma once

#include <cstdint>

#include "formats/cookie_format.h"
#include "kit/door_kit.h"

// Holds the host's directory (kLongestBaseDir at most), "COOKIES\" and the zero.
inline constexpr uint16_t kCookieDirSize = kLongestBaseDir + (sizeof kCookieDirectory - 1) + 1;
static_assert(kCookieDirSize == 81, "the cookie directory holds 81 bytes");
// A cookie name: kLongestName characters and the zero.
inline constexpr uint16_t kNameSize = kLongestName + 1;
// Holds a full file path, and then each line piece of the cookie being written.
inline constexpr uint16_t kWorkBufferSize = 100;
// A line read delivers at most kLineCapacity - 1 characters; a longer line comes in pieces.
inline constexpr int16_t kLineCapacity = 80;

// Option bits of the command line.
inline constexpr uint8_t kOptionQuiet = 0x02;  // Q
inline constexpr uint8_t kOptionPause = 0x04;  // P
inline constexpr uint8_t kOptionExit = 0x08;   // F

// Written at the start of a run unless Q is given. It holds no '%', so it serves as its own
// print format.
inline constexpr char kBanner[] = "\nVandrel v0.2\xE1 (c) the Vandrel developers\n\n";

// show_cookie's result when the pair cannot be shown and another should be tried.
inline constexpr uint8_t kShowFailed = 0xFF;

// Draws one cookie of <dir><name>.APH through <dir><name>.IDX and writes it, stopping at the
// next separator line, the end of the data, or when the caller's paging check says stop.
// Returns 0 once a cookie was written (none of its lines, for an empty cookie), and
// kShowFailed when the name could leave `dir`, a file cannot be opened, the index holds no
// whole record, or the drawn record does not follow a separator line (nor points at the line
// feed that ends one): the index no longer fits its cookie file. Both files are closed on
// return.
uint8_t show_cookie(const char* dir, const char* name);
