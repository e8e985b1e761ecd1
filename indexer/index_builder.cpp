#include "indexer/index_builder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/console.h"
#include "dos/find.h"
#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "indexer/cookie_scan.h"
#include "indexer/index_writer.h"
#include "paths/follow.h"

namespace {

TextStream cookie_stream;
IndexWriter writer;
FindData own_listing;     // the cookie file's directory, for index_cookie_file
FindData waited_listing;  // the directory read again after a wait for the cookie file's lock

enum class Failure : uint8_t { kNone, kTooLarge, kWrite, kCreate };

struct RecordSink {
  IndexWriter* writer;
  long records;
  Failure failure;
};

Failure failure_of(WriterStatus status) {
  switch (status) {
    case WriterStatus::kOk: return Failure::kNone;
    case WriterStatus::kCannotCreate: return Failure::kCreate;
    case WriterStatus::kWriteFailed: break;
  }
  return Failure::kWrite;
}

bool take_records(void* context, const int64_t* offsets, size_t count) {
  RecordSink* sink = static_cast<RecordSink*>(context);
  size_t fit = 0;  // the records before the first that lies beyond what an index can hold
  while (fit < count && offsets[fit] <= kLargestCookieFile) ++fit;
  sink->failure = failure_of(index_writer_add(sink->writer, offsets, fit));
  if (sink->failure != Failure::kNone) return false;
  sink->records += static_cast<long>(fit);
  if (fit < count) {
    sink->failure = Failure::kTooLarge;
    return false;
  }
  return true;
}

void report_too_large(const char* cookie_path) {
  console_printf("\nError: %s is too large to index (2 GiB or more)", cookie_path);
}

// Times a cookie file is opened anew because its name came to stand for another file
// while this run waited for the lock on it.
constexpr int kMostReopens = 8;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name `name` in the directory open at `directory_fd` stands for the file that
// `held` describes, looked up by the rule of paths/follow.h.
bool names_file(int directory_fd, const char* name, const struct stat& held) {
  PathPlace place;
  if (path_locate(directory_fd, name, &place) != 0) return false;
  const bool same = place.exists && same_file(place.st, held);
  path_place_close(&place);
  return same;
}

// Opens the cookie file `name` of the directory open at `directory_fd` and takes its lock,
// which every run of vridx holds from before its scan until its index is replaced, so that of
// two runs on one file the later one's index stands. *waited tells that another run held it
// first. False when it cannot be opened.
bool open_locked(TextStream* s, int directory_fd, const char* name, struct stat* held,
                 bool* waited) {
  *waited = false;
  for (int opens = 0;; ++opens) {
    if (!stream_open_at(s, directory_fd, name, StreamMode::kText)) return false;
    if (flock(s->fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      *waited = true;
      while (flock(s->fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    if (fstat(s->fd, held) != 0) return false;
    if (opens == kMostReopens || names_file(directory_fd, name, *held)) return true;
    stream_close(s);  // replaced meanwhile: the lock belongs on the file now there
  }
}

// True when the cookie file is no longer what `before` saw: its name stands for another
// file, or its size or modification time differ.
bool changed_since(const TextStream* s, int directory_fd, const char* name,
                   const struct stat& before) {
  struct stat after;
  return fstat(s->fd, &after) != 0 || after.st_size != before.st_size ||
         after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
         !names_file(directory_fd, name, before);
}

// What a cookie file without a cookie holds instead, read line by line from its start.
struct NoCookies {
  bool separator;  // a line reads "**"
  bool percent;    // a line reads "%", as between the entries of a fortune file
};

NoCookies look_for_separators(TextStream* s) {
  NoCookies found{false, false};
  char mark[kByteOrderMarkSize];  // a UTF-8 byte order mark is no part of the first line
  if (!stream_seek(s, 0, 0)) return found;
  if (!has_byte_order_mark(mark, stream_read_block(s, mark, 1, sizeof mark))) {
    if (!stream_seek(s, 0, 0)) return found;
  }
  char line[90];
  size_t n = 0;
  bool at_line_start = true;
  while (stream_read_line(s, line, sizeof line, &n)) {
    if (at_line_start) {
      found.separator = found.separator || is_separator_line(line, n);
      found.percent = found.percent || (n == 2 && memcmp(line, "%\n", 2) == 0) ||
                      (n == 1 && line[0] == '%' && stream_at_end(s));
    }
    at_line_start = line[n - 1] == '\n';
    if (stream_at_end(s) || (found.separator && found.percent)) break;
  }
  return found;
}

// Names the other entries of one name in another case than `path`'s, whose name without its
// directory begins at `directory_length`: `message` takes `path`, then the other's path.
struct Twins {
  const char* path;
  size_t directory_length;
  const char* message;
};

bool report_twin(void* context, const char* name) {
  const Twins* twins = static_cast<const Twins*>(context);
  if (strcmp(name, twins->path + twins->directory_length) != 0) {
    console_printf(twins->message, twins->path, static_cast<int>(twins->directory_length),
                   twins->path, name);
  }
  return true;
}

// The warnings after a file's summary: what the door cannot show, or will not find.
void warn(TextStream* s, const char* cookie_path, IndexWriter* w, long records) {
  size_t directory_length = dos_directory_length(cookie_path);
  const char* found = cookie_path + directory_length;
  const char* dot = strrchr(found, '.');
  size_t base_length = dot ? static_cast<size_t>(dot - found) : strlen(found);
  if (base_length > kLongestName) {
    console_printf("\nthe door names cookie files by at most 8 characters: %.*s cannot be shown",
                   static_cast<int>(base_length), found);
  }
  if (records == 0) {
    NoCookies no_cookies = look_for_separators(s);
    if (!no_cookies.separator) {
      console_printf("\nno line holds exactly **");
    } else {
      console_printf("\nno text follows a line of exactly **");
    }
    if (no_cookies.percent) {
      console_printf("\nlines of a single %% separate fortunes: docs/cookies.md tells how to "
                     "turn a fortune file into a cookie file");
    }
  }
  // The door opens one of the cookie files of its name in any case, and all get one index;
  // it reads the index chosen, not the others of its name.
  Twins cookies{cookie_path, directory_length,
                "\n%s and %.*s%s differ only in case: the door shows one of them, and they "
                "share one index: rename one"};
  find_each_without_case(w->listing, found, report_twin, &cookies);
  Twins indexes{w->index_name, directory_length,
                "\nthe door reads %s, not %.*s%s: that index is left as it was"};
  find_each_without_case(w->listing, w->lookup_name, report_twin, &indexes);
}

}  // namespace

void remove_unfinished_index() { index_writer_remove_temp(&writer); }

int lock_cookie_directory(const char* directory) {
  int fd = -1;
  if (path_open(AT_FDCWD, directory[0] == '\0' ? "." : directory, O_RDONLY | O_DIRECTORY, 0,
                &fd) != 0) {
    return -1;
  }
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  return fd;
}

int16_t index_cookie_file(const char* cookie_path) {
  char directory[PATH_MAX];
  const size_t directory_length = dos_directory_length(cookie_path);
  int locked = -1;
  if (directory_length < sizeof directory) {
    memcpy(directory, cookie_path, directory_length);
    directory[directory_length] = '\0';
    locked = lock_cookie_directory(directory);
  }
  if (locked < 0 || !find_read_directory(locked, &own_listing)) {
    console_printf("\nError Opening %s", cookie_path);
    if (locked >= 0) close(locked);
    return -1;
  }
  const int16_t result = index_listed_cookie_file(cookie_path, &own_listing);
  find_close(&own_listing);
  close(locked);
  return result;
}

int16_t index_listed_cookie_file(const char* cookie_path, FindData* listing) {
  TextStream* s = &cookie_stream;
  const char* name = cookie_path + dos_directory_length(cookie_path);
  const int directory_fd = find_directory_fd(listing);
  struct stat before;
  bool waited = false;
  if (!open_locked(s, directory_fd, name, &before, &waited)) {
    console_printf("\nError Opening %s", cookie_path);
    stream_close(s);
    return -1;
  }
  if (before.st_size > kLargestCookieFile) {
    report_too_large(cookie_path);
    stream_close(s);
    return -1;
  }
  // A run that waited for the lock finds the directory as the run before it left it.
  FindData* read_again = nullptr;
  if (waited) {
    read_again = listing == &own_listing ? &waited_listing : &own_listing;
    find_read_directory(directory_fd, read_again);  // unreadable: no other case is found
    listing = read_again;
  }
  IndexWriter* w = &writer;
  RecordSink sink{w, 0, Failure::kNone};
  ScanStatus scan = ScanStatus::kStopped;
  bool changed = false;
  if (index_writer_begin(w, directory_fd, cookie_path, listing) != WriterStatus::kOk) {
    sink.failure = Failure::kCreate;
  } else {
    scan = scan_cookies(s, take_records, &sink);
    changed = scan == ScanStatus::kDone && changed_since(s, directory_fd, name, before);
    if (scan == ScanStatus::kDone && !changed) {
      sink.failure = failure_of(index_writer_commit(w, before.st_mtim));
    }
  }
  int16_t result = -1;
  if (changed) {
    console_printf("\nError reading %s: the file changed while it was read", cookie_path);
  } else if (scan == ScanStatus::kDone && sink.failure == Failure::kNone) {
    console_printf("\nProcessing %s \n %ld Cookies were indexed", cookie_path, sink.records);
    warn(s, cookie_path, w, sink.records);
    result = 0;
  } else if (scan == ScanStatus::kReadError) {
    console_printf("\nError reading %s", cookie_path);
  } else if (sink.failure == Failure::kTooLarge) {
    report_too_large(cookie_path);
  } else if (sink.failure == Failure::kCreate) {
    console_printf("\nError opening Index File %s", w->index_name);
  } else {
    console_printf("\nError writing Index File %s", w->index_name);
  }
  if (result != 0) index_writer_abort(w);
  if (read_again != nullptr) find_close(read_again);
  stream_close(s);  // and with it the lock
  return result;
}
