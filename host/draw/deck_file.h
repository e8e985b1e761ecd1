// A deck file: what one caller has been shown of one cookie file or group, in the state
// directory as <caller>-<NAME>.deck (deck_file_name). Its size depends on the members of a
// group alone, never on the size of an index.
//
// The file, every number little-endian:
//   0    8  "VRDECK" 0x00 0x01: the format and its version
//   8    8  the caller: the keyed hash of their key (caller.h), as in the file's name
//   16   8  the name asked for, a cookie file's or a group's, upper case, zero padded
//   24   4  the local day of the last cookie of the day, as 20261225; 0 for none
//   28   4  that cookie's member, counted from 0
//   32   8  that cookie's record
//   40   4  M, the members: 1 for a cookie file, a group's up to kMostMembers
//   44   4  zero
//   48      M entries of 48 bytes, one for each member:
//             0  8  the member's name, upper case, zero padded
//             8  8  its index as the order began: a hash of its device, inode, size and
//                   modification time (index_identity)
//             16 8  N, its records then, at least 1
//             24 8  the seed of its orders
//             32 8  the orders it has gone through
//             40 8  the position in the present order, 0 to N: the next record shown is
//                   the order's record at that position
//   48+48M   8  a check of the bytes before (deck_check)
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/draw/group.h"

inline constexpr size_t kDeckHeaderSize = 48;
inline constexpr size_t kDeckEntrySize = 48;
inline constexpr size_t kDeckCheckSize = 8;
inline constexpr size_t kLargestDeckFile =
    kDeckHeaderSize + kMostMembers * kDeckEntrySize + kDeckCheckSize;

struct DeckMember {
  char name[kNameBufferSize];  // upper case
  uint64_t identity;
  uint64_t records;
  uint64_t seed;
  uint64_t orders;
  uint64_t position;
};

struct DeckState {
  uint64_t caller;
  char name[kNameBufferSize];  // upper case
  uint32_t day;
  uint32_t day_member;
  uint64_t day_record;
  uint16_t members;
  DeckMember member[kMostMembers];
};

enum class DeckRead : uint8_t {
  kGood,
  kTorn,     // the format's mark, but the rest is cut short, overlong or does not check
  kForeign,  // not a deck file of this format
};

// The size of the file of `state`.
size_t deck_file_size(const DeckState& state);

// Writes the file of `state` to out (deck_file_size bytes, at most kLargestDeckFile).
// Returns its size; 0 when `state` is none a file can hold (no members or too many).
size_t deck_encode(const DeckState& state, unsigned char* out, size_t out_size);

// Reads the `length` bytes of a deck file into *state. kTorn also for values no deck
// holds: a member without a name or records, a position past N, a day's member that is
// none, a name not in upper case.
DeckRead deck_decode(const unsigned char* bytes, size_t length, DeckState* state);

// The check of `length` bytes: each word of 8 bytes, little-endian (the last filled with
// zeros), mixed into the words before it by splitmix64's finaliser, the length last. It tells
// a file torn or changed by chance, not one forged.
uint64_t deck_check(const unsigned char* bytes, size_t length);

// A name field of the draw's files: the name, zero padded to 8 bytes.
void put_name_field(unsigned char* p, const char* name);

// Reads a name field into out (kNameBufferSize bytes): 1 to 8 bytes of a cookie-file name,
// upper case, zero padded. Returns false for any other.
bool get_name_field(const unsigned char* p, char* out);

// Writes `name` upper case into out (kNameBufferSize bytes), cut to 8 characters.
void upper_name(const char* name, char* out);
