/*
 * Turns a snapshot into its file's bytes and back, and stores it in the state directory.
 * snapshot_write encodes before it opens anything, so a snapshot that cannot be encoded touches no
 * file. snapshot_read hands what it read to snapshot_decode, which decides whether the bytes are a
 * snapshot. Both set `count` to 0 first, and decoding fills it in only at the end, so a refused
 * file leaves no members to use, though other fields may already be overwritten.
 */
#include "host/draw/dir_snapshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "host/draw/deck_file.h"
#include "host/draw/le_bytes.h"
#include "host/services/random.h"

namespace {

constexpr unsigned char kMark[8] = {'V', 'R', 'D', 'I', 'R', 'S', 0x00, 0x01};
// The longest name a case is kept of: 8 characters and the extension.
constexpr size_t kLongestCased = kLongestName + 4;

// A case of a name of at most kLongestCased bytes, or kNoFile.
bool is_case(uint16_t letter_case) {
  // Bits 0 to 11 stand for the 12 bytes of the longest name, so a real case ends at 4095 and
  // cannot collide with kNoFile, 65535.
  return letter_case == kNoFile || letter_case < (1u << kLongestCased);
}

bool is_member_files(uint8_t value) {
  return value >= static_cast<uint8_t>(MemberFiles::kUsable) &&
         value <= static_cast<uint8_t>(MemberFiles::kEmpty);
}

}  // namespace

uint64_t dir_identity(const struct stat& info) {
  const uint64_t fields[] = {static_cast<uint64_t>(info.st_ino),
                             static_cast<uint64_t>(info.st_mtim.tv_sec),
                             static_cast<uint64_t>(info.st_mtim.tv_nsec),
                             static_cast<uint64_t>(info.st_ctim.tv_sec),
                             static_cast<uint64_t>(info.st_ctim.tv_nsec)};
  uint64_t identity = splitmix64(static_cast<uint64_t>(info.st_dev));
  // Mixing after each field makes its place count: the same number in two fields does not cancel
  // out, as it would in a plain XOR of them all.
  for (uint64_t field : fields) identity = splitmix64(identity ^ field);
  return identity;
}

bool dir_settled(const struct stat& info, time_t now) {
  // A directory changed at 1000 is settled from 1002 on. A modification time ahead of `now`, as
  // after the clock was set back, is not settled.
  return static_cast<int64_t>(info.st_mtim.tv_sec) + kSettledSeconds <=
         static_cast<int64_t>(now);
}

uint16_t name_case(const char* found) {
  uint16_t letter_case = 0;
  for (size_t i = 0; i < kLongestCased && found[i] != '\0'; ++i) {
    // mix.APH sets bits 0, 1 and 2 and gives 7; digits, dots and capitals leave their bits clear.
    if (found[i] >= 'a' && found[i] <= 'z') letter_case |= static_cast<uint16_t>(1u << i);
  }
  return letter_case;
}

void name_in_case(const char* upper, uint16_t letter_case, char* out) {
  size_t i = 0;
  for (; upper[i] != '\0'; ++i) {
    const char c = upper[i];
    // The index is tested before the shift, which would be undefined once i reached the width of
    // an int. kNoFile has all its bits set and would turn the first 12 bytes' letters to lower
    // case, so callers must rule it out first.
    const bool lower = i < kLongestCased && (letter_case >> i & 1u) != 0;
    out[i] = lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  out[i] = '\0';
}

size_t snapshot_encode(const DirSnapshot& snapshot, unsigned char* out, size_t out_size) {
  if (snapshot.count == 0 || snapshot.count > kMostMembers) return 0;
  const size_t size =
      kSnapshotHeaderSize + static_cast<size_t>(snapshot.count) * kSnapshotEntrySize + 8;
  if (size > out_size) return 0;
  // Clears the reserved bytes and the padding of the entries, as snapshot_decode refuses a file
  // whose reserved bytes are not zero.
  memset(out, 0, size);
  memcpy(out, kMark, sizeof kMark);
  put_le64(out + 8, snapshot.directory);
  put_name_field(out + 16, snapshot.name);
  put_le16(out + 24, snapshot.count);
  put_le16(out + 26, snapshot.shadow_case);
  for (uint16_t i = 0; i < snapshot.count; ++i) {
    const SnapshotMember& m = snapshot.member[i];
    unsigned char* entry = out + kSnapshotHeaderSize + i * kSnapshotEntrySize;
    put_name_field(entry, m.name);
    entry[8] = static_cast<uint8_t>(m.files);
    put_le16(entry + 10, m.cookie_case);
    put_le16(entry + 12, m.index_case);
    put_le64(entry + 16, m.records);
    put_le64(entry + 24, m.identity);
  }
  put_le64(out + size - 8, deck_check(out, size - 8));
  return size;
}

bool snapshot_decode(const unsigned char* bytes, size_t length, DirSnapshot* snapshot) {
  snapshot->count = 0;
  if (length < kSnapshotHeaderSize + kSnapshotEntrySize + 8 ||
      memcmp(bytes, kMark, sizeof kMark) != 0) {
    return false;
  }
  const uint16_t count = get_le16(bytes + 24);
  // The length must fit the count exactly: 3 members need 32 + 96 + 8 = 136 bytes. Once it does,
  // no entry read in the loop runs past the end.
  if (count == 0 || count > kMostMembers || get_le32(bytes + 28) != 0 ||
      length != kSnapshotHeaderSize + count * kSnapshotEntrySize + 8 ||
      get_le64(bytes + length - 8) != deck_check(bytes, length - 8)) {
    return false;
  }
  snapshot->directory = get_le64(bytes + 8);
  snapshot->shadow_case = get_le16(bytes + 26);
  if (!get_name_field(bytes + 16, snapshot->name) || !is_case(snapshot->shadow_case)) {
    return false;
  }
  for (uint16_t i = 0; i < count; ++i) {
    SnapshotMember* m = &snapshot->member[i];
    const unsigned char* entry = bytes + kSnapshotHeaderSize + i * kSnapshotEntrySize;
    if (!get_name_field(entry, m->name) || !is_member_files(entry[8]) || entry[9] != 0 ||
        get_le16(entry + 14) != 0) {
      return false;
    }
    m->files = static_cast<MemberFiles>(entry[8]);
    m->cookie_case = get_le16(entry + 10);
    m->index_case = get_le16(entry + 12);
    m->records = get_le64(entry + 16);
    m->identity = get_le64(entry + 24);
    if (!is_case(m->cookie_case) || !is_case(m->index_case)) return false;
    const bool usable = m->files == MemberFiles::kUsable;
    // A member that can be shown has both its files and records; one that cannot, no count.
    if (usable != (m->records != 0) || (!usable && m->identity != 0) ||
        (usable && (m->cookie_case == kNoFile || m->index_case == kNoFile))) {
      return false;
    }
  }
  snapshot->count = count;
  return true;
}

void snapshot_file_name(const HashKey& key, const char* cookie_dir, const char* name, char* out,
                        size_t out_size) {
  state_file_name(keyed_hash(key, cookie_dir, strlen(cookie_dir)), name, ".dir", out,
                  out_size);
}

bool snapshot_read(const StateDir& dir, const char* file_name, DirSnapshot* snapshot) {
  snapshot->count = 0;
  // O_NOFOLLOW refuses a symbolic link at the name, and O_NONBLOCK keeps the open from waiting on
  // a FIFO that has no writer.
  const int fd =
      openat(dir.fd, file_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // One read: a file of more than a snapshot's bytes, or one cut short, is none.
  unsigned char bytes[kLargestSnapshotFile + 1];
  const ssize_t length = read(fd, bytes, sizeof bytes);
  close(fd);
  return length > 0 && snapshot_decode(bytes, static_cast<size_t>(length), snapshot);
}

bool snapshot_write(const StateDir& dir, const char* file_name, const DirSnapshot& snapshot) {
  unsigned char bytes[kLargestSnapshotFile];
  const size_t size = snapshot_encode(snapshot, bytes, sizeof bytes);
  if (size == 0) return false;
  // There is no O_TRUNC, since the old bytes must survive until they are known to be a snapshot's,
  // and O_RDWR lets the mark be read through the same descriptor.
  const int fd = openat(dir.fd, file_name,
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A file of the name that is no snapshot (a sysop's own) is left as it is.
  struct stat there = {};
  unsigned char mark[sizeof kMark];
  bool written = fstat(fd, &there) == 0 && S_ISREG(there.st_mode) &&
                 (there.st_size == 0 ||
                  (pread(fd, mark, sizeof mark, 0) == static_cast<ssize_t>(sizeof mark) &&
                   memcmp(mark, kMark, sizeof kMark) == 0));
  // One write from the start, smaller than a page: a run that reads the file as it is
  // written, or after a crash in the middle, finds a file that does not check, and reads
  // the directory itself.
  written = written && pwrite(fd, bytes, size, 0) == static_cast<ssize_t>(size) &&
            (there.st_size <= static_cast<off_t>(size) ||
             ftruncate(fd, static_cast<off_t>(size)) == 0);
  // Where a snapshot of 136 bytes gives way to one of 72, the tail has to go, as a file longer
  // than its count calls for is refused on reading. A failed truncation therefore counts as not
  // written.
  close(fd);
  return written;
}
