// Paths as a DOS door writes them, found on a Linux file system.
//
// Both '\\' and '/' separate components. A component that exists as written is taken as
// it is; one that does not is looked up in its directory without regard to case, and the
// first name in directory order that matches stands in for it. So "COOKIES\\jokes.APH"
// finds "cookies/JOKES.aph", and "Jokes.aph" beside "JOKES.APH" and "jokes.aph" finds the
// one spelled exactly so when there is one. No link of another user leads the host where that
// user could not go (paths/follow.h).
#pragma once

#include <cstddef>

// The longest path the host resolves, zero included.
inline constexpr size_t kHostPathSize = 4096;

// Writes the Linux path for `dos_path` into out. A component with no match is kept as
// written, so opening the result then fails as for any missing file. Each directory on the way
// is opened from the one before it by the rule of paths/follow.h and its entries are looked up
// through that descriptor; the last component, an index's name, is the entry the index's rule
// of dos/name_case.h chooses. Returns false when the result does not fit in out_size bytes (out
// then holds an empty string).
bool resolve_dos_path(const char* dos_path, char* out, size_t out_size);

// Opens what `dos_path` names, found as resolve_dos_path finds it (the path found written into
// out, for messages), with `flags` as path_open of paths/follow.h takes them: the file is opened
// in the directory the walk opened, and a link there followed by the rule. Returns 0 with the
// descriptor in *fd, or an errno value or kLinkRefused (ENAMETOOLONG when the path does not fit
// out), *fd then -1.
int open_dos_path(const char* dos_path, int flags, char* out, size_t out_size, int* fd);
