#include "host/services/dos_path.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "dos/name_case.h"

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

// Replaces the last component of out (starting at `start`) by the entry of its directory
// that the DOS lookup rule takes for it; leaves it as it is when none matches.
void match_without_case(char* out, size_t start) {
  char saved = out[start];
  out[start] = '\0';
  DIR* dir = opendir(start == 0 ? "." : out);
  out[start] = saved;
  if (dir == nullptr) return;
  NameChoice choice;
  name_choice_start(&choice, out + start);
  while (!choice.exact) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    name_choice_offer(&choice, entry->d_name);
  }
  closedir(dir);
  if (choice.found) memcpy(out + start, choice.chosen, strlen(choice.chosen));  // the same length
}

}  // namespace

bool resolve_dos_path(const char* dos_path, char* out, size_t out_size) {
  if (out_size == 0) return false;
  size_t used = 0;
  out[0] = '\0';
  const char* p = dos_path;
  if (is_separator(*p) && !append(out, out_size, &used, "/", 1)) return false;
  bool missing = false;  // once a component is missing, nothing below it can exist
  while (*p != '\0') {
    while (is_separator(*p)) ++p;
    if (*p == '\0') break;
    const char* end = p;
    while (*end != '\0' && !is_separator(*end)) ++end;
    if (used > 0 && out[used - 1] != '/' && !append(out, out_size, &used, "/", 1)) {
      out[0] = '\0';
      return false;
    }
    const size_t start = used;
    if (!append(out, out_size, &used, p, static_cast<size_t>(end - p))) {
      out[0] = '\0';
      return false;
    }
    struct stat st;
    if (!missing && lstat(out, &st) != 0) {
      match_without_case(out, start);
      missing = lstat(out, &st) != 0;
    }
    p = end;
  }
  // A path ending in a separator names a directory; keep that for the open to refuse.
  const size_t length = strlen(dos_path);
  if (length > 0 && is_separator(dos_path[length - 1]) && used > 0 && out[used - 1] != '/' &&
      !append(out, out_size, &used, "/", 1)) {
    out[0] = '\0';
    return false;
  }
  return true;
}
