#include "host/services/door_search.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/services/dos_path.h"

namespace {

// The doors folder relative to the folder of the installed doorhost, set by the build from
// the install directories ("../lib/vandrel/doors" for the usual ones).
constexpr char kDoorDirFromProgram[] = VANDREL_DOOR_DIR_FROM_BIN;
constexpr char kDoorExtension[] = ".so";

bool is_regular_file(const char* path) {
  struct stat info = {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Adds the folder of `length` bytes at `dir` to the list, cutting it short when it is full.
void note_folder(char* list, size_t list_size, const char* dir, size_t length) {
  size_t used = strlen(list);
  if (used > 0 && used + 2 < list_size) {
    memcpy(list + used, ", ", 2);
    used += 2;
  }
  if (used + 1 >= list_size) return;
  if (length > list_size - used - 1) length = list_size - used - 1;
  memcpy(list + used, dir, length);
  list[used + length] = '\0';
}

// Tries `file` in the folder of `length` bytes at `dir`; on a find, its path is in out.
bool try_folder(const char* dir, size_t length, const char* file, char* out, size_t out_size,
                bool* too_long) {
  const bool add_separator = length > 0 && dir[length - 1] != '/';
  const int n = snprintf(out, out_size, "%.*s%s%s", static_cast<int>(length), dir,
                         add_separator ? "/" : "", file);
  if (n < 0 || static_cast<size_t>(n) >= out_size) {
    *too_long = true;
    return false;
  }
  return is_regular_file(out);
}

}  // namespace

bool is_bare_door_name(const char* door) { return strchr(door, '/') == nullptr; }

bool find_door_file(const char* name, const char* search_path, const char* installed_dir,
                    char* out, size_t out_size, char* message, size_t message_size) {
  char file[kHostPathSize];
  const bool has_extension = strchr(name, '.') != nullptr;
  const int n = snprintf(file, sizeof file, "%s%s", name, has_extension ? "" : kDoorExtension);
  if (n < 0 || static_cast<size_t>(n) >= sizeof file) {
    snprintf(message, message_size, "door %s: name too long", name);
    return false;
  }
  bool too_long = false;
  char looked_in[kHostPathSize * 2] = "";
  const char* entry = search_path != nullptr ? search_path : "";
  while (*entry != '\0') {
    const char* colon = strchr(entry, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - entry) : strlen(entry);
    if (length > 0) {
      if (try_folder(entry, length, file, out, out_size, &too_long)) return true;
      note_folder(looked_in, sizeof looked_in, entry, length);
    }
    entry += colon != nullptr ? length + 1 : length;
  }
  if (installed_dir != nullptr) {
    if (try_folder(installed_dir, strlen(installed_dir), file, out, out_size, &too_long)) {
      return true;
    }
    note_folder(looked_in, sizeof looked_in, installed_dir, strlen(installed_dir));
  }
  if (out_size > 0) out[0] = '\0';
  snprintf(message, message_size,
           "door %s not found: no %s in %s (%s names more folders; a DOOR with a '/' is a "
           "path)%s",
           name, file, looked_in[0] != '\0' ? looked_in : "any folder", kDoorPathVariable,
           too_long ? "; a folder's path was too long" : "");
  return false;
}

bool program_dir(char* out, size_t out_size) {
  const ssize_t n = readlink("/proc/self/exe", out, out_size - 1);
  if (n <= 0 || static_cast<size_t>(n) == out_size - 1) return false;
  out[n] = '\0';
  char* slash = strrchr(out, '/');
  if (slash == nullptr) return false;
  *slash = '\0';
  return true;
}

bool installed_door_dir(char* out, size_t out_size) {
  char program[kHostPathSize];
  if (!program_dir(program, sizeof program)) return false;
  const int written = snprintf(out, out_size, "%s/%s", program, kDoorDirFromProgram);
  return written > 0 && static_cast<size_t>(written) < out_size;
}
