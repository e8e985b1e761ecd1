// The command line of vridx: cookie-file names or DOS wildcard patterns; --help or --version
// alone.
#pragma once

#include <cstddef>

// Builds the search pattern for one argument: the argument with the extension of its last
// path component ('/' and '\' both separate) replaced by, or given, ".aph". Returns false
// when the pattern does not fit `capacity`.
bool make_search_pattern(const char* argument, char* out, size_t capacity);

// Runs vridx: prints the banner, indexes every cookie file each argument matches, in
// command-line order, and returns the exit status: 255 without arguments, 1 when a found
// file could not be indexed or an argument was refused, else 0. --help or --version alone
// prints the usage or the version, status 0. --check first checks the files its arguments
// match (every one of the working directory without any) and changes nothing: status 0
// when every index is current, else 1 (check.h).
int vridx_main(int argc, char** argv);
