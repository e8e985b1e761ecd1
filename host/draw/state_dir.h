// The state directory (--state-dir): the key that callers' names are hashed under, one deck
// file for each caller and cookie file or group (deck_file.h), and a snapshot of what the
// draw found of the cookie directory for each cookie file or group (dir_snapshot.h).
//
// The key is the file `callers.key`, 16 bytes from the kernel's generator, made once with
// mode 0600 when the directory has none; it keeps the callers' keys from being guessed back
// from the files' names (a user number is a small number).
//
// A deck is read and written under a lock of its file (flock), so that two runs of one
// caller at once (two nodes) take one step each. A run killed at any point leaves the old
// state or the new: a deck file is smaller than a page (kLargestDeckFile), and the new state
// is one write of it from its start, which the kernel makes whole or not at all; a state that
// would leave the file shorter, or a file the run may not write, is written to <file>.new
// beside it and renamed over the old. Nothing is synced: a power cut may cost the last
// steps, or leave a torn file, which starts that deck anew. Links and other files than
// regular ones are never followed or written through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/draw/deck_file.h"
#include "host/draw/keyed_hash.h"

inline constexpr char kCallersKeyFile[] = "callers.key";
// How long a run waits for another run's lock on a deck before it draws without it.
inline constexpr int kDeckLockWaitMs = 3000;

struct StateDir {
  int fd;       // the directory, or -1
  HashKey key;  // the callers' key
};

// Opens the state directory at `path` and reads its key, making one when there is none.
// Returns false with `message` filled when the directory cannot be opened, or the key
// cannot be read or made (the file is no regular file of 16 bytes, the directory cannot be
// written).
bool state_dir_open(const char* path, StateDir* dir, char* message, size_t message_size);

void state_dir_close(StateDir* dir);

// The deck file's name of `caller` and `name` (a cookie file's or group's, upper case):
// the caller's hash in 16 hex digits, '-', the name with every byte but a letter, digit,
// '_' or '-' written as %XX, and ".deck".
void deck_file_name(uint64_t caller, const char* name, char* out, size_t out_size);

// A state file's name as deck_file_name writes it: `hash`, '-', `name`, `extension`.
void state_file_name(uint64_t hash, const char* name, const char* extension, char* out,
                     size_t out_size);

enum class DeckLoad : uint8_t {
  kNew,      // no state yet (or an empty file): a deck begins
  kLoaded,   // *state holds the deck
  kTorn,     // the file is a torn deck file: it is replaced by a new deck
  kForeign,  // the file is no deck file of this caller and name, or no regular file: it is
             // left as it is
  kFailed,   // it cannot be read or locked: *message says why
};

// A deck file held under its lock.
struct DeckLock {
  int fd;         // -1 when not held
  bool writable;  // opened for writing too: a state may be written in place
  size_t size;    // the file's bytes as read
};

// Opens (making it when missing) and locks the deck file `file_name`, waiting up to
// kDeckLockWaitMs for another run's lock, and reads it. A deck of another caller (`caller`)
// or name (`name`) is kForeign. Except for kFailed and kForeign the lock is held until
// deck_unlock; `message` says what was wrong for kTorn, kForeign and kFailed.
DeckLoad deck_lock_and_read(const StateDir* dir, const char* file_name, uint64_t caller,
                            const char* name, DeckLock* lock, DeckState* state, char* message,
                            size_t message_size);

// Writes `state` as the deck file `file_name`, held under `lock`. Returns false with
// `message` filled when it cannot be written; the file is then the old one, or, after a
// write that failed part of the way (a full disk), a torn one.
bool deck_write(const StateDir* dir, DeckLock* lock, const char* file_name,
                const DeckState& state, char* message, size_t message_size);

void deck_unlock(DeckLock* lock);
