#include "host/board/base_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/services/dos_path.h"
#include "kit/door_kit.h"

bool make_base_dir(const char* dir, char* out, size_t out_size, char* message,
                   size_t message_size) {
  char cwd[kHostPathSize];
  if (dir == nullptr) {
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      snprintf(message, message_size, "cannot learn the working directory: %s",
               strerror(errno));
      return false;
    }
    dir = cwd;
  }
  const size_t length = strlen(dir);
  if (length == 0) {
    snprintf(message, message_size, "the base directory is empty");
    return false;
  }
  const bool add_separator = dir[length - 1] != '/';
  const size_t full = length + (add_separator ? 1 : 0);
  if (full > kLongestBaseDir || full + 1 > out_size) {
    // A path of the command line may be longer than any message: its first kHostPathSize
    // characters, so that the message's length has a bound on a 32-bit machine too.
    snprintf(message, message_size,
             "base directory %.*s is %zu characters long with its '/'; a door takes at most %u "
             "(use --base-dir with a shorter path)",
             static_cast<int>(kHostPathSize), dir, full, static_cast<unsigned>(kLongestBaseDir));
    return false;
  }
  memcpy(out, dir, length);
  if (add_separator) out[length] = '/';
  out[full] = '\0';
  return true;
}

bool check_base_dir(const char* dir, char* message, size_t message_size) {
  struct stat info = {};
  if (dir == nullptr) return true;
  if (stat(dir, &info) != 0) {
    snprintf(message, message_size, "base directory %.300s: %s", dir, strerror(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    snprintf(message, message_size, "base directory %.300s is not a directory", dir);
    return false;
  }
  return true;
}
