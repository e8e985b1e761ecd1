#include "indexer/index_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/find.h"

namespace {

bool write_all(int fd, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Reads up to `count` bytes at `offset`; returns the count read, short only at the end.
ssize_t read_at(int fd, unsigned char* dst, size_t count, int64_t offset) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd, dst + got, count - got, offset + static_cast<int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Finds the existing index among the cases of its extension; `st` receives its status.
// Leaves the name as written, and returns false, when there is none.
bool find_existing(char* index_name, struct stat* st) {
  char* ext = index_name + strlen(index_name) - 3;
  char written[3];
  memcpy(written, ext, 3);
  for (int variant = 0; variant < 8; ++variant) {
    // Variant 0 is the extension as written, variant 1 all capitals, then the mixtures.
    int upper = variant == 0 ? -1 : variant == 1 ? 7 : variant - 1;
    for (int i = 0; i < 3 && upper >= 0; ++i) {
      char lower = static_cast<char>(written[i] | 0x20);
      ext[i] = (upper >> (2 - i)) & 1 ? static_cast<char>(lower & ~0x20) : lower;
    }
    if (stat(index_name, st) == 0) return true;
    if (errno != ENOENT) {  // something stands there that cannot be examined
      memset(st, 0, sizeof *st);
      return true;
    }
  }
  memcpy(ext, written, 3);
  return false;
}

WriterStatus create_temp(IndexWriter* w) {
  const char* base = w->index_name + dos_directory_length(w->index_name);
  int n = snprintf(w->temp_name, sizeof w->temp_name, "%.*s.%s.XXXXXX",
                   static_cast<int>(base - w->index_name), w->index_name, base);
  if (n < 0 || static_cast<size_t>(n) >= sizeof w->temp_name) return WriterStatus::kCannotCreate;
  // A signal between the creation and `active` would leave the file behind: hold the
  // terminating signals until the handler can see it is ours to remove.
  sigset_t terminating, before;
  sigemptyset(&terminating);
  const int held[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int signal_number : held) sigaddset(&terminating, signal_number);
  sigprocmask(SIG_BLOCK, &terminating, &before);
  w->fd = mkostemp(w->temp_name, O_CLOEXEC);
  if (w->fd >= 0) w->active = 1;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (w->fd < 0) return WriterStatus::kCannotCreate;
  if (fchmod(w->fd, w->mode) != 0) {
    index_writer_abort(w);
    return WriterStatus::kCannotCreate;
  }
  return WriterStatus::kOk;
}

// The new records differ from the old index: from here on they are written, after the part
// of the old index that they equalled.
WriterStatus start_writing(IndexWriter* w) {
  WriterStatus status = create_temp(w);
  if (status != WriterStatus::kOk) return status;
  for (int64_t copied = 0; copied < w->matched;) {
    size_t chunk = sizeof w->old_bytes;
    if (static_cast<int64_t>(chunk) > w->matched - copied) chunk = static_cast<size_t>(w->matched - copied);
    ssize_t n = read_at(w->old_fd, w->old_bytes, chunk, copied);
    if (n != static_cast<ssize_t>(chunk) || !write_all(w->fd, w->old_bytes, chunk)) {
      return WriterStatus::kWriteFailed;
    }
    copied += n;
  }
  close(w->old_fd);
  w->old_fd = -1;
  return WriterStatus::kOk;
}

WriterStatus flush_records(IndexWriter* w) {
  size_t bytes = w->pending * kRecordSize;
  w->pending = 0;
  if (w->old_fd >= 0) {
    ssize_t n = read_at(w->old_fd, w->old_bytes, bytes, w->matched);
    if (n == static_cast<ssize_t>(bytes) && memcmp(w->old_bytes, w->records, bytes) == 0) {
      w->matched += n;
      return WriterStatus::kOk;
    }
    WriterStatus status = start_writing(w);
    if (status != WriterStatus::kOk) return status;
  }
  return write_all(w->fd, w->records, bytes) ? WriterStatus::kOk : WriterStatus::kWriteFailed;
}

}  // namespace

WriterStatus index_writer_begin(IndexWriter* w, const char* index_name) {
  w->active = 0;
  w->old_fd = w->fd = -1;
  w->matched = 0;
  w->pending = 0;
  size_t length = strlen(index_name);
  if (length < 4 || length >= sizeof w->index_name) {
    memcpy(w->index_name, "?", 2);  // no name of this run stays behind for its messages
    return WriterStatus::kCannotCreate;
  }
  memcpy(w->index_name, index_name, length + 1);
  struct stat st;
  if (!find_existing(w->index_name, &st)) {
    mode_t mask = umask(0);
    umask(mask);
    w->mode = 0666 & ~mask;
    return create_temp(w);
  }
  // A regular file the user may write, as opening it for writing would require.
  bool writable = S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) &&
                  (st.st_uid == geteuid() || access(w->index_name, W_OK) == 0);
  if (!writable) return WriterStatus::kCannotCreate;
  w->mode = st.st_mode & 07777;
  w->old_fd = open(w->index_name, O_RDONLY | O_CLOEXEC);
  return w->old_fd >= 0 ? WriterStatus::kOk : create_temp(w);
}

WriterStatus index_writer_add(IndexWriter* w, CookieOffset offset) {
  encode_cookie_offset(offset, w->records + w->pending * kRecordSize);
  return ++w->pending < kRecordBatch ? WriterStatus::kOk : flush_records(w);
}

WriterStatus index_writer_commit(IndexWriter* w) {
  WriterStatus status = flush_records(w);
  if (status != WriterStatus::kOk) return status;
  if (w->old_fd >= 0) {
    struct stat st;
    if (fstat(w->old_fd, &st) == 0 && st.st_size == w->matched) {
      close(w->old_fd);  // the old index already holds exactly these records
      w->old_fd = -1;
      return WriterStatus::kOk;
    }
    status = start_writing(w);
    if (status != WriterStatus::kOk) return status;
  }
  int fd = w->fd;
  w->fd = -1;
  if (close(fd) != 0 || rename(w->temp_name, w->index_name) != 0) {
    return WriterStatus::kWriteFailed;
  }
  w->active = 0;
  return WriterStatus::kOk;
}

void index_writer_abort(IndexWriter* w) {
  if (w->old_fd >= 0) close(w->old_fd);
  w->old_fd = -1;
  if (w->fd >= 0) close(w->fd);
  w->fd = -1;
  if (w->active) unlink(w->temp_name);
  w->active = 0;
}

void index_writer_remove_temp(IndexWriter* w) {
  if (w->active) unlink(w->temp_name);
}
