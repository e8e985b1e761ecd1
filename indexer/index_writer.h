// Writing a cookie index so that the old one stays whole until the new one is complete.
//
// The index replaced is the one the door reads: of the directory's entries, the one that
// the index's name rule (dos/name_case.h) takes for `<name>.IDX`, whatever the case of its
// letters; `<name>.idx` when there is none. A symbolic link there is written through: the
// file it leads to is replaced and the link stays.
//
// While the new records equal the old index byte for byte, nothing is written: re-indexing
// an unchanged cookie file leaves its index untouched (but for an index older than its
// cookie file, written anew: see index_writer_commit). From the first difference on, the
// records go to a hidden temporary file beside the file replaced (the equal part copied
// over), and only a complete temporary file, synced to the disk, replaces it by rename,
// after which the directory is synced too: a crash leaves the old index or the new one,
// each whole. The new index keeps the old one's permission bits, without the setuid, setgid
// and sticky bits, and when vridx runs as root its owner and group as well.
//
// The file replaced is found by the rule of paths/follow.h from the cookie file's directory,
// as the walk to that directory opened it: a link there that another user made leads only to
// what that user owns, or into a directory of theirs. Every later step (the old index read,
// the temporary file made and renamed, the directory synced) goes through the directory that
// the rule reached, so that a directory or link renamed or replaced meanwhile cannot lead a
// write elsewhere.
// The writer holds a lock (flock(2)) on its temporary file for as long as the file lives:
// a run removes only the temporary files whose lock it can take, those of runs that died.
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "dos/find.h"
#include "formats/cookie_format.h"

// Records written or compared at once: 4 KiB, a page, for each of the writer's two buffers;
// larger batches saved no time that could be measured and cost their size in memory.
inline constexpr size_t kRecordBatch = 1024;

enum class WriterStatus : uint8_t { kOk, kCannotCreate, kWriteFailed };

struct IndexWriter {
  volatile sig_atomic_t active;  // temp_base names a file in directory_fd that is ours to remove
  char index_name[PATH_MAX];     // the index as the door finds it, for messages
  char lookup_name[NAME_MAX + 1];  // "<name>.IDX", the name the door opens
  char target_base[NAME_MAX + 1];  // the file replaced: its name in directory_fd
  char temp_base[NAME_MAX + 1];  // the temporary file's name there, once it is made
  FindData* listing;             // the directory of the cookie file, as last read
  bool created;                  // the listing held no entry for the index
  int directory_fd;  // the directory of the file replaced, as the rule reached it; else -1
  bool directory_syncable;  // directory_fd was opened for reading, so that it can be synced
  int old_fd;       // the existing index, while the new records still equal it; else -1
  int fd;           // the temporary file, once one is needed; else -1
  mode_t mode;      // permissions for the new index
  bool keep_owner;  // give the new index uid and gid (vridx runs as root)
  uid_t uid;
  gid_t gid;
  int64_t matched;  // bytes of the old index that the new records have equalled
  size_t pending;   // records held in `records`
  unsigned char records[kRecordBatch * kRecordSize];
  unsigned char old_bytes[kRecordBatch * kRecordSize];
};

// Fills `set` with the signals that end the program by default and can be caught.
void terminating_signals(sigset_t* set);

// Prepares to replace the index of the cookie file at `cookie_path` (for messages), whose
// directory is open at `directory_fd` and `listing` holds as read while the caller held the
// lock of that directory. Removes the temporary files of that index whose writers are gone.
// Returns kCannotCreate when the index cannot be replaced: it is marked read-only, something
// other than a regular file stands in its place, its links lead nowhere or where the rule
// refuses, or the temporary file cannot be created.
WriterStatus index_writer_begin(IndexWriter* w, int directory_fd, const char* cookie_path,
                                FindData* listing);

// Adds `count` records after the ones before it, each an offset of at most
// kLargestCookieFile.
WriterStatus index_writer_add(IndexWriter* w, const int64_t* offsets, size_t count);

// Makes the index hold exactly the records added, for the cookie file last modified at
// `cookie_changed`. An old index that holds them already is left untouched, unless it is
// older than the cookie file: it is then written anew, the same bytes, so that its time tells
// that it fits (doorhost compares the two). On failure the old index is as it was, unless
// only the sync of the directory after the rename failed.
WriterStatus index_writer_commit(IndexWriter* w, const struct timespec& cookie_changed);

// Gives up: removes the temporary file, leaves the old index as it was.
void index_writer_abort(IndexWriter* w);

// Removes the temporary file, if any. Async-signal-safe.
void index_writer_remove_temp(IndexWriter* w);
