#include "indexer/index_writer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/name_case.h"
#include "paths/follow.h"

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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The part of a temporary name before its six random characters: "." and the name of the
// file replaced and ".", the name cut and marked with a hash of it where the whole would
// not fit the directory's limit for a name.
bool temp_prefix(const IndexWriter* w, char* out, size_t capacity) {
  const char* base = w->target_base;
  size_t base_length = strlen(base);
  long asked = fpathconf(w->directory_fd, _PC_NAME_MAX);
  const size_t limit = asked > 0 && asked < NAME_MAX ? static_cast<size_t>(asked) : NAME_MAX;
  const size_t room = limit - 8;  // "." before the name, "." and six characters after it
  int n;
  if (base_length <= room) {
    n = snprintf(out, capacity, ".%s.", base);
  } else {
    if (room < 12) return false;
    uint32_t hash = 2166136261u;  // FNV-1a of the whole name
    for (const char* p = base; *p != '\0'; ++p) {
      hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    }
    n = snprintf(out, capacity, ".%.*s~%08x.", static_cast<int>(room - 9), base, hash);
  }
  return n > 0 && static_cast<size_t>(n) < capacity;
}

struct StaleTemps {
  const char* prefix;  // the temporary name's part before the random one
  int directory_fd;
};

// Removes `name` when it is a temporary file of the index being replaced whose writer is
// gone: a living writer holds the file's lock.
bool remove_if_stale(void* context, const char* name) {
  const StaleTemps* stale = static_cast<const StaleTemps*>(context);
  size_t own_length = strlen(stale->prefix);
  if (strlen(name) != own_length + 6 || memcmp(name, stale->prefix, own_length) != 0) return true;
  for (const char* p = name + own_length; *p != '\0'; ++p) {
    if (!isalnum(static_cast<unsigned char>(*p))) return true;  // not one of ours
  }
  int fd = openat(stale->directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat held, now;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(stale->directory_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(held, now)) {
    unlinkat(stale->directory_fd, name, 0);
  }
  close(fd);
  return true;
}

// Removes what runs that died left beside the file replaced.
void remove_stale_temps(IndexWriter* w, const char* prefix, bool linked) {
  StaleTemps stale{prefix, w->directory_fd};
  if (!linked) {  // the listing's own directory
    find_each_temporary(w->listing, remove_if_stale, &stale);
    return;
  }
  int fd = openat(w->directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) remove_if_stale(&stale, entry->d_name);
  closedir(dir);
}

// Six letters and digits for a temporary name, from the kernel's random source, or else
// from the clock and the process.
void random_part(char out[7]) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t mix = 0;
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    mix = (mix ^ static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32)) *
              6364136223846793005ull + 1442695040888963407ull;
    for (size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>(mix >> (8 * i + 8));
    }
  }
  for (size_t i = 0; i < sizeof bytes; ++i) out[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
  out[6] = '\0';
}

// Tries for a free name this many times before it gives up.
constexpr int kMostTempNames = 100;

// Creates the temporary file, under the name that index_writer_begin laid out and a
// random part, in the directory of the file replaced, and takes its lock.
WriterStatus create_temp(IndexWriter* w) {
  const size_t prefix_length = strlen(w->temp_base);
  if (prefix_length == 0) return WriterStatus::kCannotCreate;  // it did not fit
  // A signal between the creation and `active` would leave the file behind: hold the
  // terminating signals until the handler can see it is ours to remove.
  sigset_t terminating, before;
  terminating_signals(&terminating);
  sigprocmask(SIG_BLOCK, &terminating, &before);
  for (int tries = 0; tries < kMostTempNames && w->fd < 0; ++tries) {
    random_part(w->temp_base + prefix_length);
    w->fd = openat(w->directory_fd, w->temp_base,
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (w->fd < 0 && errno != EEXIST) break;
  }
  if (w->fd >= 0) w->active = 1;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (w->fd < 0) return WriterStatus::kCannotCreate;
  // On a file system without locks this fails, and so does every other run's lock before
  // a removal: the file is never taken for one whose writer is gone.
  flock(w->fd, LOCK_EX | LOCK_NB);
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

// The name the door opens for the cookie file at `cookie_path`, "<name>.IDX", in `out`.
bool lookup_name_of(const char* cookie_path, char* out, size_t capacity) {
  return dos_with_extension(cookie_path + dos_directory_length(cookie_path), kIndexExtension,
                            out, capacity);
}

bool earlier(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Closes what the writer holds open.
void release(IndexWriter* w) {
  if (w->old_fd >= 0) close(w->old_fd);
  w->old_fd = -1;
  if (w->fd >= 0) close(w->fd);
  w->fd = -1;
  if (w->directory_fd >= 0) close(w->directory_fd);
  w->directory_fd = -1;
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

WriterStatus index_writer_begin(IndexWriter* w, int directory_fd, const char* cookie_path,
                                FindData* listing) {
  w->active = 0;
  w->old_fd = w->fd = w->directory_fd = -1;
  w->matched = 0;
  w->pending = 0;
  w->listing = listing;
  w->created = false;
  w->keep_owner = false;
  memcpy(w->index_name, "?", 2);  // no name of an earlier file stays behind for messages
  w->target_base[0] = '\0';
  w->temp_base[0] = '\0';
  w->lookup_name[0] = '\0';

  size_t directory_length = dos_directory_length(cookie_path);
  if (!lookup_name_of(cookie_path, w->lookup_name, sizeof w->lookup_name)) {
    return WriterStatus::kCannotCreate;
  }
  NameChoice c;
  name_choice_start(&c, w->lookup_name);
  find_each_without_case(listing, w->lookup_name, offer_entry, &c);
  w->created = !c.found;
  if (!c.found) {  // no longer than lookup_name
    dos_with_extension(cookie_path + directory_length, kIndexerIndexExtension, c.chosen,
                       sizeof c.chosen);
  }
  const int named = snprintf(w->index_name, sizeof w->index_name, "%.*s%s",
                             static_cast<int>(directory_length), cookie_path, c.chosen);
  if (named < 0 || static_cast<size_t>(named) >= sizeof w->index_name) {
    return WriterStatus::kCannotCreate;
  }
  // The file replaced, where the index's links lead by the rule of paths/follow.h: a link of
  // another user only to what that user owns, or into a directory of theirs.
  PathPlace place;
  if (path_locate(directory_fd, c.chosen, &place) != 0) return WriterStatus::kCannotCreate;
  memcpy(w->target_base, place.name, strlen(place.name) + 1);
  const bool exists = place.exists;
  const struct stat st = place.st;
  const bool linked = place.linked;
  // Synced after the rename: the directory opened for reading through the place's own, or
  // else, where it may be searched but not read, that one for the lookups alone.
  w->directory_fd = openat(place.directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  w->directory_syncable = w->directory_fd >= 0;
  if (w->directory_fd < 0) {
    w->directory_fd = place.directory_fd;
    place.directory_fd = -1;
  }
  path_place_close(&place);
  if (exists && (S_ISDIR(st.st_mode) || strcmp(w->target_base, ".") == 0)) {
    return WriterStatus::kCannotCreate;
  }
  char prefix[NAME_MAX + 1];
  if (!temp_prefix(w, prefix, sizeof prefix)) return WriterStatus::kCannotCreate;
  remove_stale_temps(w, prefix, linked);
  memcpy(w->temp_base, prefix, strlen(prefix) + 1);  // its random part made when it is created

  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    w->mode = 0666 & ~mask;
    return create_temp(w);
  }
  // A regular file the user may write, as opening it for writing would require.
  bool writable = S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) &&
                  (st.st_uid == geteuid() ||
                   faccessat(w->directory_fd, w->target_base, W_OK, 0) == 0);
  if (!writable) return WriterStatus::kCannotCreate;
  w->mode = st.st_mode & 0777;
  w->keep_owner = geteuid() == 0;
  w->uid = st.st_uid;
  w->gid = st.st_gid;
  w->old_fd = openat(w->directory_fd, w->target_base,
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (w->old_fd < 0) return create_temp(w);  // write-only: every record is written
  struct stat opened;
  return fstat(w->old_fd, &opened) == 0 && same_file(opened, st) ? WriterStatus::kOk
                                                                  : WriterStatus::kCannotCreate;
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

WriterStatus index_writer_commit(IndexWriter* w, const struct timespec& cookie_changed) {
  WriterStatus status = flush_records(w);
  if (status != WriterStatus::kOk) return status;
  if (w->old_fd >= 0) {
    struct stat st;
    if (fstat(w->old_fd, &st) == 0 && st.st_size == w->matched &&
        !earlier(st.st_mtim, cookie_changed)) {
      release(w);  // the old index already holds exactly these records
      return WriterStatus::kOk;
    }
    status = start_writing(w);
    if (status != WriterStatus::kOk) return status;
  }
  // The records reach the disk before the name does, and the name before the summary says
  // the index was written. The temporary file stays open, and so locked, until it is
  // renamed; its sync has reported any failure to write it.
  if (fsync(w->fd) != 0 ||
      renameat(w->directory_fd, w->temp_base, w->directory_fd, w->target_base) != 0) {
    return WriterStatus::kWriteFailed;
  }
  w->active = 0;
  bool synced = true;
  if (w->directory_syncable) {
    synced = fsync(w->directory_fd) == 0 || errno == EINVAL;  // EINVAL: no such sync there
  }
  release(w);
  if (w->created) find_add_name(w->listing, w->index_name + dos_directory_length(w->index_name));
  return synced ? WriterStatus::kOk : WriterStatus::kWriteFailed;
}

void index_writer_abort(IndexWriter* w) {
  if (w->active) unlinkat(w->directory_fd, w->temp_base, 0);
  w->active = 0;
  release(w);
}

void index_writer_remove_temp(IndexWriter* w) {
  if (w->active) unlinkat(w->directory_fd, w->temp_base, 0);
}
