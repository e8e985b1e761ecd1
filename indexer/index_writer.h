// Writing a cookie index so that the old one stays whole until the new one is complete.
//
// The index replaced is the one the door reads: of the directory's entries, the one that
// the index's name rule (dos/name_case.h) takes for `<name>.IDX`, whatever the case of its
// letters; `<name>.idx` when there is none. A symbolic link there is written through: the
// file it leads to is replaced and the link stays.
//
// While the new records equal the old index byte for byte, nothing is written: re-indexing
// an unchanged cookie file leaves its index untouched. From the first difference on, the
// records go to a hidden temporary file beside the file replaced (the equal part copied
// over), and only a complete temporary file, synced to the disk, replaces it by rename,
// after which the directory is synced too: a crash leaves the old index or the new one,
// each whole. The new index keeps the old one's permission bits, without the setuid, setgid
// and sticky bits, and when vridx runs as root its owner and group as well.
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "dos/find.h"
#include "formats/cookie_format.h"

inline constexpr size_t kRecordBatch = 4096;

enum class WriterStatus : uint8_t { kOk, kCannotCreate, kWriteFailed };

struct IndexWriter {
  volatile sig_atomic_t active;  // temp_name names a file that is ours to remove
  char index_name[PATH_MAX];     // the index as the door finds it, for messages
  char target_name[PATH_MAX];    // the file replaced: index_name, or where its links lead
  char temp_name[PATH_MAX];
  char lookup_name[NAME_MAX + 1];  // "<name>.IDX", the name the door opens
  FindData* listing;             // the directory of the cookie file, as last read
  bool created;                  // the listing held no entry for the index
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

// Prepares to replace the index of the cookie file at `cookie_path`, whose directory
// `listing` holds as read while the caller held the cookie file's lock (so the temporary
// files of that index which it lists were left by runs that died: they are removed here).
// Returns kCannotCreate when the index cannot be replaced: it is marked read-only,
// something other than a regular file stands in its place, its links lead nowhere, or the
// temporary file cannot be created.
WriterStatus index_writer_begin(IndexWriter* w, const char* cookie_path, FindData* listing);

// Adds `count` records after the ones before it, each an offset of at most
// kLargestCookieFile.
WriterStatus index_writer_add(IndexWriter* w, const int64_t* offsets, size_t count);

// Makes the index hold exactly the records added. On failure the old index is as it was,
// unless only the sync of the directory after the rename failed.
WriterStatus index_writer_commit(IndexWriter* w);

// Gives up: removes the temporary file, leaves the old index as it was.
void index_writer_abort(IndexWriter* w);

// Removes the temporary file, if any. Async-signal-safe.
void index_writer_remove_temp(IndexWriter* w);
