// What a run found of a draw's files in the cookie directory, kept in the state directory so
// that the runs after it need neither read the directory nor look at every member's index
// while the directory stays as it was: for each member, its cookie file's and its index's
// names as they stand there, and what its index held.
//
// A directory's entries change only together with its modification time. A snapshot is
// taken only of a directory whose modification time is kSettledSeconds or more past, so
// that a change made as the directory was being read still moves that time to another
// value; it is good while the directory's device, inode, modification and change times are
// those it was taken at. An index written anew by vridx is renamed into its place and so
// changes the directory too. One changed where it stands (written over in place, or reached
// through a link), which leaves the directory as it was, is found out when a cookie is next
// drawn from it: the run that opens it compares it with the snapshot (draw.cpp).
//
// The file, <hash>-<NAME>.dir in the state directory (snapshot_file_name), every number
// little-endian:
//   0   8  "VRDIRS" 0x00 0x01: the format and its version
//   8   8  the directory's identity (dir_identity)
//   16  8  the name asked for, a cookie file's or a group's, upper case, zero padded
//   24  2  M, the members: 1 for a cookie file, a group's up to kMostMembers
//   26  2  the case of the cookie file of the group's name (shadowed by it), kNoFile: none
//   28  4  zero
//   32     M entries of 32 bytes, one for each member in the order of its group:
//            0  8  the member's name, upper case, zero padded
//            8  1  what its files are (MemberFiles)
//            9  1  zero
//            10 2  the case of its cookie file's name, kNoFile: none
//            12 2  the case of its index's name, kNoFile: none
//            14 2  zero
//            16 8  kUsable: its index's records, at least 1; else 0
//            24 8  kUsable: its index's identity (index_identity); else 0
//   32+32M  8  a check of the bytes before (deck_check)
// A case is a name's letters as found, NAME.EXT with bit i set when byte i is lower case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>

#include "host/draw/group.h"
#include "host/draw/keyed_hash.h"
#include "host/draw/state_dir.h"

inline constexpr int64_t kSettledSeconds = 2;
inline constexpr uint16_t kNoFile = UINT16_MAX;
inline constexpr size_t kSnapshotHeaderSize = 32;
inline constexpr size_t kSnapshotEntrySize = 32;
inline constexpr size_t kLargestSnapshotFile =
    kSnapshotHeaderSize + kMostMembers * kSnapshotEntrySize + 8;
static_assert(kLargestSnapshotFile <= 4096, "a snapshot is written in one write of a page");

// What a member's files are, its rating aside.
enum class MemberFiles : uint8_t {
  kUsable = 1,   // a cookie file, and an index of records
  kMissing = 2,  // no cookie file or no index of its name
  kNoIndex = 3,  // its index is no regular file, or cannot be reached
  kEmpty = 4,    // its index holds no record
};

struct SnapshotMember {
  char name[kNameBufferSize];  // upper case
  MemberFiles files;
  uint16_t cookie_case;        // kNoFile when there is none
  uint16_t index_case;
  uint64_t records;            // kUsable
  uint64_t identity;           // kUsable
};

struct DirSnapshot {
  uint64_t directory;          // dir_identity of the directory as it was read
  char name[kNameBufferSize];  // upper case
  uint16_t shadow_case;        // kNoFile: the group shadows no cookie file
  uint16_t count;
  SnapshotMember member[kMostMembers];
};

// The identity of a directory by its status: device, inode, modification and change times.
uint64_t dir_identity(const struct stat& info);

// True when the directory of status `info` was last changed kSettledSeconds or more before
// `now`: a snapshot of it may be taken.
bool dir_settled(const struct stat& info, time_t now);

// The case of `found`, a name that equals some NAME.EXT of at most 12 bytes without regard
// to the case of its letters.
uint16_t name_case(const char* found);

// Writes into out `upper` (a name in upper case) in the case `name_case` gave.
void name_in_case(const char* upper, uint16_t letter_case, char* out);

// Writes the file of `snapshot` into out (kLargestSnapshotFile bytes at most). Returns its
// size; 0 when `snapshot` is none a file holds.
size_t snapshot_encode(const DirSnapshot& snapshot, unsigned char* out, size_t out_size);

// Reads the `length` bytes of a snapshot file into *snapshot. False for a file of another
// format, a torn one, or values no snapshot holds.
bool snapshot_decode(const unsigned char* bytes, size_t length, DirSnapshot* snapshot);

// The snapshot file's name for the cookie directory `cookie_dir` and `name` (upper case):
// the keyed hash of the directory's path in 16 hex digits, '-', the name as deck_file_name
// writes it, and ".dir".
void snapshot_file_name(const HashKey& key, const char* cookie_dir, const char* name, char* out,
                        size_t out_size);

// Reads the snapshot file `file_name` of `dir`. False when there is none that reads.
bool snapshot_read(const StateDir& dir, const char* file_name, DirSnapshot* snapshot);

// Writes `snapshot` as the file `file_name` of `dir`, in one write from its start: a run
// that reads it part written (or torn by a crash) finds it does not check, and reads the
// directory. Several runs may write it at once; what they write is what each found. A file
// there that is no snapshot is left as it is. Returns false when it is not written.
bool snapshot_write(const StateDir& dir, const char* file_name, const DirSnapshot& snapshot);
