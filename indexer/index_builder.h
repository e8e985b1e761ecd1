// Building the cookie index of one cookie file.
#pragma once

#include <cstddef>
#include <cstdint>

// Scans the cookie file at `cookie_path` (text mode) and writes its cookie index beside it,
// under the same base name with the extension ".idx" (or the existing index of that name in
// another case). The records go to a temporary file that replaces the index only when it is
// complete, so an old index stays whole on every failure. Prints the summary, or one error
// message, on the console. Returns 0 when the index was written, -1 otherwise.
int16_t index_cookie_file(const char* cookie_path);

// Writes into `out` (capacity `capacity`) the index name for `cookie_path`: the path up to
// the last '.' of its last component, followed by ".idx". Returns false if it does not fit.
bool make_index_name(const char* cookie_path, char* out, size_t capacity);

// Removes the temporary file of an index being written, if any. Async-signal-safe: for
// the handler of a signal that ends the program in the middle of a file.
void remove_unfinished_index();
