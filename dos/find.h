// The DOS directory search: find first / find next over one directory, with DOS wildcards.
#pragma once

#include <climits>
#include <cstddef>
#include <dirent.h>

// One directory search in progress, and the file it found last.
struct FindData {
  char name[NAME_MAX + 1];           // the found file's bare name, as the file system gives it
  DIR* dir;                          // the open directory, or null when none is open
  char directory[PATH_MAX];          // the pattern's directory, as opendir takes it
  char name_pattern[NAME_MAX + 1];   // the pattern's name part, matched by dos_name_matches
};

// Starts a search for `pattern`: a name with DOS wildcards, after an optional directory part
// ending in '/' or '\\' (no directory part searches the working directory). Returns 0 with the
// first match's name in f->name, or nonzero when nothing matches, the directory or name does not
// fit FindData, or the directory cannot be opened. Only regular files (links to them included)
// whose names do not begin with '.' are found, in directory order. `f` is overwritten, not
// released: find_close a previous search first.
int find_first(const char* pattern, FindData* f);

// Continues the search: returns 0 with the next match's name in f->name, or nonzero when there
// is none. A search that returned nonzero has released its directory.
int find_next(FindData* f);

// Releases the search. Safe to call twice and after a find_first or find_next that failed.
void find_close(FindData* f);

// The length of the directory part of `path`, its last separator included: both '/' and
// '\' separate, as DOS paths are written either way. 0 for a bare name.
size_t dos_directory_length(const char* path);

// Writes `path` into `out` with the extension of its last component (from its last '.'
// on) replaced by `extension`, or `extension` added when it has none. Returns false when
// the result does not fit `capacity`.
bool dos_with_extension(const char* path, const char* extension, char* out, size_t capacity);
