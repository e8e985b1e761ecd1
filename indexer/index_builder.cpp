#include "indexer/index_builder.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/console.h"
#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "indexer/cookie_scan.h"

namespace {

constexpr size_t kRecordBatch = 4096;

// The open temporary index: its name, descriptor, and the records not yet written.
struct IndexWriter {
  volatile sig_atomic_t active;  // temp_name names a file that is ours to remove
  char temp_name[PATH_MAX];
  int fd;
  size_t pending;
  unsigned char records[kRecordBatch * kRecordSize];
};

TextStream cookie_stream;
IndexWriter writer;

// Start of the last path component.
const char* last_component(const char* path) {
  const char* start = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') start = p + 1;
  }
  return start;
}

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

bool flush_records(IndexWriter* w) {
  bool ok = write_all(w->fd, w->records, w->pending * kRecordSize);
  w->pending = 0;
  return ok;
}

bool add_record(IndexWriter* w, CookieOffset offset) {
  encode_cookie_offset(offset, w->records + w->pending * kRecordSize);
  return ++w->pending < kRecordBatch || flush_records(w);
}

// When an index under another case of its extension already exists beside the cookie file
// (JOKES.IDX beside JOKES.APH), that is the file to replace: the door looks its index up
// without regard to case, so a twin left standing could be the stale one it reads.
// Rewrites the extension of `index_name` in place. Only the extension's case is tried, so
// that indexing a directory of many files stays one lookup per variant, not a scan.
void adopt_existing_case(char* index_name) {
  size_t length = strlen(index_name);
  char* ext = index_name + length - 3;
  struct stat st;
  for (int variant = 0; variant < 8; ++variant) {
    // Variant 0 is ".idx" as written, variant 7 ".IDX".
    int upper = variant == 0 ? 0 : variant == 1 ? 7 : variant - 1;
    for (int i = 0; i < 3; ++i) {
      char c = kIndexerIndexExtension[1 + i];
      ext[i] = (upper >> (2 - i)) & 1 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (lstat(index_name, &st) == 0) return;
  }
  memcpy(ext, kIndexerIndexExtension + 1, 3);
}

// Whether `index_name` may be replaced: it is missing, or a regular file that is not
// marked read-only. A directory or anything else in its place refuses.
bool index_replaceable(const char* index_name, mode_t* mode) {
  struct stat st;
  if (stat(index_name, &st) != 0) {
    bool missing = errno == ENOENT;
    mode_t mask = umask(0);
    umask(mask);
    *mode = 0666 & ~mask;
    return missing;
  }
  *mode = st.st_mode & 07777;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) && access(index_name, W_OK) == 0;
}

// Creates the temporary file beside `index_name`, hidden so that no search finds it.
bool open_temp(IndexWriter* w, const char* index_name, mode_t mode) {
  const char* base = last_component(index_name);
  int n = snprintf(w->temp_name, sizeof w->temp_name, "%.*s.%s.XXXXXX",
                   static_cast<int>(base - index_name), index_name, base);
  if (n < 0 || static_cast<size_t>(n) >= sizeof w->temp_name) return false;
  w->fd = mkostemp(w->temp_name, O_CLOEXEC);
  w->pending = 0;
  if (w->fd < 0) return false;
  w->active = 1;
  if (fchmod(w->fd, mode) != 0) {
    close(w->fd);
    unlink(w->temp_name);
    return false;
  }
  return true;
}

void discard_temp(IndexWriter* w) {
  if (w->fd >= 0) close(w->fd);
  w->fd = -1;
  w->active = 0;
  unlink(w->temp_name);
}

enum class ScanResult { kDone, kReadError, kWriteError, kTooLarge };

struct RecordSink {
  IndexWriter* writer;
  long records;
  ScanResult failure;
};

bool take_record(void* context, int64_t offset) {
  RecordSink* sink = static_cast<RecordSink*>(context);
  if (offset > kLargestCookieFile) {
    sink->failure = ScanResult::kTooLarge;
    return false;
  }
  if (!add_record(sink->writer, static_cast<CookieOffset>(offset))) {
    sink->failure = ScanResult::kWriteError;
    return false;
  }
  ++sink->records;
  return true;
}

ScanResult scan(TextStream* s, IndexWriter* w, long* records) {
  RecordSink sink{w, 0, ScanResult::kDone};
  ScanStatus status = scan_cookies(s, take_record, &sink);
  *records = sink.records;
  if (status == ScanStatus::kStopped) return sink.failure;
  if (status == ScanStatus::kReadError) return ScanResult::kReadError;
  return flush_records(w) ? ScanResult::kDone : ScanResult::kWriteError;
}

void report_too_large(const char* cookie_path) {
  console_printf("\nError: %s is too large to index (2 GiB or more)", cookie_path);
}

}  // namespace

void remove_unfinished_index() {
  if (writer.active) unlink(writer.temp_name);
}

bool make_index_name(const char* cookie_path, char* out, size_t capacity) {
  const char* base = last_component(cookie_path);
  const char* dot = strrchr(base, '.');
  size_t keep = dot ? static_cast<size_t>(dot - cookie_path) : strlen(cookie_path);
  size_t ext = strlen(kIndexerIndexExtension);
  if (keep + ext + 1 > capacity) return false;
  memcpy(out, cookie_path, keep);
  memcpy(out + keep, kIndexerIndexExtension, ext + 1);
  return true;
}

int16_t index_cookie_file(const char* cookie_path) {
  TextStream* s = &cookie_stream;
  if (!stream_open(s, cookie_path, StreamMode::kText)) {
    console_printf("\nError Opening %s", cookie_path);
    return -1;
  }
  char index_name[PATH_MAX];
  mode_t mode = 0;
  if (stream_size(s) > kLargestCookieFile) {
    report_too_large(cookie_path);
    stream_close(s);
    return -1;
  }
  if (!make_index_name(cookie_path, index_name, sizeof index_name)) {
    console_printf("\nError opening Index File %s", cookie_path);
    stream_close(s);
    return -1;
  }
  adopt_existing_case(index_name);
  IndexWriter* w = &writer;
  if (!index_replaceable(index_name, &mode) || !open_temp(w, index_name, mode)) {
    console_printf("\nError opening Index File %s", index_name);
    stream_close(s);
    return -1;
  }

  long records = 0;
  ScanResult result = scan(s, w, &records);
  stream_close(s);
  if (result == ScanResult::kDone) {
    int fd = w->fd;
    w->fd = -1;
    if (close(fd) != 0 || rename(w->temp_name, index_name) != 0) result = ScanResult::kWriteError;
    else w->active = 0;
  }
  switch (result) {
    case ScanResult::kDone:
      console_printf("\nProcessing %s \n %ld Cookies were indexed", cookie_path, records);
      return 0;
    case ScanResult::kReadError:
      console_printf("\nError reading %s", cookie_path);
      break;
    case ScanResult::kTooLarge:
      report_too_large(cookie_path);
      break;
    case ScanResult::kWriteError:
      console_printf("\nError writing Index File %s", index_name);
      break;
  }
  discard_temp(w);
  return -1;
}
