// vridx --check: what a sysop should know of each cookie file before callers meet it, told
// without changing anything. For each file: its cookies, whether its index still fits it
// (current, stale, missing, unreadable), a name the door cannot be asked for, cookies that
// stand twice, lines wider than a caller's line and cookies taller than a caller's page.
#pragma once

#include <cstdint>

#include "dos/find.h"

// A caller's screen as the check measures for it: a line of more columns wraps, and a page
// of kCheckPageRows rows shows one row fewer of a cookie above its "More" prompt.
inline constexpr uint16_t kCheckWidestLine = 79;
inline constexpr uint16_t kCheckColumns = 80;
inline constexpr uint32_t kCheckPageRows = 24;

// What the check of one cookie file found.
struct CheckResult {
  bool readable;       // the cookie file could be read to the end of its data
  bool index_current;  // its index holds exactly the records vridx would write now
};

// Checks the cookie file at `cookie_path`, found in the directory that `listing` holds (as
// dos/find.h read it), and prints the report on the console: a first line with the path, the
// number of cookies and the index's state, then one indented line for each finding. Reads
// the cookie file and its index; writes nothing.
CheckResult check_cookie_file(const char* cookie_path, FindData* listing);
