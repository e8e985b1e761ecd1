// The readers of the state directory's files on any bytes: a deck file's and a cookie
// directory's snapshot's. A file one takes must be the very bytes the writer makes of what it
// read (one form for each), hold nothing the file cannot hold, and never be one once cut
// short: a file torn by a full disk, or read as it is written, is never read as one.
//
// Input: a flags byte, then the file. With flag bit 0 the file's last 8 bytes are made its
// check first, so that the fuzzer can reach what lies behind the check; with bit 1 the file
// is read as a snapshot (dir_snapshot.h), else as a deck.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/draw/deck_file.h"
#include "host/draw/dir_snapshot.h"

namespace {

bool is_case(uint16_t letter_case) { return letter_case == kNoFile || letter_case < 1u << 12; }

void check_snapshot(const std::vector<unsigned char>& file) {
  unsigned char* exact = new unsigned char[file.size()];
  memcpy(exact, file.data(), file.size());
  DirSnapshot snapshot;
  const bool read = snapshot_decode(exact, file.size(), &snapshot);
  delete[] exact;
  if (!read) return;
  unsigned char again[kLargestSnapshotFile];
  const size_t length = snapshot_encode(snapshot, again, sizeof again);
  if (length != file.size() || memcmp(again, file.data(), length) != 0) {
    fuzz_fail("a snapshot read from %zu bytes is written as %zu other bytes", file.size(),
              length);
  }
  if (snapshot.count == 0 || snapshot.count > kMostMembers) fuzz_fail("%u members", snapshot.count);
  if (!is_case(snapshot.shadow_case)) fuzz_fail("a shadowed file's case of %x", snapshot.shadow_case);
  for (uint16_t i = 0; i < snapshot.count; ++i) {
    const SnapshotMember& m = snapshot.member[i];
    const bool usable = m.files == MemberFiles::kUsable;
    if (usable != (m.records != 0) || !is_case(m.cookie_case) || !is_case(m.index_case) ||
        (usable && (m.cookie_case == kNoFile || m.index_case == kNoFile))) {
      fuzz_fail("member %u: files %u, %llu records", i, static_cast<unsigned>(m.files),
                static_cast<unsigned long long>(m.records));
    }
    if (m.name[0] == '\0' || strlen(m.name) > kLongestName) fuzz_fail("member %u's name", i);
  }
  for (size_t cut = 0; cut < file.size(); cut += 1 + cut / 2) {
    DirSnapshot torn;
    if (snapshot_decode(file.data(), cut, &torn)) {
      fuzz_fail("the snapshot cut to %zu of its %zu bytes reads as one", cut, file.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kLargestDeckFile + 64) return 0;
  std::vector<unsigned char> file(data + 1, data + size);
  if ((data[0] & 1) != 0 && file.size() >= kDeckCheckSize) {
    const size_t checked = file.size() - kDeckCheckSize;
    const uint64_t check = deck_check(file.data(), checked);
    for (size_t i = 0; i < kDeckCheckSize; ++i) {
      file[checked + i] = static_cast<unsigned char>(check >> (8 * i));
    }
  }
  if ((data[0] & 2) != 0) {
    check_snapshot(file);
    return 0;
  }
  // Exactly the file's bytes, so that a read past them is seen.
  unsigned char* exact = new unsigned char[file.size() + 1];
  memcpy(exact, file.data(), file.size());
  DeckState state;
  const DeckRead read = deck_decode(exact, file.size(), &state);
  delete[] exact;
  if (read != DeckRead::kGood) return 0;

  unsigned char again[kLargestDeckFile];
  const size_t length = deck_encode(state, again, sizeof again);
  if (length != file.size() || memcmp(again, file.data(), length) != 0) {
    fuzz_fail("a deck read from %zu bytes is written as %zu other bytes", file.size(), length);
  }
  if (state.members == 0 || state.members > kMostMembers) fuzz_fail("%u members", state.members);
  for (uint16_t i = 0; i < state.members; ++i) {
    const DeckMember& m = state.member[i];
    if (m.records == 0 || m.position > m.records) {
      fuzz_fail("member %u at %llu of %llu", i, static_cast<unsigned long long>(m.position),
                static_cast<unsigned long long>(m.records));
    }
    if (m.name[0] == '\0' || strlen(m.name) > kLongestName) fuzz_fail("member %u's name", i);
  }
  if (state.day != 0 && (state.day_member >= state.members ||
                         state.day_record >= state.member[state.day_member].records)) {
    fuzz_fail("a cookie of the day that is none");
  }
  for (size_t cut = 0; cut < file.size(); cut += 1 + cut / 2) {
    DeckState torn;
    if (deck_decode(file.data(), cut, &torn) == DeckRead::kGood) {
      fuzz_fail("the file cut to %zu of its %zu bytes reads as a deck", cut, file.size());
    }
  }
  return 0;
}
