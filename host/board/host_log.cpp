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

#include "formats/outside_text.h"
#include "paths/follow.h"

namespace {

constexpr size_t kLineSize = 2048;
// A message as it is shown: each byte of outside text may take four.
constexpr size_t kShownSize = kLineSize * kEscapedByteMax;
constexpr size_t kNodeSize = 1200 * kEscapedByteMax;

int log_fd = -1;
char log_path[PATH_MAX];  // as given, for the message of a write that fails
bool verbose_notes = false;
bool log_failed = false;  // a write to the log failed: what it would take goes to standard error
char node[kNodeSize] = "no drop file";
// "drop file PATH: " of the node's drop file, or empty: a message that opens so (a drop file
// refused) names the file once in the log, where the node names it already.
char node_drop[kNodeSize] = "";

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

// "doorhost: " and `text`, already shown by the rule, as one line on standard error.
void write_to_stderr(const char* text) {
  char line[kShownSize + 16];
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
  char raw[kLineSize];
  vsnprintf(raw, sizeof raw, format, args);
  // One line, whatever a name or value in the message holds.
  char text[kShownSize];
  escape_outside_string(raw, text, sizeof text);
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
  char line[kShownSize + kNodeSize + 64];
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
  char failed[kLineSize];
  snprintf(failed, sizeof failed,
           "cannot write log file %.1000s: %s; its messages go to standard error", log_path,
           strerror(errno));
  char failure[kShownSize];
  escape_outside_string(failed, failure, sizeof failure);
  log_close();
  log_failed = true;
  write_to_stderr(failure);
  write_to_stderr(text);
}

}  // namespace

bool log_open(const char* path, char* message, size_t message_size) {
  int fd = -1;
  // Non-blocking, so that a FIFO without a reader is refused (ENXIO) instead of waited on.
  const int error = path_open(AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0666,
                              &fd);
  struct stat info = {};
  if (error == kLinkRefused) {
    snprintf(message, message_size,
             "log file %s is another user's link to what that user does not own", path);
    return false;
  }
  if (error == ENXIO || error == EISDIR ||
      (error == 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)))) {
    if (fd >= 0) close(fd);
    snprintf(message, message_size, "log file %s is not a regular file", path);
    return false;
  }
  if (error != 0) {
    snprintf(message, message_size, "cannot open log file %s: %s", path, strerror(error));
    return false;
  }
  log_close();
  log_fd = fd;
  log_failed = false;
  snprintf(log_path, sizeof log_path, "%s", path);
  return true;
}

void log_set_node(const char* dropfile, int socket_fd) {
  char raw[kNodeSize];
  if (dropfile != nullptr && socket_fd >= 0) {
    snprintf(raw, sizeof raw, "drop file %.1000s, socket %d", dropfile, socket_fd);
  } else if (dropfile != nullptr) {
    snprintf(raw, sizeof raw, "drop file %.1000s", dropfile);
  } else if (socket_fd >= 0) {
    snprintf(raw, sizeof raw, "socket %d", socket_fd);
  } else {
    snprintf(raw, sizeof raw, "no drop file");
  }
  escape_outside_string(raw, node, sizeof node);
  node_drop[0] = '\0';
  if (dropfile != nullptr) {
    snprintf(raw, sizeof raw, "drop file %.1000s: ", dropfile);
    escape_outside_string(raw, node_drop, sizeof node_drop);
  }
}

void message_to_stderr(const char* message, const char* then) {
  char shown[kShownSize];
  escape_outside_string(message, shown, sizeof shown);
  write_to_stderr(shown);
  if (then != nullptr) write_all(STDERR_FILENO, then, strlen(then));
}

void log_set_verbose(bool verbose) { verbose_notes = verbose; }

bool log_verbose() { return verbose_notes; }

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
  const bool logged = log_fd >= 0;
  host_message("%s", text);
  // A write to the log that failed has put the line on standard error already.
  if (logged && log_fd >= 0) message_to_stderr(text);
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
