// The host's file services: cookie files and indexes opened by a door through the kit.
//
// A HostFile is a record of a fixed pool in static storage (kHostFileCount of them). The
// null handle stands for every failure. Every service refuses a handle that is not an open
// record of the pool (one from elsewhere, or one already closed) without touching it.
//
// A line read in text mode is a piece of the cookie under way in its file (cookie_lines.h),
// and the file service gives the character set of that cookie to the cookie text of the
// host state (cookie_text.h), which the door's "%s" prints are written in. Under
// CookieCharset::kAuto each cookie is decided once, when its first piece is read, from its
// text up to its separator line, the end of the data or kCookieLookAhead bytes, whichever
// comes first (utf8_check in charset.h); a seek, or a separator line read, ends the cookie
// under way, and the next piece read begins the next. A separator line's own text is code
// page 437, and so is the text of a file once it is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/door_kit.h"

inline constexpr size_t kHostFileCount = 16;

// Opens the file a door names (a DOS path, see dos_path.h) in mode "rt" (text, as the
// indexer reads it) or "rb" (binary). Returns the null handle for any other mode, a file
// that is missing or not a regular file, or a full pool.
HostFile service_open_file(const char* path, const char* mode);

// Moves the position to `offset` from the start (origin 0), the current position (1) or the
// end (2). Returns 0, or nonzero (position unchanged) when the target is invalid.
int16_t service_seek(HostFile file, int32_t offset, int16_t origin);

// The raw byte offset of the next byte the file will examine; -1 for a refused handle or a
// position past 2^31 - 1.
int32_t service_tell(HostFile file);

// Reads one line, or a piece of a longer line, of at most capacity - 1 characters and a
// zero. Returns buffer, or null at the end of the data, on error, or for capacity <= 0. A
// UTF-8 byte order mark (EF BB BF) at the very start of a file read in text mode is no part
// of its first line: a read there, of a line or a block, begins after it. A piece read in
// text mode gives its cookie's character set to the host state's cookie text.
char* service_read_line(char* buffer, int16_t capacity, HostFile file);

// Closes the file and gives its record back to the pool. Returns 0, or -1 for a refused
// handle or a failed close.
int16_t service_close_file(HostFile file);

// Reads up to `count` items of `size` bytes; returns the number of whole items read.
uint16_t service_read_block(void* dst, uint16_t size, uint16_t count, HostFile file);

// The most of a cookie, in raw bytes from its first piece, that its decision reads.
inline constexpr size_t kCookieLookAhead = 64 * 1024;

// Nonzero when the last read met the end of the data, and for a refused handle.
int16_t service_at_end(HostFile file);

// Closes every file still open; the host calls it when the door has returned. Returns the
// number that were open.
size_t close_all_host_files();
