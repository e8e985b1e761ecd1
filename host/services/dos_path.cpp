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

// Writes `dos_path` into out as this system writes a path: '/' between its components, a
// doubled separator single, a final one kept. *last gets where its last component starts, or
// kNoLast when it ends in a separator. False when it does not fit.
bool normalize(const char* dos_path, char* out, size_t out_size, size_t* last) {
  *last = kNoLast;
  size_t used = 0;
  out[0] = '\0';
  const char* p = dos_path;
  if (is_separator(*p) && !append(out, out_size, &used, "/", 1)) return false;
  while (*p != '\0') {
    while (is_separator(*p)) ++p;
    if (*p == '\0') break;
    const char* end = p;
    while (*end != '\0' && !is_separator(*end)) ++end;
    if (used > 0 && out[used - 1] != '/' && !append(out, out_size, &used, "/", 1)) return false;
    *last = used;
    if (!append(out, out_size, &used, p, static_cast<size_t>(end - p))) return false;
    p = end;
  }
  // A path ending in a separator names a directory; keep that for the open to refuse.
  const size_t length = strlen(dos_path);
  if (length > 0 && is_separator(dos_path[length - 1]) && used > 0 && out[used - 1] != '/') {
    if (!append(out, out_size, &used, "/", 1)) return false;
    *last = kNoLast;
  }
  return true;
}

// Puts the entry of the directory `dir` that the DOS lookup rule takes for the last component
// `name` in its place: always by the index's rule for an index's name, for another name only
// when it is not spelled so.
void choose_last(int dir, char* name) {
  struct stat info;
  if (dos_is_index_name(name) || fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    choose_entry(dir, name);
  }
}

// Walks `dos_path` by the rule of paths/follow.h, writing the Linux path found into out: the
// directories all at once where each is spelled as it stands, else each opened from the one
// before it and its names looked up through that descriptor. Leaves in *dir the directory of
// the last component (or -1 when one on the way was missing or refused, *error then saying
// why) and in *last where that component starts in out (kNoLast: the path names *dir itself).
// Returns false when the result does not fit (out then holds an empty string).
bool walk(const char* dos_path, char* out, size_t out_size, int* dir, size_t* last,
          int* error) {
  *dir = -1;
  *error = 0;
  if (out_size == 0) return false;
  if (!normalize(dos_path, out, out_size, last)) {
    out[0] = '\0';
    return false;
  }
  if (out[0] == '\0') {
    *error = ENOENT;
    return true;
  }
  // The directories as written.
  char saved = '\0';
  if (*last != kNoLast) {
    saved = out[*last];
    out[*last] = '\0';
  }
  const int written = path_open(AT_FDCWD, out[0] != '\0' ? out : ".", O_PATH | O_DIRECTORY, 0,
                                dir);
  if (*last != kNoLast) out[*last] = saved;
  if (written == 0) {
    if (*last != kNoLast) choose_last(*dir, out + *last);
    return true;
  }
  // Else component by component, each name chosen in its directory as it is not found.
  *dir = open(out[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (*dir < 0) *error = errno;
  const size_t end = *last != kNoLast ? *last : strlen(out);
  for (size_t at = 0; *dir >= 0 && at < end;) {
    while (at < end && out[at] == '/') ++at;
    if (at >= end) break;
    size_t next = at;
    while (next < end && out[next] != '/') ++next;
    char name[NAME_MAX + 1];
    const size_t length = next - at;
    *error = length > NAME_MAX ? ENAMETOOLONG : 0;
    if (*error == 0) {
      memcpy(name, out + at, length);
      name[length] = '\0';
      *error = enter(dir, name);
      memcpy(out + at, name, length);  // the entry chosen, of the same length
    }
    if (*error != 0) {
      close(*dir);
      *dir = -1;
    }
    at = next;
  }
  if (*dir >= 0 && *last != kNoLast) choose_last(*dir, out + *last);
  return true;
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
