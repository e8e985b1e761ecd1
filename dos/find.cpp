#include "dos/find.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "dos/wildcard.h"

namespace {

bool is_regular_file(DIR* dir, const dirent* entry) {
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  // Follows links: a link counts as what it points to, and a dangling link fails the stat.
  struct stat st;
  return fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Splits `pattern` into f->directory and f->name_pattern. False when either does not fit.
bool split_pattern(const char* pattern, FindData* f) {
  size_t directory_length = dos_directory_length(pattern);
  const char* name_part = pattern + directory_length;
  size_t name_length = strlen(name_part);
  if (name_length >= sizeof f->name_pattern) return false;
  if (directory_length == 0) {
    strcpy(f->directory, ".");
  } else {
    // The directory keeps its last separator, so "/" and "a/" stay what they were.
    if (directory_length >= sizeof f->directory) return false;
    for (size_t i = 0; i < directory_length; ++i) {
      f->directory[i] = pattern[i] == '\\' ? '/' : pattern[i];
    }
    f->directory[directory_length] = '\0';
  }
  memcpy(f->name_pattern, name_part, name_length + 1);
  return true;
}

}  // namespace

int find_first(const char* pattern, FindData* f) {
  f->name[0] = '\0';
  f->dir = nullptr;
  f->directory[0] = '\0';
  f->name_pattern[0] = '\0';
  if (!split_pattern(pattern, f)) return -1;
  f->dir = opendir(f->directory);
  if (f->dir == nullptr) return -1;
  return find_next(f);
}

int find_next(FindData* f) {
  if (f->dir == nullptr) return -1;
  while (const dirent* entry = readdir(f->dir)) {
    if (entry->d_name[0] == '.') continue;
    if (!dos_name_matches(f->name_pattern, entry->d_name)) continue;
    if (!is_regular_file(f->dir, entry)) continue;
    // d_name never holds more than NAME_MAX bytes, and name holds NAME_MAX + 1.
    strcpy(f->name, entry->d_name);
    return 0;
  }
  f->name[0] = '\0';
  find_close(f);
  return -1;
}

void find_close(FindData* f) {
  if (f->dir != nullptr) closedir(f->dir);
  f->dir = nullptr;
}

size_t dos_directory_length(const char* path) {
  size_t length = 0;
  for (size_t i = 0; path[i]; ++i) {
    if (path[i] == '/' || path[i] == '\\') length = i + 1;
  }
  return length;
}

bool dos_with_extension(const char* path, const char* extension, char* out, size_t capacity) {
  const char* base = path + dos_directory_length(path);
  const char* dot = strrchr(base, '.');
  size_t keep = dot ? static_cast<size_t>(dot - path) : strlen(path);
  size_t length = strlen(extension);
  if (keep + length + 1 > capacity) return false;
  memcpy(out, path, keep);
  memcpy(out + keep, extension, length + 1);
  return true;
}
