#include "host/board/host_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kLineSize = 2048;
constexpr size_t kNodeSize = 1200;
// Symbolic links followed from the log's path to the file written, as the kernel allows.
constexpr int kMostLinks = 40;
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int log_fd = -1;
char log_path[PATH_MAX];  // as given, for the message of a write that fails
bool verbose_notes = false;
bool log_failed = false;  // a write to the log failed: what it would take goes to standard error
char node[kNodeSize] = "no drop file";
// "drop file PATH: " of the node's drop file, or empty: a message that opens so (a drop file
// refused) names the file once in the log, where the node names it already.
char node_drop[kNodeSize] = "";

// One line, whatever a path in the message holds.
void flatten(char* text) {
  for (char* c = text; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
  }
}

// Returns false, errno set, when a write fails or takes nothing.
bool write_all(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void write_to_stderr(const char* text) {
  char line[kLineSize + 16];
  const int length = snprintf(line, sizeof line, "doorhost: %s\n", text);
  if (length < 0) return;
  size_t size = static_cast<size_t>(length);
  if (size >= sizeof line) {
    size = sizeof line - 1;
    line[size - 1] = '\n';
  }
  write_all(STDERR_FILENO, line, size);
}

void emit(const char* format, va_list args) {
  char text[kLineSize];
  vsnprintf(text, sizeof text, format, args);
  flatten(text);
  if (log_fd < 0) {
    write_to_stderr(text);
    return;
  }
  const time_t now = time(nullptr);
  tm local = {};
  char stamp[40] = "";
  if (localtime_r(&now, &local) != nullptr) {
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
  }
  const size_t repeated = strlen(node_drop);
  const char* said = repeated > 0 && strncmp(text, node_drop, repeated) == 0 ? text + repeated
                                                                              : text;
  char line[kLineSize + kNodeSize + 64];
  const int length = snprintf(line, sizeof line, "%s doorhost[%ld] %s: %s\n", stamp,
                              static_cast<long>(getpid()), node, said);
  if (length < 0) return;
  size_t size = static_cast<size_t>(length);
  if (size >= sizeof line) {
    size = sizeof line - 1;
    line[size - 1] = '\n';
  }
  if (write_all(log_fd, line, size)) return;
  // A full disk must not swallow what the sysop is to read: this message and every later
  // one go to standard error, as without a log.
  char failure[kLineSize];
  snprintf(failure, sizeof failure,
           "cannot write log file %.1000s: %s; its messages go to standard error", log_path,
           strerror(errno));
  flatten(failure);
  log_close();
  log_failed = true;
  write_to_stderr(failure);
  write_to_stderr(text);
}

// Length of the directory part of `path`, its last '/' included.
size_t directory_length(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? static_cast<size_t>(slash - path + 1) : 0;
}

// Where the links from the log's path lead, as vridx follows those of an index: a link made
// by another user than the one running doorhost (or root) is followed only to a file of that
// user's own or, where no file stands yet, into a directory of theirs, so that root writes
// through it only what that user could write without it.
struct LogTarget {
  char path[PATH_MAX];
  bool missing;     // no file stands there yet
  bool foreign;     // a link of another user was followed: `owner`'s
  uid_t owner;
};

bool follow_log_links(const char* given, LogTarget* target, char* message,
                      size_t message_size) {
  *target = LogTarget{};
  if (snprintf(target->path, sizeof target->path, "%s", given) >=
      static_cast<int>(sizeof target->path)) {
    snprintf(message, message_size, "cannot open log file %.300s: name too long", given);
    return false;
  }
  for (int hops = 0;; ++hops) {
    struct stat info = {};
    if (lstat(target->path, &info) != 0) {
      target->missing = errno == ENOENT;
      return true;  // the open that follows says what is wrong
    }
    if (!S_ISLNK(info.st_mode)) {
      if (target->foreign && info.st_uid != target->owner) break;
      return true;
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
      if (target->foreign && info.st_uid != target->owner) break;
      target->foreign = true;
      target->owner = info.st_uid;
    }
    char link[PATH_MAX];
    const ssize_t n = hops < kMostLinks ? readlink(target->path, link, sizeof link) : -1;
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
      snprintf(message, message_size, "cannot open log file %.300s: %s", given,
               hops < kMostLinks ? "a link cannot be read" : strerror(ELOOP));
      return false;
    }
    const size_t keep = link[0] == '/' ? 0 : directory_length(target->path);
    if (keep + static_cast<size_t>(n) >= sizeof target->path) {
      snprintf(message, message_size, "cannot open log file %.300s: name too long", given);
      return false;
    }
    memcpy(target->path + keep, link, static_cast<size_t>(n));
    target->path[keep + static_cast<size_t>(n)] = '\0';
  }
  snprintf(message, message_size,
           "log file %.300s is another user's link to what that user does not own", given);
  return false;
}

// Opens the log where `target` says it lies: the file itself (never through a link put
// there since), or, when missing, a new file in its directory, which a link of another
// user must have led into a directory of theirs. Returns the descriptor, or -1 with errno
// set (EPERM: the directory or file is not the foreign link's owner's).
int open_log_target(const LogTarget& target) {
  if (!target.missing) return open(target.path, kOpenFlags);
  const size_t length = directory_length(target.path);
  char directory[PATH_MAX];
  if (length == 0) {
    memcpy(directory, ".", 2);
  } else {
    memcpy(directory, target.path, length);
    directory[length] = '\0';
  }
  const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat info = {};
  if (target.foreign && (fstat(dir, &info) != 0 || info.st_uid != target.owner)) {
    close(dir);
    errno = EPERM;
    return -1;
  }
  // Through another user's link only a new file: one put there since was not checked.
  const int create = O_CREAT | (target.foreign ? O_EXCL : 0);
  const int fd = openat(dir, target.path + length, kOpenFlags | create, 0666);
  const int error = errno;
  close(dir);
  errno = error;
  return fd;
}

}  // namespace

bool log_open(const char* path, char* message, size_t message_size) {
  LogTarget target;
  if (!follow_log_links(path, &target, message, message_size)) return false;
  const int fd = open_log_target(target);
  struct stat info = {};
  if (fd < 0) {
    const int error = errno;
    if (error == EPERM && target.foreign) {
      snprintf(message, message_size,
               "log file %s is another user's link to what that user does not own", path);
    } else if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
      // A FIFO without a reader refuses a non-blocking open: it is no log either way.
      snprintf(message, message_size, "log file %s is not a regular file", path);
    } else if (error == ELOOP) {
      snprintf(message, message_size, "cannot open log file %s: it changed while it was opened",
               path);
    } else {
      snprintf(message, message_size, "cannot open log file %s: %s", path, strerror(error));
    }
    return false;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    snprintf(message, message_size, "log file %s is not a regular file", path);
    return false;
  }
  // The file opened is the one the links led to when it stood there: a link of another
  // user leads only to that user's own file.
  if (target.foreign && !target.missing && info.st_uid != target.owner) {
    close(fd);
    snprintf(message, message_size,
             "log file %s is another user's link to what that user does not own", path);
    return false;
  }
  log_close();
  log_fd = fd;
  log_failed = false;
  snprintf(log_path, sizeof log_path, "%s", path);
  return true;
}

void log_set_node(const char* dropfile, int socket_fd) {
  if (dropfile != nullptr && socket_fd >= 0) {
    snprintf(node, sizeof node, "drop file %.1000s, socket %d", dropfile, socket_fd);
  } else if (dropfile != nullptr) {
    snprintf(node, sizeof node, "drop file %.1000s", dropfile);
  } else if (socket_fd >= 0) {
    snprintf(node, sizeof node, "socket %d", socket_fd);
  } else {
    snprintf(node, sizeof node, "no drop file");
  }
  flatten(node);
  node_drop[0] = '\0';
  if (dropfile != nullptr) snprintf(node_drop, sizeof node_drop, "drop file %.1000s: ", dropfile);
  flatten(node_drop);
}

void log_set_verbose(bool verbose) { verbose_notes = verbose; }

void host_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(format, args);
  va_end(args);
}

void host_message_and_stderr(const char* format, ...) {
  char text[kLineSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  flatten(text);
  const bool logged = log_fd >= 0;
  host_message("%s", text);
  // A write to the log that failed has put the line on standard error already.
  if (logged && log_fd >= 0) write_to_stderr(text);
}

void host_note(const char* format, ...) {
  if (log_fd < 0 && !verbose_notes && !log_failed) return;
  va_list args;
  va_start(args, format);
  emit(format, args);
  va_end(args);
}

void log_close() {
  if (log_fd >= 0) close(log_fd);
  log_fd = -1;
}
