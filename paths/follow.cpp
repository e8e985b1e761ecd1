#include "paths/follow.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Room for what is left of a path while the texts of links are put in front of its rest.
constexpr size_t kPendingSize = 2 * PATH_MAX;

// Opens a path without following any link on the way, in one call, where the kernel has
// openat2. Returns the descriptor, or -1 with errno (ELOOP: the path holds a link; ENOSYS:
// the path must be walked).
int open_without_links(int start, const char* path, int flags, mode_t mode) {
#ifdef SYS_openat2
  static bool missing = false;  // the kernel has no openat2
  if (!missing) {
    open_how how = {};
    // With O_PATH openat2 takes no flag that means nothing to it (O_NOCTTY among them).
    if ((flags & O_PATH) != 0) flags &= O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, start, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // A filter of system calls may answer EPERM for one it does not know.
    if (errno != ENOSYS && errno != EPERM) return -1;
    missing = true;
  }
#else
  (void)start, (void)path, (void)flags, (void)mode;
#endif
  errno = ENOSYS;
  return -1;
}

// A link of another user being followed: what its text leads to must be `owner`'s. Its
// text has been walked when no more than `rest` bytes of the path are left.
struct Frame {
  uid_t owner;
  size_t rest;
};

// The walk: the part of the path still to go, kept at the end of `pending`, and the
// directory reached so far.
struct Walk {
  char pending[kPendingSize];
  size_t begin;  // pending[begin] is the next byte; pending[kPendingSize - 1] is the zero
  int dir;
  Frame frames[kMostLinks];
  int frame_count;
  int links;
  bool must_be_directory;  // the path, or the text of its last link, ends in '/'
};

size_t left(const Walk& w) { return kPendingSize - 1 - w.begin; }

bool trusted(uid_t owner) { return owner == geteuid() || owner == 0; }

// Moves the walk to the directory `fd` (closing the one before), or fails with errno.
int move_to(Walk* w, int fd) {
  if (fd < 0) return errno;
  close(w->dir);
  w->dir = fd;
  return 0;
}

int open_root(Walk* w) {
  return move_to(w, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Judges the links whose texts end where the walk stands by what stands there: `here`, or the
// directory the walk is in when null. Sets *bound and *bound_to (when given) after a link of
// another user so judged.
int end_frames(Walk* w, const struct stat* here, bool* bound, uid_t* bound_to) {
  struct stat dir_info;
  while (w->frame_count > 0 && w->frames[w->frame_count - 1].rest >= left(*w)) {
    const Frame& frame = w->frames[--w->frame_count];
    if (here == nullptr) {
      if (fstat(w->dir, &dir_info) != 0) return errno;
      here = &dir_info;
    }
    if (here->st_uid != frame.owner) return kLinkRefused;
    if (bound != nullptr) {
      *bound = true;
      *bound_to = frame.owner;
    }
  }
  return 0;
}

// Puts the text of the link open at `link_fd`, whose owner is `owner`, in front of the rest
// of the path.
int take_link(Walk* w, int link_fd, uid_t owner) {
  char text[PATH_MAX];
  const ssize_t n = readlinkat(link_fd, "", text, sizeof text);
  if (n < 0) return errno;
  if (n == 0) return ENOENT;
  if (static_cast<size_t>(n) >= sizeof text) return ENAMETOOLONG;
  const size_t rest = left(*w);
  const size_t length = static_cast<size_t>(n) + (rest > 0 ? 1 : 0);
  if (length > w->begin) return ENAMETOOLONG;
  if (!trusted(owner)) w->frames[w->frame_count++] = Frame{owner, rest};
  w->begin -= length;
  memcpy(w->pending + w->begin, text, static_cast<size_t>(n));
  if (rest > 0) w->pending[w->begin + static_cast<size_t>(n)] = '/';
  return text[0] == '/' ? open_root(w) : 0;
}

// The place of a path that names the directory the walk stands in.
int place_here(Walk* w, PathPlace* place) {
  if (fstat(w->dir, &place->st) != 0) return errno;
  const int error = end_frames(w, &place->st, &place->bound, &place->owner);
  if (error != 0) return error;
  place->directory_fd = w->dir;
  w->dir = -1;
  memcpy(place->name, ".", 2);
  place->exists = true;
  return 0;
}

// The place of the last part of the path, `name` in the walk's directory: `info` what stands
// there, or null when nothing does.
int place_entry(Walk* w, const char* name, const struct stat* info, PathPlace* place) {
  const int error = end_frames(w, info, &place->bound, &place->owner);
  if (error != 0) return error;
  place->exists = info != nullptr;
  if (info != nullptr) place->st = *info;
  place->directory_fd = w->dir;
  w->dir = -1;
  memcpy(place->name, name, strlen(name) + 1);
  return 0;
}

int walk(Walk* w, PathPlace* place) {
  for (;;) {
    while (w->pending[w->begin] == '/') ++w->begin;
    if (w->pending[w->begin] == '\0') return place_here(w, place);
    const char* name = w->pending + w->begin;
    const size_t length = strcspn(name, "/");
    if (length > NAME_MAX) return ENAMETOOLONG;
    char component[NAME_MAX + 1];
    memcpy(component, name, length);
    component[length] = '\0';
    w->begin += length;
    const size_t slashes = strspn(w->pending + w->begin, "/");
    w->begin += slashes;
    const bool last = left(*w) == 0;
    if (last && slashes > 0) w->must_be_directory = true;
    const bool directory = !last || w->must_be_directory;

    int error = 0;
    if (strcmp(component, ".") == 0 || strcmp(component, "..") == 0) {
      if (component[1] == '.') {
        error = move_to(w, openat(w->dir, "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (error != 0) return error;
      }
      if (last) return place_here(w, place);
      error = end_frames(w, nullptr, nullptr, nullptr);
      if (error != 0) return error;
      continue;
    }
    struct stat info;
    if (directory) {
      const int fd = openat(w->dir, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        move_to(w, fd);
        if (last) return place_here(w, place);
        error = end_frames(w, nullptr, nullptr, nullptr);
        if (error != 0) return error;
        continue;
      }
      if (errno != ENOTDIR) return errno;  // ENOTDIR: a link, or no directory
    } else if (fstatat(w->dir, component, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno;
      return place_entry(w, component, nullptr, place);
    } else if (!S_ISLNK(info.st_mode)) {
      return place_entry(w, component, &info, place);
    }
    // A link: opened itself, so that its owner and its text are those of one link.
    if (++w->links > kMostLinks) return ELOOP;
    const int link_fd = openat(w->dir, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link_fd < 0) return errno;
    if (fstat(link_fd, &info) != 0) {
      error = errno;
    } else if (S_ISLNK(info.st_mode)) {
      place->linked = true;
      error = take_link(w, link_fd, info.st_uid);
    } else if (S_ISDIR(info.st_mode) || !directory) {
      w->begin -= length + slashes;  // the name changed between the two looks: look again
    } else {
      error = ENOTDIR;
    }
    close(link_fd);
    if (error != 0) return error;
  }
}

void close_place(PathPlace* place) {
  if (place->directory_fd >= 0) close(place->directory_fd);
  place->directory_fd = -1;
}

// Times a path is walked and opened again when the name the walk checked came to hold a
// link before the open.
constexpr int kMostWalks = 4;

}  // namespace

int path_locate(int start, const char* path, PathPlace* place) {
  place->directory_fd = -1;
  place->name[0] = '\0';
  place->exists = false;
  place->st = {};
  place->bound = false;
  place->owner = 0;
  place->linked = false;
  static Walk w;  // both programs are single-threaded
  const size_t length = strlen(path);
  if (length == 0) return ENOENT;
  if (length >= kPendingSize / 2) return ENAMETOOLONG;
  w.begin = kPendingSize - 1 - length;
  memcpy(w.pending + w.begin, path, length + 1);
  w.frame_count = 0;
  w.links = 0;
  w.must_be_directory = false;
  w.dir = -1;
  // The directories before the last part in one call where they hold no link; else, or when
  // the kernel cannot tell, each is walked.
  const char* slash = strrchr(path, '/');
  if (slash != nullptr && slash[1] != '\0' && slash != path && strcmp(slash + 1, ".") != 0 &&
      strcmp(slash + 1, "..") != 0) {
    char directory[PATH_MAX];
    const size_t directory_length = static_cast<size_t>(slash - path);
    if (directory_length < sizeof directory) {
      memcpy(directory, path, directory_length);
      directory[directory_length] = '\0';
      w.dir = open_without_links(start, directory, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
      if (w.dir < 0 && errno != ELOOP && errno != ENOSYS && errno != EINVAL) return errno;
      if (w.dir >= 0) w.begin += directory_length + 1;
    }
  }
  if (w.dir < 0) {
    w.dir = path[0] == '/' ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
            : start == AT_FDCWD ? open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                : fcntl(start, F_DUPFD_CLOEXEC, 0);
  }
  if (w.dir < 0) return errno;
  const int error = walk(&w, place);
  if (w.dir >= 0) close(w.dir);
  w.dir = -1;
  if (error != 0) close_place(place);
  return error;
}

void path_place_close(PathPlace* place) { close_place(place); }

int path_open_place(const PathPlace* place, int flags, mode_t mode, int* fd, bool* created) {
  *fd = -1;
  if (created != nullptr) *created = false;
  const int base = flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  // A new file is made with O_EXCL, so that one made is known for new, and any other opened
  // is judged by its owner.
  bool made = false;
  int opened = -1;
  for (int tries = 0; opened < 0 && tries < kMostWalks; ++tries) {
    if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) {
      opened = openat(place->directory_fd, place->name, base, mode);
      made = opened >= 0 && (flags & O_EXCL) != 0;
      break;
    }
    opened = openat(place->directory_fd, place->name, base & ~O_CREAT);
    if (opened >= 0 || errno != ENOENT) break;
    opened = openat(place->directory_fd, place->name, base | O_EXCL, mode);
    made = opened >= 0;
    if (opened < 0 && errno != EEXIST) break;
  }
  if (opened < 0) return errno;
  struct stat info;
  if (!made && place->bound && (fstat(opened, &info) != 0 || info.st_uid != place->owner)) {
    close(opened);
    return kLinkRefused;
  }
  *fd = opened;
  if (created != nullptr) *created = made;
  return 0;
}

int path_open(int start, const char* path, int flags, mode_t mode, int* fd) {
  *fd = open_without_links(start, path, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  if (*fd >= 0) return 0;
  // ELOOP: a link on the way; ENOTDIR, when a directory is asked for: a link in its place.
  if (errno != ELOOP && errno != ENOSYS && errno != EINVAL &&
      (errno != ENOTDIR || (flags & O_DIRECTORY) == 0)) {
    return errno;
  }
  int error = 0;
  for (int walks = 0; walks < kMostWalks; ++walks) {
    PathPlace place;
    error = path_locate(start, path, &place);
    if (error != 0) return error;
    error = path_open_place(&place, flags, mode, fd);
    path_place_close(&place);
    if (error != ELOOP) break;  // ELOOP: a link was put at the name since the walk
  }
  return error;
}

const char* path_error_text(int error) {
  if (error == kLinkRefused) return "another user's link leads to what that user does not own";
  return strerror(error);
}
