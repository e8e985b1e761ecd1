#include "indexer/index_writer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/name_case.h"

namespace {

// Symbolic links followed from the index to the file replaced, as the kernel allows.
constexpr int kMostLinks = 40;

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

// Writes `a` followed by the first `b_length` bytes of `b` into `out`; false if too long.
bool join(char* out, size_t capacity, const char* a, size_t a_length, const char* b,
          size_t b_length) {
  if (a_length + b_length + 1 > capacity) return false;
  memmove(out + a_length, b, b_length);  // b may lie in out itself
  memmove(out, a, a_length);
  out[a_length + b_length] = '\0';
  return true;
}

// Length of the directory part of a Linux path, its last '/' included.
size_t linux_directory_length(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path + 1) : 0;
}

// The directory part of the Linux path `path` in `out` (PATH_MAX bytes), or "." for a bare
// name; null when it does not fit.
const char* directory_of(const char* path, char* out) {
  size_t length = linux_directory_length(path);
  if (length == 0) return ".";
  return join(out, PATH_MAX, path, length, "", 0) ? out : nullptr;
}

// True when `owner` owns the directory that `target` would be made in.
bool owns_directory_of(uid_t owner, const char* target) {
  struct stat st;
  char directory[PATH_MAX];
  const char* in = directory_of(target, directory);
  return in != nullptr && stat(in, &st) == 0 && st.st_uid == owner;
}

// Follows the links from w->index_name into w->target_name, and leaves in *target the
// status of the file there and in *missing 0, or the errno of its lookup when none can be
// examined. False when the links loop, lead too far, a link cannot be read, or a link made
// by another user than the one running vridx (or root) leads to what that user does not
// own: to a file of theirs, or where no file stands yet, into a directory of theirs. A link
// of another user so gets vridx (run by root, say) to replace only what that user could
// replace without it.
bool follow_links(IndexWriter* w, struct stat* target, int* missing) {
  memcpy(w->target_name, w->index_name, strlen(w->index_name) + 1);
  bool foreign = false;  // a link of another user was followed: `foreign_owner`'s
  uid_t foreign_owner = 0;
  for (int hops = 0;; ++hops) {
    struct stat& st = *target;
    *missing = lstat(w->target_name, &st) == 0 ? 0 : errno;
    if (*missing != 0) return !foreign || owns_directory_of(foreign_owner, w->target_name);
    if (!S_ISLNK(st.st_mode)) return !foreign || st.st_uid == foreign_owner;
    if (st.st_uid != geteuid() && st.st_uid != 0) {
      if (foreign && st.st_uid != foreign_owner) return false;
      foreign = true;
      foreign_owner = st.st_uid;
    }
    char link[PATH_MAX];
    if (hops == kMostLinks) return false;
    ssize_t n = readlink(w->target_name, link, sizeof link);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return false;
    size_t keep = link[0] == '/' ? 0 : linux_directory_length(w->target_name);
    if (!join(w->target_name, sizeof w->target_name, w->target_name, keep, link,
              static_cast<size_t>(n))) {
      return false;
    }
  }
}

// The part of a temporary name before its six random characters: "." and the name of the
// file replaced and ".", the name cut and marked with a hash of it where the whole would
// not fit the directory's limit for a name.
bool temp_prefix(const IndexWriter* w, char* out, size_t capacity) {
  size_t directory_length = linux_directory_length(w->target_name);
  const char* base = w->target_name + directory_length;
  size_t base_length = strlen(base);
  char directory[PATH_MAX];
  const char* in = directory_of(w->target_name, directory);
  if (in == nullptr) return false;
  long asked = pathconf(in, _PC_NAME_MAX);
  const size_t limit = asked > 0 && asked < NAME_MAX ? static_cast<size_t>(asked) : NAME_MAX;
  const size_t room = limit - 8;  // "." before the name, "." and six characters after it
  int n;
  if (base_length <= room) {
    n = snprintf(out, capacity, "%.*s.%s.", static_cast<int>(directory_length), w->target_name,
                 base);
  } else {
    if (room < 12) return false;
    uint32_t hash = 2166136261u;  // FNV-1a of the whole name
    for (const char* p = base; *p != '\0'; ++p) {
      hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    }
    n = snprintf(out, capacity, "%.*s.%.*s~%08x.", static_cast<int>(directory_length),
                 w->target_name, static_cast<int>(room - 9), base, hash);
  }
  return n > 0 && static_cast<size_t>(n) < capacity;
}

struct StaleTemps {
  const char* prefix;   // the temporary name's directory and its part before the random one
  size_t directory_length;
};

// Removes `name` when it is a temporary file of the index being replaced.
bool remove_if_stale(void* context, const char* name) {
  const StaleTemps* stale = static_cast<const StaleTemps*>(context);
  const char* own = stale->prefix + stale->directory_length;
  size_t own_length = strlen(own);
  if (strlen(name) != own_length + 6 || memcmp(name, own, own_length) != 0) return true;
  for (const char* p = name + own_length; *p != '\0'; ++p) {
    if (!isalnum(static_cast<unsigned char>(*p))) return true;  // not one of mkstemp's
  }
  char path[PATH_MAX];
  if (join(path, sizeof path, stale->prefix, stale->directory_length, name, strlen(name))) {
    unlink(path);
  }
  return true;
}

// Removes what runs that died left beside the file replaced: the caller holds the cookie
// file's lock, so no living run is writing this index.
void remove_stale_temps(IndexWriter* w, const char* prefix) {
  StaleTemps stale{prefix, linux_directory_length(prefix)};
  if (strcmp(w->target_name, w->index_name) == 0) {
    find_each_temporary(w->listing, remove_if_stale, &stale);
    return;
  }
  char directory[PATH_MAX];
  const char* in = directory_of(prefix, directory);
  DIR* dir = in ? opendir(in) : nullptr;
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) remove_if_stale(&stale, entry->d_name);
  closedir(dir);
}

// Creates the temporary file from the name that index_writer_begin laid out.
WriterStatus create_temp(IndexWriter* w) {
  if (w->temp_name[0] == '\0') return WriterStatus::kCannotCreate;  // it did not fit
  // A signal between the creation and `active` would leave the file behind: hold the
  // terminating signals until the handler can see it is ours to remove.
  sigset_t terminating, before;
  terminating_signals(&terminating);
  sigprocmask(SIG_BLOCK, &terminating, &before);
  w->fd = mkostemp(w->temp_name, O_CLOEXEC);
  if (w->fd >= 0) w->active = 1;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (w->fd < 0) return WriterStatus::kCannotCreate;
  if ((w->keep_owner && fchown(w->fd, w->uid, w->gid) != 0) || fchmod(w->fd, w->mode) != 0) {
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
    if (static_cast<int64_t>(chunk) > w->matched - copied) {
      chunk = static_cast<size_t>(w->matched - copied);
    }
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

// Offers one entry equal to the wanted name, in directory order.
bool offer_entry(void* context, const char* name) {
  NameChoice* c = static_cast<NameChoice*>(context);
  name_choice_offer(c, name);
  return !c->exact;
}

}  // namespace

void terminating_signals(sigset_t* set) {
  sigemptyset(set);
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                         SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                         SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
                         SIGSTKFLT,
#endif
#ifdef SIGPWR
                         SIGPWR,
#endif
  };
  for (int signal_number : signals) sigaddset(set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(set, signal_number);
  }
}

WriterStatus index_writer_begin(IndexWriter* w, const char* cookie_path, FindData* listing) {
  w->active = 0;
  w->old_fd = w->fd = -1;
  w->matched = 0;
  w->pending = 0;
  w->listing = listing;
  w->created = false;
  w->keep_owner = false;
  memcpy(w->index_name, "?", 2);  // no name of an earlier file stays behind for messages
  memcpy(w->target_name, "?", 2);
  w->lookup_name[0] = '\0';

  size_t directory_length = dos_directory_length(cookie_path);
  const char* found = cookie_path + directory_length;
  if (!dos_with_extension(found, kIndexExtension, w->lookup_name, sizeof w->lookup_name)) {
    return WriterStatus::kCannotCreate;
  }
  NameChoice c;
  name_choice_start(&c, w->lookup_name);
  find_each_without_case(listing, w->lookup_name, offer_entry, &c);
  w->created = !c.found;
  if (!c.found) {  // no longer than lookup_name
    dos_with_extension(found, kIndexerIndexExtension, c.chosen, sizeof c.chosen);
  }
  struct stat st;
  int missing = 0;
  if (!join(w->index_name, sizeof w->index_name, cookie_path, directory_length, c.chosen,
            strlen(c.chosen)) ||
      !follow_links(w, &st, &missing)) {
    return WriterStatus::kCannotCreate;
  }
  char prefix[PATH_MAX];
  if (!temp_prefix(w, prefix, sizeof prefix)) return WriterStatus::kCannotCreate;
  remove_stale_temps(w, prefix);
  // The temporary file's name, its random part made when it is created.
  if (!join(w->temp_name, sizeof w->temp_name, prefix, strlen(prefix), "XXXXXX", 6)) {
    w->temp_name[0] = '\0';
  }

  if (missing != 0) {
    if (missing != ENOENT) return WriterStatus::kCannotCreate;  // something that cannot be examined
    mode_t mask = umask(0);
    umask(mask);
    w->mode = 0666 & ~mask;
    return create_temp(w);
  }
  // A regular file the user may write, as opening it for writing would require.
  bool writable = S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) &&
                  (st.st_uid == geteuid() || access(w->target_name, W_OK) == 0);
  if (!writable) return WriterStatus::kCannotCreate;
  w->mode = st.st_mode & 0777;
  w->keep_owner = geteuid() == 0;
  w->uid = st.st_uid;
  w->gid = st.st_gid;
  w->old_fd = open(w->target_name, O_RDONLY | O_CLOEXEC);
  return w->old_fd >= 0 ? WriterStatus::kOk : create_temp(w);
}

WriterStatus index_writer_add(IndexWriter* w, const int64_t* offsets, size_t count) {
  while (count > 0) {
    size_t n = kRecordBatch - w->pending;
    if (n > count) n = count;
    unsigned char* record = w->records + w->pending * kRecordSize;
    for (size_t k = 0; k < n; ++k, record += kRecordSize) {
      encode_cookie_offset(static_cast<CookieOffset>(offsets[k]), record);
    }
    w->pending += n;
    offsets += n;
    count -= n;
    if (w->pending == kRecordBatch) {
      WriterStatus status = flush_records(w);
      if (status != WriterStatus::kOk) return status;
    }
  }
  return WriterStatus::kOk;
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
  // The records reach the disk before the name does, and the name before the summary says
  // the index was written. A directory that may be searched but not read cannot be opened
  // for its sync; its index is still replaced.
  char directory[PATH_MAX];
  const char* in = directory_of(w->target_name, directory);
  int directory_fd = in ? open(in, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  int fd = w->fd;
  w->fd = -1;
  bool written = fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || rename(w->temp_name, w->target_name) != 0) {
    if (directory_fd >= 0) close(directory_fd);
    return WriterStatus::kWriteFailed;
  }
  w->active = 0;
  bool synced = true;
  if (directory_fd >= 0) {
    synced = fsync(directory_fd) == 0 || errno == EINVAL;  // EINVAL: no such sync there
    close(directory_fd);
  }
  if (w->created) find_add_name(w->listing, w->index_name + dos_directory_length(w->index_name));
  return synced ? WriterStatus::kOk : WriterStatus::kWriteFailed;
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
