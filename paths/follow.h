// Following a path on another user's behalf: the one rule by which both programs open, read,
// create and rename every file a path names, whoever owns the directories and links on the way.
//
// root (or any user) indexing a user's cookie files, or writing a log where a board's settings
// say, must reach through that user's directories and links only what that user could reach:
// - Each directory of the path is opened relative to the one before it, without following a
//   link (openat with O_NOFOLLOW; openat2 with RESOLVE_NO_SYMLINKS takes a path without links
//   in one call where the kernel has it). A directory renamed or swapped for a link while the
//   walk goes on leads nowhere else: the walk holds what it opened.
// - A symbolic link is followed when it is the running user's own or root's, or when the user
//   who owns it owns what it leads to: the directory or file its text names, or, where no file
//   stands yet, the directory a new file would be made in. Any other link is refused
//   (kLinkRefused). At most kMostLinks links are followed in one path (ELOOP beyond).
// - Whatever is done with the file afterwards (opened, read, made, replaced by a rename) is done
//   through the descriptors the walk opened and the names it checked, never by the path looked
//   up again.
// The kernel's own rule for links in sticky directories (fs.protected_symlinks) never comes
// into play: the kernel is given no link to follow. So a link of /proc to an open file
// (/proc/self/fd/N, /dev/stdin) is followed by its text, as any other link: to the file of
// that name, if one stands there.
#pragma once

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

// The failure of a link refused by the rule, beside the errno values the functions return.
inline constexpr int kLinkRefused = -1;

// Links followed in one path, as the kernel allows.
inline constexpr int kMostLinks = 40;

// Where a path leads: the directory that holds what it names and the name there, every link
// on the way followed by the rule.
struct PathPlace {
  int directory_fd;          // the directory, opened by the walk (O_PATH, or a duplicate of
                             // the walk's start); -1 when closed
  char name[NAME_MAX + 1];   // the entry there: no link; "." when the path names a directory
                             // reached by "." or ".." or a final '/'
  bool exists;               // something stands at `name`: `st` describes it; else it is free
  struct stat st;
  bool bound;                // a link of another user led here: what stands at `name` must be
  uid_t owner;               // `owner`'s (a new file's directory, `directory_fd`, is theirs)
  bool linked;               // a link was followed on the way
};

// Walks `path` by the rule from `start` (a directory descriptor, or AT_FDCWD; an absolute path
// starts at the root), a link in its last part followed too, and fills *place. Returns 0, or
// an errno value (ENOENT: a directory on the way is missing; ENOTDIR; ELOOP; ENAMETOOLONG)
// or kLinkRefused, with *place closed. The caller closes a place it got (path_place_close).
int path_locate(int start, const char* path, PathPlace* place);

// Closes the directory a place holds; closing a closed place does nothing.
void path_place_close(PathPlace* place);

// Opens what `path` names from `start` by the rule, as openat(2) would with `flags` and
// `mode` (O_CREAT makes a new file in the directory the rule reached; O_EXCL is honoured) and
// O_NOFOLLOW, O_NOCTTY and O_CLOEXEC added. Through another user's link an existing file is
// opened only when that user owns it. Returns 0 with the descriptor in *fd, or an errno value
// or kLinkRefused, *fd then -1.
int path_open(int start, const char* path, int flags, mode_t mode, int* fd);

// Opens the entry `place` names as path_open would open the path it came from: the name in its
// directory, never through a link put there since the walk (ELOOP), and another user's file
// only when the place is bound to them. *created tells a new file made (O_CREAT), when given.
int path_open_place(const PathPlace* place, int flags, mode_t mode, int* fd,
                    bool* created = nullptr);

// A person's words for a failure these functions return: strerror's, or for kLinkRefused
// "another user's link leads to what that user does not own".
const char* path_error_text(int error);
