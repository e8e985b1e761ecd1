// Whether a record of an index points at a cookie of its cookie file: the host's own look at
// a group member's record before the door is given it, so that a member whose index no
// longer fits its cookie file is passed over instead of sending the door to its default
// cookie file.
#pragma once

#include <cstdint>

#include "formats/text_stream.h"

// True when `offset` of `cookie` is where a cookie begins: the first byte after a separator
// line (one that begins the file, follows its byte order mark or follows a line feed, and
// holds two stars among any number of CRs), or the line feed that ends one (the record older
// indexers wrote for a cookie whose first line is longer than 88 characters). A separator
// line of more than kLongestSeparatorRun bytes is not looked for.
bool record_starts_cookie(const TextStream* cookie, int64_t offset);

inline constexpr int64_t kLongestSeparatorRun = 4096;
