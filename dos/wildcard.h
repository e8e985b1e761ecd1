// DOS wildcard matching of file names, as the directory search applies it.
#pragma once

#include <cstddef>

// The longest base and extension of a DOS name: DOS reads no more of a pattern's fields.
inline constexpr size_t kDosBaseLength = 8;
inline constexpr size_t kDosExtensionLength = 3;

// True when `name` matches the DOS wildcard `pattern`. Both are split at their last '.' into a
// base and an extension (empty when there is no '.'), and each field must match its own: '?'
// matches one character, or none once the name's field has ended; '*' matches the rest of the
// field, and the pattern's characters after it in that field are ignored. As DOS reads a
// pattern, only the first 8 bytes of its base and the first 3 of its extension count (the
// door cuts the names it is given to 8 so too); the name's fields keep their full length, so
// a name longer than that is found by a wildcard alone. ASCII letters compare without regard
// to case; bytes from 0x80 up compare exactly.
bool dos_name_matches(const char* pattern, const char* name);

// True when DOS reads `pattern` shorter than it is written: its base has more than 8 bytes or
// its extension more than 3. dos_pattern_as_read then writes the part read, "<base>.<ext>"
// (no '.' without an extension), into `out`, cut to fit `capacity`.
bool dos_pattern_is_cut(const char* pattern);
void dos_pattern_as_read(const char* pattern, char* out, size_t capacity);
