/*
 * Draws cookies from decks kept in memory and checks which records come, how often, and what
 * outlives a change of the files. The tests follow one order of calls: deck_begin for a caller and
 * a name, deck_align to match the state's entries with the sources, then draws through `take` or
 * deck_take. deck_align must come first, since it sets each source's `entry`, the index into the
 * state's members that the draws and checks use. Every random generator starts from a fixed seed,
 * so an outcome can be repeated.
 */
#include "host/draw/deck.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Makes a usable source whose `entry` means nothing until deck_align has filled it. A test that
// later gives the same name another identity stands for an index written anew.
DrawSource source(const char* name, uint64_t records, uint64_t identity = 1) {
  DrawSource s = {};
  snprintf(s.name, sizeof s.name, "%s", name);
  s.usable = true;
  s.records = records;
  s.identity = identity;
  return s;
}

CookieGroup group_of(const char* text) {
  CookieGroup g;
  char message[256] = "";
  EXPECT_TRUE(parse_group(text, &g, message, sizeof message)) << message;
  return g;
}

using Card = std::pair<int, uint64_t>;  // a source and its record

// deck_choose picks the source and deck_take then takes the next card of that source's own order.
// A negative choice gives {-1, 0}, which cannot pass for a card since sources count from 0; the
// tests assert on it before they use the index.
Card take(DeckState* state, const CookieGroup* group, DrawSource* sources, uint16_t count,
          DrawRandom* random) {
  const int s = deck_choose(state, group, sources, count, random);
  if (s < 0) return {-1, 0};
  return {s, deck_take(state, sources[s].entry)};
}

TEST(Deck, ACookieFileGoesThroughEveryRecordOnceAndThenAgain) {
  for (uint64_t records : {1, 2, 10, 97}) {
    DeckState state;
    deck_begin(&state, 5, "JOKES");
    DrawSource sources[] = {source("JOKES", records)};
    DrawRandom random;
    draw_random_init(&random, records);
    deck_align(&state, sources, 1, &random);
    std::vector<uint64_t> first;
    std::vector<uint64_t> second;
    for (int pass = 0; pass < 2; ++pass) {
      std::set<uint64_t> seen;
      for (uint64_t i = 0; i < records; ++i) {
        const Card card = take(&state, nullptr, sources, 1, &random);
        ASSERT_EQ(card.first, 0);
        EXPECT_TRUE(seen.insert(card.second).second) << records << ": record twice";
        (pass == 0 ? first : second).push_back(card.second);
      }
      EXPECT_EQ(seen.size(), records);
    }
    // A short deck can repeat its order by chance: one record has a single order and two records
    // only two, while 10 records have 3,628,800.
    if (records >= 10) {
      EXPECT_NE(first, second) << "the next order is another";
    }
  }
}

TEST(Deck, TwoCallersGetTwoOrders) {
  std::vector<uint64_t> orders[2];
  for (uint64_t caller = 0; caller < 2; ++caller) {
    DeckState state;
    // Only the caller's number, 1 or 2, differs between the two rounds, so unequal orders show
    // that it takes part in the order.
    deck_begin(&state, caller + 1, "JOKES");
    DrawSource sources[] = {source("JOKES", 30)};
    DrawRandom random;  // the same seeds, as with a fixed clock
    draw_random_init(&random, 42);
    deck_align(&state, sources, 1, &random);
    for (int i = 0; i < 30; ++i) orders[caller].push_back(deck_take(&state, sources[0].entry));
  }
  EXPECT_NE(orders[0], orders[1]);
}

// A group by count is one deck over all its members' cookies: every cookie once before any
// comes again, whatever the members' sizes.
TEST(Deck, AGroupByCountGoesThroughAllItsCookiesOnce) {
  const CookieGroup g = group_of("ALL: A B C");
  DrawSource sources[] = {source("A", 1), source("B", 7), source("C", 40)};
  DeckState state;
  deck_begin(&state, 9, "ALL");
  DrawRandom random;
  draw_random_init(&random, 3);
  deck_align(&state, sources, 3, &random);
  for (int pass = 0; pass < 3; ++pass) {
    std::set<Card> seen;
    // The deck holds 1 + 7 + 40 = 48 cookies. A set of pairs keeps equal record numbers of
    // different members apart.
    for (int i = 0; i < 48; ++i) {
      const Card card = take(&state, &g, sources, 3, &random);
      ASSERT_GE(card.first, 0);
      EXPECT_TRUE(seen.insert(card).second) << "pass " << pass << ": a cookie twice";
    }
    EXPECT_EQ(seen.size(), 48u);
  }
}

// Chi-square at a significance of 0.001, by degrees of freedom: a fair draw exceeds it once in
// a thousand runs, and the seeds below are fixed, so the test never flickers.
double chi_square_bound(size_t degrees) {
  static const double kBound[] = {0, 10.83, 13.82, 16.27, 18.47};
  return kBound[degrees];
}

// The members a share draw picks over many draws, against what each should get.
TEST(Deck, MembersComeByTheirSharesOverManyDraws) {
  // With A at 30%, the remaining 70% goes to B and C by their counts, 10 to 30, which gives 0.175
  // and 0.525. With B missing, A's 20 and C's leftover 50 are scaled up from a total of 70, which
  // gives 2/7 and 5/7.
  struct Row {
    const char* group;
    std::vector<uint64_t> records;
    std::vector<bool> usable;
    std::vector<double> expected;  // each member's part
    const char* what;
  } rows[] = {
      {"G: A B C", {10, 30, 60}, {true, true, true}, {0.1, 0.3, 0.6}, "counts"},
      {"G: A 30% B 70%", {1000, 3}, {true, true}, {0.3, 0.7}, "shares"},
      {"G: A 30% B C", {5, 10, 30}, {true, true, true}, {0.3, 0.175, 0.525}, "leftover shares"},
      {"G: equal A B C", {1, 50, 500}, {true, true, true}, {1 / 3.0, 1 / 3.0, 1 / 3.0}, "equal"},
      {"G: A 20% B 30% C", {10, 10, 10}, {true, false, true}, {2 / 7.0, 0, 5 / 7.0},
       "a missing member"},
  };
  constexpr int kDraws = 20000;
  for (const Row& row : rows) {
    const CookieGroup g = group_of(row.group);
    DrawSource sources[kMostMembers];
    for (uint16_t i = 0; i < g.count; ++i) {
      sources[i] = source(g.member[i].name, row.records[i]);
      sources[i].usable = row.usable[i];
    }
    DeckState state;
    deck_begin(&state, 1, "G");
    DrawRandom random;
    draw_random_init(&random, 2026);
    deck_align(&state, sources, g.count, &random);
    std::vector<int> picked(g.count, 0);
    for (int d = 0; d < kDraws; ++d) {
      const Card card = take(&state, &g, sources, g.count, &random);
      ASSERT_GE(card.first, 0);
      ++picked[card.first];
    }
    double chi = 0;
    size_t cells = 0;
    for (uint16_t i = 0; i < g.count; ++i) {
      const double want = row.expected[i] * kDraws;
      // A member expected never to come is held to exactly zero. It would divide by zero below,
      // and it is no cell of the chi-square, so it must not add a degree of freedom.
      if (want == 0) {
        EXPECT_EQ(picked[i], 0) << row.what << ": a member that cannot be shown came";
        continue;
      }
      chi += (picked[i] - want) * (picked[i] - want) / want;
      ++cells;
    }
    EXPECT_LT(chi, chi_square_bound(cells - 1)) << row.what;
  }
}

TEST(Deck, AnIndexRewrittenBeginsANewOrderAndAMissingOneKeepsItsPlace) {
  const CookieGroup g = group_of("G: A B");
  DrawSource sources[] = {source("A", 10, 100), source("B", 10, 200)};
  DeckState state;
  deck_begin(&state, 1, "G");
  DrawRandom random;
  draw_random_init(&random, 1);
  deck_align(&state, sources, 2, &random);
  EXPECT_TRUE(sources[0].order_began && sources[1].order_began);
  for (int i = 0; i < 6; ++i) take(&state, &g, sources, 2, &random);
  const DeckMember a = state.member[sources[0].entry];
  const DeckMember b = state.member[sources[1].entry];

  sources[1].usable = false;  // B's files are gone for a run
  // B stays listed but unusable, so its entry and position are kept while only A can be chosen.
  deck_align(&state, sources, 2, &random);
  EXPECT_FALSE(sources[0].order_began);
  EXPECT_EQ(state.member[sources[1].entry].position, b.position);
  EXPECT_EQ(take(&state, &g, sources, 2, &random).first, 0);

  sources[1].usable = true;
  sources[0].identity = 101;  // vridx wrote A's index anew
  deck_align(&state, sources, 2, &random);
  EXPECT_TRUE(sources[0].order_began);
  EXPECT_FALSE(sources[1].order_began);
  EXPECT_EQ(state.member[sources[0].entry].position, 0u);
  EXPECT_NE(state.member[sources[0].entry].seed, a.seed);
  EXPECT_EQ(state.member[sources[1].entry].position, b.position);

  // A source that is not listed at all loses its entry, unlike one merely unusable, and B moves
  // down to index 0.
  DrawSource only_b[] = {source("B", 10, 200)};  // A left the group
  deck_align(&state, only_b, 1, &random);
  EXPECT_EQ(state.members, 1u);
  EXPECT_STREQ(state.member[0].name, "B");
}

TEST(Deck, ACookieOfTheDayIsForgottenWhenItsOrderBeginsAnew) {
  DrawSource sources[] = {source("A", 10, 100), source("B", 10, 200)};
  DeckState state;
  deck_begin(&state, 1, "G");
  DrawRandom random;
  draw_random_init(&random, 1);
  deck_align(&state, sources, 2, &random);
  state.day = 20261225;
  state.day_member = sources[1].entry;
  state.day_record = 4;
  DrawSource reordered[] = {sources[1], sources[0]};  // B now first: its entry moves with it
  deck_align(&state, reordered, 2, &random);
  EXPECT_EQ(state.day, 20261225u);
  EXPECT_EQ(state.day_member, reordered[0].entry);
  // The new identity renews B's order, and the card kept for the day belonged to the old index; a
  // day of 0 means that none is kept.
  reordered[0].identity = 201;
  deck_align(&state, reordered, 2, &random);
  EXPECT_EQ(state.day, 0u);
}

}  // namespace
