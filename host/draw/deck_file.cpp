#include "host/draw/deck_file.h"

#include <cstring>

#include "host/draw/le_bytes.h"

namespace {

constexpr unsigned char kMark[8] = {'V', 'R', 'D', 'E', 'C', 'K', 0x00, 0x01};

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

void put_name_field(unsigned char* p, const char* name) {
  memset(p, 0, kLongestName);
  memcpy(p, name, strnlen(name, kLongestName));
}

bool get_name_field(const unsigned char* p, char* out) {
  size_t length = 0;
  while (length < kLongestName && p[length] != 0) ++length;
  for (size_t i = length; i < kLongestName; ++i) {
    if (p[i] != 0) return false;
  }
  memcpy(out, p, length);
  out[length] = '\0';
  if (!is_cookie_name(out)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') return false;
  }
  return true;
}

uint64_t deck_check(const unsigned char* bytes, size_t length) {
  uint64_t check = 0x56524445434B2D31ull;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) check = mix(check ^ get_le64(bytes + at));
  uint64_t last = 0;
  for (size_t i = 0; at + i < length; ++i) {
    last |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  }
  if (at < length) check = mix(check ^ last);
  return mix(check ^ length);
}

void upper_name(const char* name, char* out) {
  size_t i = 0;
  for (; i < kLongestName && name[i] != '\0'; ++i) {
    const char c = name[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
  }
  out[i] = '\0';
}

size_t deck_file_size(const DeckState& state) {
  return kDeckHeaderSize + static_cast<size_t>(state.members) * kDeckEntrySize + kDeckCheckSize;
}

size_t deck_encode(const DeckState& state, unsigned char* out, size_t out_size) {
  if (state.members == 0 || state.members > kMostMembers) return 0;
  const size_t size = deck_file_size(state);
  if (size > out_size) return 0;
  memset(out, 0, size);
  memcpy(out, kMark, sizeof kMark);
  put_le64(out + 8, state.caller);
  put_name_field(out + 16, state.name);
  put_le32(out + 24, state.day);
  put_le32(out + 28, state.day_member);
  put_le64(out + 32, state.day_record);
  put_le32(out + 40, state.members);
  for (uint16_t i = 0; i < state.members; ++i) {
    const DeckMember& m = state.member[i];
    unsigned char* entry = out + kDeckHeaderSize + i * kDeckEntrySize;
    put_name_field(entry, m.name);
    put_le64(entry + 8, m.identity);
    put_le64(entry + 16, m.records);
    put_le64(entry + 24, m.seed);
    put_le64(entry + 32, m.orders);
    put_le64(entry + 40, m.position);
  }
  const size_t checked = size - kDeckCheckSize;
  put_le64(out + checked, deck_check(out, checked));
  return size;
}

DeckRead deck_decode(const unsigned char* bytes, size_t length, DeckState* state) {
  *state = DeckState{};
  if (length < sizeof kMark || memcmp(bytes, kMark, sizeof kMark) != 0) {
    return DeckRead::kForeign;
  }
  if (length < kDeckHeaderSize + kDeckEntrySize + kDeckCheckSize) return DeckRead::kTorn;
  const uint32_t members = get_le32(bytes + 40);
  if (members == 0 || members > kMostMembers || get_le32(bytes + 44) != 0 ||
      length != kDeckHeaderSize + members * kDeckEntrySize + kDeckCheckSize) {
    return DeckRead::kTorn;
  }
  const size_t checked = length - kDeckCheckSize;
  if (get_le64(bytes + checked) != deck_check(bytes, checked)) return DeckRead::kTorn;
  state->caller = get_le64(bytes + 8);
  state->day = get_le32(bytes + 24);
  state->day_member = get_le32(bytes + 28);
  state->day_record = get_le64(bytes + 32);
  state->members = static_cast<uint16_t>(members);
  if (!get_name_field(bytes + 16, state->name)) return DeckRead::kTorn;
  if (state->day != 0 && state->day_member >= members) return DeckRead::kTorn;
  for (uint32_t i = 0; i < members; ++i) {
    DeckMember* m = &state->member[i];
    const unsigned char* entry = bytes + kDeckHeaderSize + i * kDeckEntrySize;
    if (!get_name_field(entry, m->name)) return DeckRead::kTorn;
    m->identity = get_le64(entry + 8);
    m->records = get_le64(entry + 16);
    m->seed = get_le64(entry + 24);
    m->orders = get_le64(entry + 32);
    m->position = get_le64(entry + 40);
    if (m->records == 0 || m->position > m->records) return DeckRead::kTorn;
    if (state->day != 0 && state->day_member == i && state->day_record >= m->records) {
      return DeckRead::kTorn;
    }
  }
  return DeckRead::kGood;
}
