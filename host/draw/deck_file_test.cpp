/*
 * Carries decks through deck_encode and deck_decode and compares what comes back. `sample` builds
 * a valid state and `encoded` gives the exact bytes of its file. One test reads those bytes
 * unchanged, one damages them after encoding, and one changes the state before encoding. Damaged
 * bytes meet the format and its check, while a changed state is encoded with a check that matches,
 * which leaves only its values to refuse.
 */
#include "host/draw/deck_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

DeckState sample(uint16_t members) {
  DeckState s = {};
  s.caller = 0x1122334455667788ull;
  upper_name("Mix", s.name);
  s.day = 20261225;
  // The day's card lies in the last member, the highest index a valid deck can name, and record 2
  // is within that member's 10 or more records.
  s.day_member = members - 1u;
  s.day_record = 2;
  s.members = members;
  for (uint16_t i = 0; i < members; ++i) {
    DeckMember* m = &s.member[i];
    snprintf(m->name, sizeof m->name, "F%u", static_cast<unsigned>(i % 1000u));
    m->identity = 1000u + i;
    m->records = 10u + i;
    m->seed = 0xABCDEFu * (i + 1u);
    m->orders = i;
    m->position = i % 3;
  }
  return s;
}

std::vector<unsigned char> encoded(const DeckState& s) {
  std::vector<unsigned char> bytes(kLargestDeckFile);
  // The returned size cuts the buffer to the file's real length, which the size checks and the
  // damage done at its end rely on.
  bytes.resize(deck_encode(s, bytes.data(), bytes.size()));
  return bytes;
}

TEST(DeckFile, ReadsWhatItWrote) {
  for (uint16_t members : {uint16_t{1}, uint16_t{2}, uint16_t{50}, uint16_t{64}}) {
    const DeckState s = sample(members);
    const std::vector<unsigned char> bytes = encoded(s);
    ASSERT_EQ(bytes.size(), deck_file_size(s));
    DeckState back;
    ASSERT_EQ(deck_decode(bytes.data(), bytes.size(), &back), DeckRead::kGood) << members;
    // Encoding the decoded deck again compares every field the file holds at once, and leaves out
    // struct padding, which a memcmp of the two states would include.
    EXPECT_EQ(encoded(back), bytes);
    EXPECT_STREQ(back.name, "MIX");
    EXPECT_EQ(back.member[members - 1].records, s.member[members - 1].records);
  }
  EXPECT_EQ(encoded(sample(1)).size(), 104u);  // the size the format's description gives
}

// Files a deck file can become: cut short by a full disk, a byte changed, grown, or written
// by something else. Each must be told, and none taken for a deck.
TEST(DeckFile, TellsATornFileFromAForeignOne) {
  const std::vector<unsigned char> good = encoded(sample(2));
  using Change = std::function<void(std::vector<unsigned char>*)>;
  struct Row {
    const char* what;
    Change change;
    DeckRead read;
  } rows[] = {
      {"cut after its mark", [](auto* b) { b->resize(8); }, DeckRead::kTorn},
      {"cut inside a member", [](auto* b) { b->resize(70); }, DeckRead::kTorn},
      {"its check cut off", [](auto* b) { b->resize(b->size() - 1); }, DeckRead::kTorn},
      {"a byte more", [](auto* b) { b->push_back(0); }, DeckRead::kTorn},
      {"a position changed", [](auto* b) { (*b)[48 + 40] ^= 1; }, DeckRead::kTorn},
      {"a member more than it holds", [](auto* b) { (*b)[40] = 3; }, DeckRead::kTorn},
      {"no member", [](auto* b) { (*b)[40] = 0; }, DeckRead::kTorn},
      {"another version", [](auto* b) { (*b)[7] = 2; }, DeckRead::kForeign},
      {"text", [](auto* b) { b->assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, DeckRead::kForeign},
      {"empty past its mark", [](auto* b) { b->assign(b->begin(), b->begin() + 3); },
       DeckRead::kForeign},
  };
  for (const Row& row : rows) {
    std::vector<unsigned char> bytes = good;
    row.change(&bytes);
    DeckState s;
    EXPECT_EQ(deck_decode(bytes.data(), bytes.size(), &s), row.read) << row.what;
  }
}

// A file whose check holds but whose values no deck has: written by hand, or by a fault.
TEST(DeckFile, RefusesValuesNoDeckHolds) {
  using Change = std::function<void(DeckState*)>;
  struct Row {
    const char* what;
    Change change;
  } rows[] = {
      {"a position past N", [](DeckState* s) { s->member[0].position = 11; }},
      {"no records", [](DeckState* s) { s->member[0].records = 0; }},
      {"a member without a name", [](DeckState* s) { s->member[1].name[0] = '\0'; }},
      {"a name in lower case", [](DeckState* s) { s->member[0].name[0] = 'f'; }},
      {"the day's member past the last", [](DeckState* s) { s->day_member = 2; }},
      {"the day's record past its member's", [](DeckState* s) { s->day_record = 11; }},
  };
  for (const Row& row : rows) {
    // The two members hold 10 and 11 records. Position 11 is thus past the first member's 10,
    // day_member 2 is one past the last index, 1, and day_record 11 is one past the second
    // member's last record, 10.
    DeckState s = sample(2);
    row.change(&s);
    const std::vector<unsigned char> bytes = encoded(s);
    DeckState back;
    EXPECT_EQ(deck_decode(bytes.data(), bytes.size(), &back), DeckRead::kTorn) << row.what;
  }
}

}  // namespace
