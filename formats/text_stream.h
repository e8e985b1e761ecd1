// A buffered read stream over a cookie file or a cookie index, in text or binary mode.
//
// Text mode reads a file the DOS way, which is what the offsets in a cookie index rely on:
// every CR byte is dropped, so CR LF arrives as one line feed, and the first 0x1A byte ends
// the data until a seek moves the position. Binary mode delivers the bytes as stored.
//
// The position of a stream is the raw byte offset in the file of the next byte it will
// examine. For CR LF text this is the offset DOS reports (a delivered line feed counts as
// the two bytes CR LF); for other line ends it stays the exact raw offset.
//
// A view is a stream of its own over part of another stream's file, to read ahead of that
// stream without moving it: its first bytes are the ones the other stream holds already, so
// that bytes it has read come from its buffer rather than the file a second time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

enum class StreamMode : uint8_t { kText, kBinary };

// Large enough that streaming a whole file costs few system calls.
inline constexpr size_t kStreamBufferSize = 64 * 1024;

// The first read after an open or a seek: a reader that wants a few lines there (a door
// showing one cookie) copies no more than these. Each further read is twice as large, up
// to the buffer, and no read crosses a multiple of kStreamBufferSize in the file.
inline constexpr size_t kStreamFirstRead = 4096;

struct TextStream {
  int fd;                          // -1 for a stream over memory, or when closed
  bool owns_fd;                    // closing the stream closes fd: false for a view
  const unsigned char* memory;     // bytes at hand in memory: all of a stream over memory;
  int64_t memory_start;            // for a view, those the stream it looks through held,
  size_t memory_size;              // from raw offset memory_start on
  int64_t limit;                   // raw offset where the data end as if the file did there:
                                   // a view's bound; INT64_MAX for a stream of a whole file
  StreamMode mode;
  bool open;
  bool at_end;      // end-of-file indicator: the last read found no further data
  bool failed;      // error indicator: a read of the underlying file failed; sticky
  bool data_ended;  // text mode: the end-of-data byte was met; cleared by a seek
  int64_t buffer_start;  // raw offset of buffer[0]
  size_t buffer_length;  // bytes held in buffer
  size_t buffer_pos;     // next byte to examine
  size_t data_limit;     // text mode: index of the first 0x1A in buffer, else buffer_length
  size_t read_size;      // bytes the next read asks for, at most
  unsigned char buffer[kStreamBufferSize];
};

// Opens the regular file at `path` for reading, by the rule of paths/follow.h for the links
// on the way. Returns false, with errno set and the stream closed, when it cannot be opened
// or is not a regular file (EISDIR for a directory; kLinkRefused for a link the rule refuses).
bool stream_open(TextStream* s, const char* path, StreamMode mode);

// The same, with a relative `path` taken from the directory open at `directory_fd`.
bool stream_open_at(TextStream* s, int directory_fd, const char* path, StreamMode mode);

// A stream over the file open at `fd`, which the stream then owns (closed here on failure).
// False, with errno set (EISDIR, EINVAL), when it is not a regular file.
bool stream_open_fd(TextStream* s, int fd, StreamMode mode);

// Opens a stream over `size` bytes at `data`, which must outlive the stream.
void stream_open_memory(TextStream* s, const void* data, size_t size, StreamMode mode);

// Opens `view` in `mode` over the raw bytes from `offset` of the file (or memory) under the
// open stream `s`, at most `length` of them: its data end at offset + length, or where the
// file's do. The bytes `s` holds are taken from its buffer, the rest read from its file; `s`
// must stay as it is while the view is read. Closing the view leaves `s` open.
void stream_open_view(TextStream* view, const TextStream* s, int64_t offset, int64_t length,
                      StreamMode mode);

// Closes the stream; closing a closed stream does nothing. Returns false if the close failed.
bool stream_close(TextStream* s);

// Reads one line, or one piece of a longer line, into buf: characters up to and including
// the next line feed, but at most capacity - 1 of them, then a zero byte. Returns false and
// leaves buf untouched when the data ended (or a read failed) before the first character.
// A read that meets the end of the data sets the end-of-file indicator, also when it
// delivers a last line that has no line feed; one that stops after a line feed does not.
// When `delivered` is given it receives the number of characters stored before the zero.
bool stream_read_line(TextStream* s, char* buf, size_t capacity, size_t* delivered = nullptr);

// Reads up to `count` items of `size` bytes into dst and returns the number of whole items
// read. Text mode applies the same translation as a line read.
size_t stream_read_block(TextStream* s, void* dst, size_t size, size_t count);

// Up to `capacity` raw bytes from offset `offset` of the underlying file, as stored, into
// dst, leaving the stream's buffer, position and indicators alone: for a scanner that
// reads into a buffer of its own. Returns the count, 0 at the end of the file (or at the
// limit of a view), -1 on a read error.
ssize_t stream_read_at(const TextStream* s, int64_t offset, unsigned char* dst, size_t capacity);

// The raw byte offset of the next byte the stream will examine.
int64_t stream_position(const TextStream* s);

// Moves the position to `offset` from the start (origin 0), the current position (1) or
// the end of the file (2), and clears the end-of-file indicator. Returns false, leaving the
// position as it was, when the target would be negative or the size cannot be learnt.
bool stream_seek(TextStream* s, int64_t offset, int origin);

// The size of the underlying file in bytes, or -1 when it cannot be learnt.
int64_t stream_size(const TextStream* s);

inline bool stream_at_end(const TextStream* s) { return s->at_end; }
inline bool stream_failed(const TextStream* s) { return s->failed; }
