// The DOS directory search: find first / find next over one directory, with DOS wildcards.
#pragma once

#include <climits>
#include <cstddef>
#include <dirent.h>

// One entry of a directory as the search read it.
struct FindEntry {
  unsigned name;       // offset of its zero-terminated name in FindData::names
  unsigned next;       // next entry of the same lookup chain, in directory order; 0 ends it
  unsigned char type;  // the dirent d_type, or kFindAdded for a name this run made
};

inline constexpr unsigned char kFindAdded = 0xFF;

// One directory search in progress, and the file it found last. The search reads its
// directory once, at find_first, into a listing that find_next walks and that the lookups
// below search, so that a pattern over many files reads the directory once, not once per
// file. The listing grows on the heap and is released by find_close.
struct FindData {
  char name[NAME_MAX + 1];           // the found file's bare name, as the file system gives it
  DIR* dir;                          // the open directory, or null when none is open
  char name_pattern[NAME_MAX + 1];   // the pattern's name part, matched by dos_name_matches
  char* names;                       // the entries' names, one after the other
  size_t names_used, names_capacity;
  FindEntry* entries;                // entries[1..count] in directory order; [0] unused
  size_t count, entries_capacity;
  unsigned* buckets;                 // lookup chains by name without regard to case
  size_t bucket_count;               // a power of two, or 0 until the first lookup
  unsigned temporaries;              // chain of the names that look like temporary files
  size_t next;                       // the entry find_next examines next
};

// Starts a search for `pattern`: a name with DOS wildcards, after an optional directory part
// ending in '/' or '\\' (no directory part searches the working directory), that directory
// opened by the rule of paths/follow.h. Returns 0 with the first match's name in f->name, or
// nonzero when nothing matches, the directory or name does not fit FindData, or the directory
// cannot be opened or read. Only regular files (links to them included) whose names do not
// begin with '.' are found, in directory order. `f` is overwritten, not released: find_close a
// previous search first.
int find_first(const char* pattern, FindData* f);

// The same for the names that match `name_pattern` (no directory part) in the directory open
// at `directory_fd`, which the search opens again through "." to read it.
int find_first_in(int directory_fd, const char* name_pattern, FindData* f);

// Reads the directory open at `directory_fd` into the listing of `f`, for the lookups alone:
// find_next then finds nothing. Returns false when it cannot be read. As for find_first, `f`
// is overwritten, not released.
bool find_read_directory(int directory_fd, FindData* f);

// The descriptor of the directory the listing of `f` was read from, for opening its files
// relative to it; -1 when there is none.
int find_directory_fd(const FindData* f);

// Calls `each` for every entry of the listing whose name equals `wanted` without regard to
// case (dos_names_equal), in directory order, until it returns false.
void find_each_without_case(FindData* f, const char* wanted,
                            bool (*each)(void* context, const char* name), void* context);

// Calls `each` for every entry whose name begins with '.' and ends in '.' and six letters
// or digits, the form of a temporary file's name, in directory order, until it returns false.
void find_each_temporary(FindData* f, bool (*each)(void* context, const char* name),
                         void* context);

// Adds `name` to the listing, as a file this run made: the lookups find it, find_next does
// not. Returns false when there is no listing or no memory for it.
bool find_add_name(FindData* f, const char* name);

// Continues the search: returns 0 with the next match's name in f->name, or nonzero when there
// is none. The listing stays until find_close.
int find_next(FindData* f);

// Releases the search and its listing. Safe to call twice and after a find_first or
// find_next that failed.
void find_close(FindData* f);

// The length of the directory part of `path`, its last separator included: both '/' and
// '\' separate, as DOS paths are written either way. 0 for a bare name.
size_t dos_directory_length(const char* path);

// Writes `path` into `out` with the extension of its last component (from its last '.'
// on) replaced by `extension`, or `extension` added when it has none. Returns false when
// the result does not fit `capacity`.
bool dos_with_extension(const char* path, const char* extension, char* out, size_t capacity);
