/*
 * Reads a regular file or a block of memory through one buffer, raw or with text translation. Line
 * and block reads both run through deliver, which gets its bytes from ensure_data; that calls
 * refill when the buffer is used up, and refill loads through stream_read_at. The raw position is
 * buffer_start plus buffer_pos, so each step that drops or skips bytes must still advance one of
 * them. Seeking only moves these fields and leaves loading to the next read.
 */
#include "formats/text_stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/cookie_format.h"
#include "paths/follow.h"

namespace {

// Sets every field but the bytes of the buffer, which nobody reads while buffer_length is 0.
// stream_open_view calls this first and then narrows ownership, memory start, limit and position,
// so that order matters.
void reset(TextStream* s, int fd, const unsigned char* memory, size_t memory_size,
           StreamMode mode) {
  s->fd = fd;
  s->owns_fd = true;
  s->memory = memory;
  s->memory_start = 0;
  s->memory_size = memory_size;
  s->limit = INT64_MAX;
  s->mode = mode;
  s->open = true;
  s->at_end = false;
  s->failed = false;
  s->data_ended = false;
  s->buffer_start = 0;
  s->buffer_length = 0;
  s->buffer_pos = 0;
  s->data_limit = 0;
  s->read_size = kStreamFirstRead;
}

// Moves past the bytes held and loads the next ones. Sets the end-of-file or the error
// indicator, and returns false, when nothing more comes.
bool refill(TextStream* s) {
  s->buffer_start += static_cast<int64_t>(s->buffer_length);
  s->buffer_length = s->buffer_pos = s->data_limit = 0;
  // Ends the load at a multiple of the buffer size. From offset 0, with full reads, the loads are
  // 4096, 8192, 16384 and 32768 bytes, then 4096 up to offset 65536, then 65536 each.
  size_t want = kStreamBufferSize - static_cast<size_t>(s->buffer_start % kStreamBufferSize);
  if (want > s->read_size) want = s->read_size;
  if (s->read_size < kStreamBufferSize) s->read_size *= 2;
  ssize_t n = stream_read_at(s, s->buffer_start, s->buffer, want);
  if (n < 0) {
    // A seek does not clear this, so start_read refuses later reads until the stream is opened
    // again.
    s->failed = true;
    return false;
  }
  if (n == 0) {
    s->at_end = true;
    return false;
  }
  s->buffer_length = static_cast<size_t>(n);
  s->data_limit = s->buffer_length;
  if (s->mode == StreamMode::kText) {
    // The 0x1A byte stays in the buffer beyond data_limit. A data_limit below buffer_length is how
    // ensure_data tells the end of data from a buffer that is merely used up.
    const void* eod = memchr(s->buffer, kEndOfData, s->buffer_length);
    if (eod) s->data_limit = static_cast<size_t>(static_cast<const unsigned char*>(eod) - s->buffer);
  }
  return true;
}

// Makes at least one byte available at buffer_pos, or reports why none is.
bool ensure_data(TextStream* s) {
  // A loop, because a load that begins with 0x1A succeeds with data_limit 0; the second pass then
  // reports the end of the data.
  while (s->buffer_pos == s->data_limit) {
    if (s->data_limit < s->buffer_length) {  // the end-of-data byte
      s->data_ended = true;
      s->at_end = true;
      return false;
    }
    if (!refill(s)) return false;
  }
  return true;
}

// Starts a read: clears the end-of-file indicator, or sets it again after the end-of-data
// byte. Returns false when the read can deliver nothing.
bool start_read(TextStream* s) {
  // After a plain end of file the next read asks the file again, so bytes appended since are
  // found. After 0x1A it does not.
  s->at_end = s->data_ended;
  return !s->data_ended && !s->failed;
}

// Copies up to `want` delivered bytes into dst, stopping after a line feed when
// `stop_at_newline`. Returns the number delivered.
size_t deliver(TextStream* s, unsigned char* dst, size_t want, bool stop_at_newline) {
  if (!start_read(s)) return 0;
  bool text = s->mode == StreamMode::kText;
  size_t got = 0;
  while (got < want) {
    if (!ensure_data(s)) break;
    const unsigned char* w = s->buffer + s->buffer_pos;
    size_t scan = s->data_limit - s->buffer_pos;
    // Looks no further than the room left in dst, so the position never passes a byte that was not
    // delivered, dropped CRs aside.
    if (scan > want - got) scan = want - got;
    size_t seg = scan;
    bool newline = false;
    if (stop_at_newline) {
      if (const void* lf = memchr(w, '\n', scan)) {
        seg = static_cast<size_t>(static_cast<const unsigned char*>(lf) - w) + 1;
        newline = true;
      }
    }
    if (text) {
      // Copies up to the first CR, skips it and scans again. For "ab", CR, LF the first pass
      // delivers "ab" and the second the line feed: 3 bytes delivered, 4 passed in the file.
      if (const void* cr = memchr(w, '\r', seg)) {
        size_t before = static_cast<size_t>(static_cast<const unsigned char*>(cr) - w);
        memcpy(dst + got, w, before);
        got += before;
        s->buffer_pos += before + 1;  // the CR itself is dropped
        continue;
      }
    }
    memcpy(dst + got, w, seg);
    got += seg;
    s->buffer_pos += seg;
    // Leaves without asking for more data, so a line feed that is the file's last byte does not
    // set the end-of-file indicator.
    if (newline) break;
  }
  return got;
}

}  // namespace

// The one place bytes enter a stream.
ssize_t stream_read_at(const TextStream* s, int64_t offset, unsigned char* dst, size_t capacity) {
  if (offset >= s->limit) return 0;
  // The difference is positive after the check above, so the cast keeps its value.
  if (static_cast<uint64_t>(s->limit - offset) < capacity) {
    capacity = static_cast<size_t>(s->limit - offset);
  }
  const int64_t memory_end = s->memory_start + static_cast<int64_t>(s->memory_size);
  // May return fewer bytes than asked though more follow: a view over a file gets the rest from
  // the descriptor on the next call.
  if (offset >= s->memory_start && offset < memory_end) {
    size_t n = static_cast<size_t>(memory_end - offset);
    if (n > capacity) n = capacity;
    memcpy(dst, s->memory + (offset - s->memory_start), n);
    return static_cast<ssize_t>(n);
  }
  if (s->fd < 0) return 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone, so a stream and its views can share one
    // descriptor.
    ssize_t n = pread(s->fd, dst, capacity, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool stream_open_at(TextStream* s, int directory_fd, const char* path, StreamMode mode) {
  s->open = false;
  s->fd = -1;
  // Non-blocking, so that a FIFO in a cookie file's place is refused instead of waited on;
  // the flag means nothing to the regular files that are kept.
  int fd = -1;
  const int error = path_open(directory_fd, path, O_RDONLY | O_NONBLOCK, 0, &fd);
  if (error != 0) {
    errno = error;
    return false;
  }
  return stream_open_fd(s, fd, mode);
}

bool stream_open_fd(TextStream* s, int fd, StreamMode mode) {
  s->open = false;
  s->fd = -1;
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Chosen before close, which may change errno. When fstat fails, `st` is still zero, so the
    // error becomes EINVAL.
    int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = err;
    return false;
  }
  reset(s, fd, nullptr, 0, mode);
  return true;
}

bool stream_open(TextStream* s, const char* path, StreamMode mode) {
  return stream_open_at(s, AT_FDCWD, path, mode);
}

void stream_open_memory(TextStream* s, const void* data, size_t size, StreamMode mode) {
  reset(s, -1, static_cast<const unsigned char*>(data), size, mode);
}

void stream_open_view(TextStream* view, const TextStream* s, int64_t offset, int64_t length,
                      StreamMode mode) {
  if (s->fd < 0) {
    reset(view, -1, s->memory, s->memory_size, mode);
    view->memory_start = s->memory_start;
  } else {
    // Borrows the other stream's buffer as memory: a refill of `s` would overwrite the bytes this
    // view still counts on.
    reset(view, s->fd, s->buffer, s->buffer_length, mode);
    view->memory_start = s->buffer_start;
  }
  view->owns_fd = false;
  // Avoids overflow in offset + length: with offset 1000 and length INT64_MAX the limit is simply
  // INT64_MAX.
  view->limit = length < INT64_MAX - offset ? offset + length : INT64_MAX;
  if (view->limit > s->limit) view->limit = s->limit;
  // Positions in a view are offsets in the underlying file, not counted from the view's start.
  view->buffer_start = offset;
}

bool stream_close(TextStream* s) {
  if (!s->open) return true;
  // Marked closed before close is called, so a second call cannot close a descriptor number that
  // has since been reused.
  s->open = false;
  int fd = s->fd;
  s->fd = -1;
  return fd < 0 || !s->owns_fd || close(fd) == 0;
}

bool stream_read_line(TextStream* s, char* buf, size_t capacity, size_t* delivered) {
  if (capacity == 0) return false;
  unsigned char* dst = reinterpret_cast<unsigned char*>(buf);
  size_t got = deliver(s, dst, capacity - 1, true);
  // A capacity of 1 has room for the zero byte alone, so it yields an empty string and true, even
  // at the end of the data.
  if (got == 0 && capacity > 1) return false;
  buf[got] = '\0';
  if (delivered) *delivered = got;
  return true;
}

size_t stream_read_block(TextStream* s, void* dst, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  // Keeps size * count from overflowing.
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  // Rounds down to whole items. With size 4 and 10 bytes left in binary mode it returns 2, yet the
  // last 2 bytes are also in dst and passed.
  return deliver(s, static_cast<unsigned char*>(dst), size * count, false) / size;
}

int64_t stream_position(const TextStream* s) {
  return s->buffer_start + static_cast<int64_t>(s->buffer_pos);
}

int64_t stream_size(const TextStream* s) {
  // Ignores a view's limit, so a seek from the end of a view over a file counts from the end of
  // the whole file.
  if (s->fd < 0) return static_cast<int64_t>(s->memory_size);
  struct stat st;
  if (fstat(s->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool stream_seek(TextStream* s, int64_t offset, int origin) {
  int64_t base = 0;
  if (origin == 1) {
    base = stream_position(s);
  } else if (origin == 2) {
    base = stream_size(s);
    if (base < 0) return false;
  } else if (origin != 0) {
    return false;
  }
  if ((offset > 0 && base > INT64_MAX - offset)) return false;
  int64_t target = base + offset;
  // Nothing has been changed up to here, so a refused seek keeps the indicators as well as the
  // position.
  if (target < 0) return false;
  s->at_end = false;
  s->data_ended = false;
  // Keep the bytes held when the target lies among them, short of any end-of-data byte.
  int64_t end = s->buffer_start + static_cast<int64_t>(s->data_limit);
  // The end itself is included: with 0x1A at offset 100 of the bytes held, a seek to 100 meets it
  // again without a load, while a seek to 101 loads afresh and reads beyond it.
  if (target >= s->buffer_start && target <= end) {
    s->buffer_pos = static_cast<size_t>(target - s->buffer_start);
  } else {
    s->buffer_start = target;
    s->buffer_length = s->buffer_pos = s->data_limit = 0;
    s->read_size = kStreamFirstRead;
  }
  return true;
}
