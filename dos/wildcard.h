// DOS wildcard matching of file names, as the directory search applies it.
#pragma once

// True when `name` matches the DOS wildcard `pattern`. Both are split at their last '.' into a
// base and an extension (empty when there is no '.'), and each field must match its own: '?'
// matches one character, or none once the name's field has ended; '*' matches the rest of the
// field, and the pattern's characters after it in that field are ignored. Fields keep their full
// length. ASCII letters compare without regard to case; bytes from 0x80 up compare exactly.
bool dos_name_matches(const char* pattern, const char* name);
