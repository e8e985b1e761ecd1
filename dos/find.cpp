#include "dos/find.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/name_case.h"
#include "dos/wildcard.h"
#include "paths/follow.h"

namespace {

bool is_regular_file(DIR* dir, const char* name, unsigned char type) {
  if (type == DT_REG) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  // Follows links: a link counts as what it points to, and a dangling link fails the stat.
  struct stat st;
  return fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Splits `pattern` into its directory (PATH_MAX bytes, "." when it has none) and
// f->name_pattern. False when either does not fit.
bool split_pattern(const char* pattern, char* directory, FindData* f) {
  size_t directory_length = dos_directory_length(pattern);
  const char* name_part = pattern + directory_length;
  size_t name_length = strlen(name_part);
  if (name_length >= sizeof f->name_pattern) return false;
  if (directory_length == 0) {
    strcpy(directory, ".");
  } else {
    // The directory keeps its last separator, so "/" and "a/" stay what they were.
    if (directory_length >= PATH_MAX) return false;
    for (size_t i = 0; i < directory_length; ++i) {
      directory[i] = pattern[i] == '\\' ? '/' : pattern[i];
    }
    directory[directory_length] = '\0';
  }
  memcpy(f->name_pattern, name_part, name_length + 1);
  return true;
}

const char* name_of(const FindData* f, size_t entry) { return f->names + f->entries[entry].name; }

bool is_temporary_name(const char* name) {
  size_t length = strlen(name);
  if (name[0] != '.' || length < 9 || name[length - 7] != '.') return false;
  for (size_t i = length - 6; i < length; ++i) {
    if (!isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// FNV-1a over the name with its ASCII letters in lower case, in 64 bits on every machine
// (its low bits where a size_t holds fewer).
size_t folded_hash(const char* name) {
  uint64_t hash = 14695981039346656037ull;
  for (; *name != '\0'; ++name) {
    hash = (hash ^ static_cast<unsigned char>(dos_fold(*name))) * 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

bool add_entry(FindData* f, const char* name, unsigned char type) {
  size_t length = strlen(name) + 1;
  if (f->count + 2 > UINT_MAX / 2 || f->names_used + length > UINT_MAX / 2) return false;
  if (f->names_used + length > f->names_capacity) {
    size_t capacity = f->names_capacity ? f->names_capacity * 2 : 16384;
    while (capacity < f->names_used + length) capacity *= 2;
    char* grown = static_cast<char*>(realloc(f->names, capacity));
    if (grown == nullptr) return false;
    f->names = grown;
    f->names_capacity = capacity;
  }
  if (f->count + 2 > f->entries_capacity) {
    size_t capacity = f->entries_capacity ? f->entries_capacity * 2 : 1024;
    FindEntry* grown = static_cast<FindEntry*>(realloc(f->entries, capacity * sizeof *grown));
    if (grown == nullptr) return false;
    f->entries = grown;
    f->entries_capacity = capacity;
  }
  memcpy(f->names + f->names_used, name, length);
  FindEntry* e = &f->entries[++f->count];
  e->name = static_cast<unsigned>(f->names_used);
  e->next = 0;
  e->type = type;
  f->names_used += length;
  return true;
}

// The chain an entry belongs in: temporary names in one of their own, other names not
// beginning with '.' by their name without regard to case; null for the rest.
unsigned* chain_of(FindData* f, const char* name) {
  if (is_temporary_name(name)) return &f->temporaries;
  if (name[0] == '.') return nullptr;
  return &f->buckets[folded_hash(name) & (f->bucket_count - 1)];
}

// Builds the lookup chains at the first lookup: a directory only searched by find_next
// never needs them.
bool build_chains(FindData* f) {
  if (f->bucket_count != 0) return true;
  size_t count = 64;
  while (count < 2 * f->count) count *= 2;
  f->buckets = static_cast<unsigned*>(calloc(count, sizeof *f->buckets));
  if (f->buckets == nullptr) return false;
  f->bucket_count = count;
  f->temporaries = 0;
  // Filed from the last entry to the first at the chains' heads, so that each chain runs in
  // directory order without walking it.
  for (size_t entry = f->count; entry >= 1; --entry) {
    unsigned* head = chain_of(f, name_of(f, entry));
    if (head == nullptr) continue;
    f->entries[entry].next = *head;
    *head = static_cast<unsigned>(entry);
  }
  return true;
}

// Starts `f` afresh: overwritten, not released.
void reset(FindData* f) {
  f->name[0] = '\0';
  f->dir = nullptr;
  f->name_pattern[0] = '\0';
  f->names = nullptr;
  f->names_used = f->names_capacity = 0;
  f->entries = nullptr;
  f->count = f->entries_capacity = 0;
  f->buckets = nullptr;
  f->bucket_count = 0;
  f->temporaries = 0;
  f->next = 1;
}

bool read_listing(FindData* f, int directory_fd) {
  const int fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  f->dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (f->dir == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(f->dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (!add_entry(f, entry->d_name, entry->d_type)) {
      find_close(f);
      return false;
    }
  }
  if (errno != 0) {
    find_close(f);
    return false;
  }
  return true;
}

}  // namespace

int find_first(const char* pattern, FindData* f) {
  reset(f);
  char directory[PATH_MAX];
  int fd = -1;
  if (!split_pattern(pattern, directory, f) ||
      path_open(AT_FDCWD, directory, O_RDONLY | O_DIRECTORY, 0, &fd) != 0) {
    return -1;
  }
  char name_pattern[NAME_MAX + 1];
  memcpy(name_pattern, f->name_pattern, sizeof name_pattern);
  const int found = find_first_in(fd, name_pattern, f);
  close(fd);
  return found;
}

int find_first_in(int directory_fd, const char* name_pattern, FindData* f) {
  reset(f);
  size_t length = strlen(name_pattern);
  if (length >= sizeof f->name_pattern) return -1;
  memcpy(f->name_pattern, name_pattern, length + 1);
  if (!read_listing(f, directory_fd)) return -1;
  return find_next(f);
}

bool find_read_directory(int directory_fd, FindData* f) {
  reset(f);
  if (!read_listing(f, directory_fd)) return false;
  f->next = f->count + 1;
  return true;
}

int find_directory_fd(const FindData* f) { return f->dir != nullptr ? dirfd(f->dir) : -1; }

int find_next(FindData* f) {
  if (f->dir == nullptr) return -1;
  while (f->next <= f->count) {
    size_t entry = f->next++;
    const char* name = name_of(f, entry);
    unsigned char type = f->entries[entry].type;
    if (name[0] == '.' || type == kFindAdded) continue;
    if (!dos_name_matches(f->name_pattern, name)) continue;
    if (!is_regular_file(f->dir, name, type)) continue;
    // Names never hold more than NAME_MAX bytes, and name holds NAME_MAX + 1.
    strcpy(f->name, name);
    return 0;
  }
  f->name[0] = '\0';
  return -1;
}

void find_each_without_case(FindData* f, const char* wanted,
                            bool (*each)(void* context, const char* name), void* context) {
  if (f->dir == nullptr || !build_chains(f)) return;
  for (unsigned entry = f->buckets[folded_hash(wanted) & (f->bucket_count - 1)]; entry != 0;
       entry = f->entries[entry].next) {
    const char* name = name_of(f, entry);
    if (dos_names_equal(wanted, name) && !each(context, name)) return;
  }
}

void find_each_temporary(FindData* f, bool (*each)(void* context, const char* name),
                         void* context) {
  if (f->dir == nullptr || !build_chains(f)) return;
  for (unsigned entry = f->temporaries; entry != 0; entry = f->entries[entry].next) {
    if (!each(context, name_of(f, entry))) return;
  }
}

bool find_add_name(FindData* f, const char* name) {
  if (f->dir == nullptr || !add_entry(f, name, kFindAdded)) return false;
  unsigned* head = f->bucket_count != 0 ? chain_of(f, name) : nullptr;
  if (head == nullptr) return true;
  while (*head != 0) head = &f->entries[*head].next;
  *head = static_cast<unsigned>(f->count);
  return true;
}

void find_close(FindData* f) {
  if (f->dir != nullptr) closedir(f->dir);
  free(f->names);
  free(f->entries);
  free(f->buckets);
  reset(f);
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
