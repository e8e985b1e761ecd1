// Paths as a DOS door writes them, found on a Linux file system.
//
// Both '\\' and '/' separate components. A component that exists as written is taken as
// it is; one that does not is looked up in its directory without regard to case, and the
// first name in directory order that matches stands in for it. So "COOKIES\\jokes.APH"
// finds "cookies/JOKES.aph", and "Jokes.aph" beside "JOKES.APH" and "jokes.aph" finds the
// one spelled exactly so when there is one.
#pragma once

#include <cstddef>

// The longest path the host resolves, zero included.
inline constexpr size_t kHostPathSize = 4096;

// Writes the Linux path for `dos_path` into out. A component with no match is kept as
// written, so opening the result then fails as for any missing file. Returns false when the
// result does not fit in out_size bytes (out then holds an empty string).
bool resolve_dos_path(const char* dos_path, char* out, size_t out_size);
