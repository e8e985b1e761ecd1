// Writing a cookie index so that the old one stays whole until the new one is complete.
//
// While the new records equal the old index byte for byte, nothing is written: re-indexing
// an unchanged cookie file leaves its index untouched. From the first difference on, the
// records go to a hidden temporary file beside the index (the equal part copied over), and
// only a complete, closed temporary file replaces the old index, by rename, keeping its
// permissions (or those a newly created file would get).
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "formats/cookie_format.h"

inline constexpr size_t kRecordBatch = 4096;

enum class WriterStatus : uint8_t { kOk, kCannotCreate, kWriteFailed };

struct IndexWriter {
  volatile sig_atomic_t active;  // temp_name names a file that is ours to remove
  char index_name[PATH_MAX];
  char temp_name[PATH_MAX];
  int old_fd;       // the existing index, while the new records still equal it; else -1
  int fd;           // the temporary file, once one is needed; else -1
  mode_t mode;      // permissions for the new index
  int64_t matched;  // bytes of the old index that the new records have equalled
  size_t pending;   // records held in `records`
  unsigned char records[kRecordBatch * kRecordSize];
  unsigned char old_bytes[kRecordBatch * kRecordSize];
};

// Prepares to replace the index `index_name`, or the existing file of that name with its
// extension in another case (JOKES.IDX for JOKES.idx), which is then the one replaced: the
// door looks its index up without regard to case, so a twin left standing could be the
// stale one it reads. Returns kCannotCreate when the index cannot be replaced: it is
// marked read-only, something other than a regular file stands in its place, or the
// temporary file cannot be created.
WriterStatus index_writer_begin(IndexWriter* w, const char* index_name);

// Adds one record after the ones before it.
WriterStatus index_writer_add(IndexWriter* w, CookieOffset offset);

// Makes the index hold exactly the records added. On failure the old index is as it was.
WriterStatus index_writer_commit(IndexWriter* w);

// Gives up: removes the temporary file, leaves the old index as it was.
void index_writer_abort(IndexWriter* w);

// Removes the temporary file, if any. Async-signal-safe.
void index_writer_remove_temp(IndexWriter* w);
