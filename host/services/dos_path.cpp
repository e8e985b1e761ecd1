#include "host/services/dos_path.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/name_case.h"
#include "paths/follow.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Appends `length` bytes of `text` to the path of `used` bytes in out.
bool append(char* out, size_t out_size, size_t* used, const char* text, size_t length) {
  if (*used + length + 1 > out_size) return false;
  memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

// Puts in the place of the name at `name` the entry of the directory open at `dir` that the
// DOS lookup rule (the index's rule for an index's name) takes for it; leaves it as it is
// when none matches or the directory cannot be read. The directory is read through a new
// open of "." from `dir`.
void choose_entry(int dir, char* name) {
  const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  NameChoice choice;
  name_choice_start(&choice, name);
  while (!choice.exact) {
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    name_choice_offer(&choice, entry->d_name);
  }
  closedir(listing);
  if (choice.found) memcpy(name, choice.chosen, strlen(choice.chosen));  // the same length
}

// Opens the directory `name` of `*dir` by the rule (for lookups: it need not be readable), the
// DOS lookup rule choosing its name in `out` when it is not spelled so; moves *dir there.
// Returns 0, or the failure (the directory missing: ENOENT).
int enter(int* dir, char* name) {
  int next = -1;
  int error = path_open(*dir, name, O_PATH | O_DIRECTORY, 0, &next);
  if (error == ENOENT) {
    choose_entry(*dir, name);
    error = path_open(*dir, name, O_PATH | O_DIRECTORY, 0, &next);
  }
  if (error != 0) return error;
  close(*dir);
  *dir = next;
  return 0;
}

// Where walk leaves *last when the path ends in a separator, or names no component at all:
// the path names the directory walked to.
constexpr size_t kNoLast = static_cast<size_t>(-1);

// Walks `dos_path` by the rule of paths/follow.h, writing the Linux path found into out: each
// directory opened from the one before it and its names looked up through that descriptor.
// Leaves in *dir the directory of the last component (or -1 when one on the way was missing
// or refused, *error then saying why) and in *last where that component starts in out. The
// last component is chosen by the DOS lookup rule too, and always by the index's rule for an
// index's name. Returns false when the result does not fit (out then holds an empty string).
bool walk(const char* dos_path, char* out, size_t out_size, int* dir, size_t* last,
          int* error) {
  *dir = -1;
  *last = kNoLast;
  *error = 0;
  if (out_size == 0) return false;
  size_t used = 0;
  out[0] = '\0';
  const char* p = dos_path;
  bool fits = !is_separator(*p) || append(out, out_size, &used, "/", 1);
  *dir = open(is_separator(*p) ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (*dir < 0) *error = errno;
  while (fits && *p != '\0') {
    while (is_separator(*p)) ++p;
    if (*p == '\0') break;
    const char* end = p;
    while (*end != '\0' && !is_separator(*end)) ++end;
    const size_t start = used + (used > 0 && out[used - 1] != '/' ? 1 : 0);
    fits = (start == used || append(out, out_size, &used, "/", 1)) &&
           append(out, out_size, &used, p, static_cast<size_t>(end - p));
    p = end;
    if (!fits || *dir < 0) continue;  // below a missing directory nothing is looked up
    char* name = out + start;
    if (*end == '\0') {
      *last = start;
      struct stat info;
      if (dos_is_index_name(name) || fstatat(*dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        choose_entry(*dir, name);
      }
      continue;
    }
    *error = enter(dir, name);
    if (*error != 0) {
      close(*dir);
      *dir = -1;
    }
  }
  // A path ending in a separator names a directory; keep that for the open to refuse.
  const size_t length = strlen(dos_path);
  if (fits && length > 0 && is_separator(dos_path[length - 1]) && used > 0 &&
      out[used - 1] != '/') {
    fits = append(out, out_size, &used, "/", 1);
  }
  if (!fits) {
    if (*dir >= 0) close(*dir);
    *dir = -1;
    out[0] = '\0';
  }
  return fits;
}

}  // namespace

bool resolve_dos_path(const char* dos_path, char* out, size_t out_size) {
  int dir = -1;
  size_t last = 0;
  int error = 0;
  const bool fits = walk(dos_path, out, out_size, &dir, &last, &error);
  if (dir >= 0) close(dir);
  return fits;
}

int open_dos_path(const char* dos_path, int flags, char* out, size_t out_size, int* fd) {
  *fd = -1;
  int dir = -1;
  size_t last = 0;
  int error = 0;
  if (!walk(dos_path, out, out_size, &dir, &last, &error)) return ENAMETOOLONG;
  if (dir < 0) return error != 0 ? error : ENOENT;
  error = path_open(dir, last == kNoLast ? "." : out + last, flags, 0, fd);
  close(dir);
  return error;
}
