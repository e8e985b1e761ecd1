// Building the cookie index of one cookie file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/find.h"

// Opens the directory `directory` ("" for the working directory, else with or without its
// final '/') by the rule of paths/follow.h and takes the lock that every run of vridx holds
// while it indexes cookie files there, waiting while another run holds it: runs on cookie
// files whose names differ only in case, which share one index, so wait for each other, and a
// new index is named under it. Taken before the lock of any cookie file there. Returns the
// descriptor, through which the directory is then read and its files opened, and whose
// closing releases the lock; -1 when the directory cannot be opened for reading.
int lock_cookie_directory(const char* directory);

// Scans the cookie file at `cookie_path` (text mode) and writes its cookie index beside it:
// the index of its base name that the door reads, in whatever case (index_writer.h). The
// records go to a temporary file that replaces the index only when it is complete, so an
// old index stays whole on every failure. The cookie file's directory is locked (above),
// and the cookie file against other runs of vridx from before the scan until the index is
// replaced, and a file that changes during its scan gets no new index. Prints the summary
// and any warnings, or one error message, on the console. Returns 0 when the index was
// written, -1 otherwise.
int16_t index_cookie_file(const char* cookie_path);

// The same, with `listing` the cookie file's directory as the search that found it read it
// (dos/find.h), so that a pattern over many files reads its directory once: the cookie file,
// the last part of `cookie_path` (the rest serves the messages), and its index are opened
// through the descriptor the listing was read from. The caller holds the directory's lock
// (lock_cookie_directory) from before that search.
int16_t index_listed_cookie_file(const char* cookie_path, FindData* listing);

// Removes the temporary file of an index being written, if any. Async-signal-safe: for
// the handler of a signal that ends the program in the middle of a file.
void remove_unfinished_index();
