#include "host/draw/state_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paths/follow.h"

namespace {

constexpr size_t kKeySize = 16;
constexpr char kNewSuffix[] = ".new";

int64_t now_ms() {
  timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads up to `capacity` bytes of `fd` into out; returns the count, or -1.
ssize_t read_all(int fd, unsigned char* out, size_t capacity) {
  size_t done = 0;
  while (done < capacity) {
    const ssize_t n = read(fd, out + done, capacity - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool write_all(int fd, const unsigned char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint64_t key_half(const unsigned char* bytes) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return v;
}

// Reads the key file opened as `fd`. Returns false with `message` filled when it is no
// regular file of kKeySize bytes.
bool read_key(int fd, const char* path, HashKey* key, char* message, size_t message_size) {
  struct stat info = {};
  unsigned char bytes[kKeySize + 1];
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    snprintf(message, message_size, "state directory %.300s: %s is no regular file", path,
             kCallersKeyFile);
    return false;
  }
  // As much as the file holds, up to a byte past a key: a longer file is no key either.
  const size_t held = info.st_size < static_cast<off_t>(sizeof bytes)
                          ? static_cast<size_t>(info.st_size)
                          : sizeof bytes;
  if (read_all(fd, bytes, held) != static_cast<ssize_t>(kKeySize)) {
    snprintf(message, message_size, "state directory %.300s: %s does not hold a key of %zu bytes",
             path, kCallersKeyFile, kKeySize);
    return false;
  }
  key->k0 = key_half(bytes);
  key->k1 = key_half(bytes + 8);
  explicit_bzero(bytes, sizeof bytes);
  return true;
}

// Makes the key file: written whole under a name of this process's own, then linked to its
// name, so that a run never reads a key half written; of two runs making it at once, the one
// that links second reads the first one's.
bool make_key(int dir, const char* path, char* message, size_t message_size) {
  unsigned char bytes[kKeySize];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      snprintf(message, message_size, "state directory %.300s: no random bytes for its key",
               path);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  char temporary[64];
  snprintf(temporary, sizeof temporary, "%s.%ld", kCallersKeyFile, static_cast<long>(getpid()));
  unlinkat(dir, temporary, 0);
  const int fd =
      openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    snprintf(message, message_size, "state directory %.300s: cannot make its key: %s", path,
             strerror(errno));
    return false;
  }
  const bool written = write_all(fd, bytes, sizeof bytes);
  explicit_bzero(bytes, sizeof bytes);
  const bool closed = close(fd) == 0;
  const bool linked = written && closed &&
                      (linkat(dir, temporary, dir, kCallersKeyFile, 0) == 0 || errno == EEXIST);
  const int error = errno;
  unlinkat(dir, temporary, 0);
  if (!linked) {
    snprintf(message, message_size, "state directory %.300s: cannot make its key: %s", path,
             strerror(written && closed ? error : EIO));
    return false;
  }
  return true;
}

}  // namespace

bool state_dir_open(const char* path, StateDir* dir, char* message, size_t message_size) {
  // The directory is found by the rule of paths/follow.h; its files are opened through it,
  // never through a link.
  const int error = path_open(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0, &dir->fd);
  if (error != 0) {
    dir->fd = -1;
    snprintf(message, message_size, "state directory %.300s: %s", path, path_error_text(error));
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd =
        openat(dir->fd, kCallersKeyFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      const bool read = read_key(fd, path, &dir->key, message, message_size);
      close(fd);
      if (read) return true;
      break;
    }
    if (errno != ENOENT) {
      snprintf(message, message_size, "state directory %.300s: %s: %s", path, kCallersKeyFile,
               errno == ELOOP ? "a link, not followed" : strerror(errno));
      break;
    }
    if (attempt == 0 && !make_key(dir->fd, path, message, message_size)) break;
  }
  state_dir_close(dir);
  return false;
}

void state_dir_close(StateDir* dir) {
  if (dir->fd >= 0) close(dir->fd);
  dir->fd = -1;
  dir->key = HashKey{};
}

void deck_file_name(uint64_t caller, const char* name, char* out, size_t out_size) {
  state_file_name(caller, name, ".deck", out, out_size);
}

void state_file_name(uint64_t hash, const char* name, const char* extension, char* out,
                     size_t out_size) {
  int used = snprintf(out, out_size, "%016llx-", static_cast<unsigned long long>(hash));
  for (const char* c = name; *c != '\0' && used > 0 && static_cast<size_t>(used) < out_size;
       ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                       (b >= '0' && b <= '9') || b == '_' || b == '-';
    used += plain ? snprintf(out + used, out_size - static_cast<size_t>(used), "%c", b)
                  : snprintf(out + used, out_size - static_cast<size_t>(used), "%%%02X", b);
  }
  if (used > 0 && static_cast<size_t>(used) < out_size) {
    snprintf(out + used, out_size - static_cast<size_t>(used), "%s", extension);
  }
}

DeckLoad deck_lock_and_read(const StateDir* dir, const char* file_name, uint64_t caller,
                            const char* name, DeckLock* lock, DeckState* state, char* message,
                            size_t message_size) {
  lock->fd = -1;
  lock->writable = false;
  lock->size = 0;
  const int64_t deadline = now_ms() + kDeckLockWaitMs;
  int fd = -1;
  bool writable = true;
  struct stat named = {};  // the file locked, as its name stands for it
  // The lock is that of the file the name stands for when it is taken: a run that replaced
  // the file while this one waited leaves this one holding the lock of a file gone.
  for (;;) {
    constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = openat(dir->fd, file_name, O_RDWR | kFlags, 0600);
    writable = fd >= 0;
    // A file of another user's (root's, who tried the door) is still read, and replaced.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      fd = openat(dir->fd, file_name, O_RDONLY | kFlags, 0600);
    }
    if (fd < 0) {
      if (errno == ELOOP || errno == EISDIR) {
        snprintf(message, message_size, "%s is %s", file_name,
                 errno == ELOOP ? "a link, not followed" : "no regular file");
        return DeckLoad::kForeign;
      }
      snprintf(message, message_size, "cannot open %s: %s", file_name, strerror(errno));
      return DeckLoad::kFailed;
    }
    struct stat held = {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      snprintf(message, message_size, "%s is no regular file", file_name);
      return DeckLoad::kForeign;
    }
    int waited_ms = 1;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || now_ms() >= deadline) {
        const int error = errno;
        close(fd);
        snprintf(message, message_size, "cannot lock %s: %s", file_name,
                 error == EWOULDBLOCK ? "another run holds it" : strerror(error));
        return DeckLoad::kFailed;
      }
      const timespec pause = {0, static_cast<long>(waited_ms) * 1000000};
      nanosleep(&pause, nullptr);
      if (waited_ms < 16) waited_ms *= 2;
    }
    if (fstatat(dir->fd, file_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      break;
    }
    close(fd);
    if (now_ms() >= deadline) {
      snprintf(message, message_size, "cannot lock %s: it is replaced over and over", file_name);
      return DeckLoad::kFailed;
    }
  }

  // As much as the file held when the lock was taken (every writer holds it), up to a byte
  // past the largest deck: a longer file is torn.
  unsigned char bytes[kLargestDeckFile + 1];
  const size_t held = named.st_size < static_cast<off_t>(sizeof bytes)
                          ? static_cast<size_t>(named.st_size)
                          : sizeof bytes;
  const ssize_t length = read_all(fd, bytes, held);
  if (length < 0) {
    snprintf(message, message_size, "cannot read %s: %s", file_name, strerror(errno));
    close(fd);
    return DeckLoad::kFailed;
  }
  lock->fd = fd;
  lock->writable = writable;
  lock->size = static_cast<size_t>(length);
  if (length == 0) return DeckLoad::kNew;
  switch (deck_decode(bytes, static_cast<size_t>(length), state)) {
    case DeckRead::kGood:
      break;
    case DeckRead::kTorn:
      snprintf(message, message_size, "%s is torn", file_name);
      return DeckLoad::kTorn;
    case DeckRead::kForeign:
      snprintf(message, message_size, "%s is no deck file", file_name);
      deck_unlock(lock);
      return DeckLoad::kForeign;
  }
  if (state->caller != caller || strcmp(state->name, name) != 0) {
    snprintf(message, message_size, "%s is the deck of another caller or name", file_name);
    deck_unlock(lock);
    return DeckLoad::kForeign;
  }
  return DeckLoad::kLoaded;
}

bool deck_write(const StateDir* dir, DeckLock* lock, const char* file_name,
                const DeckState& state, char* message, size_t message_size) {
  unsigned char bytes[kLargestDeckFile];
  const size_t size = deck_encode(state, bytes, sizeof bytes);
  if (size == 0) {
    snprintf(message, message_size, "%s: the deck holds no member", file_name);
    return false;
  }
  if (lock->writable && size >= lock->size) {
    const ssize_t n = pwrite(lock->fd, bytes, size, 0);
    if (n == static_cast<ssize_t>(size)) {
      lock->size = size;
      return true;
    }
    snprintf(message, message_size, "cannot write %s: %s", file_name,
             n < 0 ? strerror(errno) : "written in part");
    return false;
  }
  char temporary[256];
  snprintf(temporary, sizeof temporary, "%s%s", file_name, kNewSuffix);
  // A file left by a run that died before its rename, or one put there by anyone else, is
  // removed rather than written through.
  unlinkat(dir->fd, temporary, 0);
  const int fd =
      openat(dir->fd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    snprintf(message, message_size, "cannot write %s: %s", temporary, strerror(errno));
    return false;
  }
  const bool written = write_all(fd, bytes, size);
  const int write_error = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    unlinkat(dir->fd, temporary, 0);
    snprintf(message, message_size, "cannot write %s: %s", temporary,
             strerror(written ? EIO : write_error));
    return false;
  }
  if (renameat(dir->fd, temporary, dir->fd, file_name) != 0) {
    const int error = errno;
    unlinkat(dir->fd, temporary, 0);
    snprintf(message, message_size, "cannot replace %s: %s", file_name, strerror(error));
    return false;
  }
  return true;
}

void deck_unlock(DeckLock* lock) {
  if (lock->fd >= 0) close(lock->fd);
  lock->fd = -1;
  lock->writable = false;
}
