/*
 * Checks the reading of groups, the table's refusals and the weights, each test walking an array
 * of cases and tagging a failure with the case it came from. parse and group_of take a text
 * through parse_group, and members_of writes the result back as text so that a whole member list
 * is compared in one step. Refusals are matched by a piece of their message, so rewording a
 * message in group.cpp can fail a test here.
 */
#include "host/draw/group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Parsed {
  bool ok;
  CookieGroup group;
  std::string message;
};

Parsed parse(const std::string& text) {
  Parsed p;
  // parse_group writes the message only when it refuses, so the buffer needs a value of its own
  // before the call.
  char message[256] = "";
  p.ok = parse_group(text.c_str(), &p.group, message, sizeof message);
  p.message = message;
  return p;
}

// The keyword of an equal group leaves no trace in this text, so the rule has to be compared on
// its own.
std::string members_of(const CookieGroup& g) {
  std::string text;
  for (uint16_t i = 0; i < g.count; ++i) {
    text += (i > 0 ? " " : "") + std::string(g.member[i].name);
    if (g.member[i].share != 0) text += " " + std::to_string(g.member[i].share) + "%";
  }
  return text;
}

TEST(Group, ReadsEachForm) {
  struct Row {
    const char* text;
    const char* name;
    GroupRule rule;
    const char* members;  // as read: names and shares
  } rows[] = {
      {"ALL: JOKES WISDOM LINUX", "ALL", GroupRule::kByCount, "JOKES WISDOM LINUX"},
      {"MIX: JOKES 30% WISDOM 70%", "MIX", GroupRule::kByShare, "JOKES 30% WISDOM 70%"},
      {"MIX: JOKES 30% WISDOM LINUX", "MIX", GroupRule::kByShare, "JOKES 30% WISDOM LINUX"},
      {"EACH: equal JOKES WISDOM", "EACH", GroupRule::kEqual, "JOKES WISDOM"},
      {"each:EQUAL jokes", "each", GroupRule::kEqual, "jokes"},  // any case, no blank needed
      {"  A  :\tB   C  ", "A", GroupRule::kByCount, "B C"},       // blanks and tabs around
      {"ONE: ONLY", "ONE", GroupRule::kByCount, "ONLY"},           // a name for another
      {"M: A 100%", "M", GroupRule::kByShare, "A 100%"},
      {"M: A 1% B", "M", GroupRule::kByShare, "A 1% B"},
      {"M: 12345678 X_1-2", "M", GroupRule::kByCount, "12345678 X_1-2"},  // 8 characters
  };
  for (const Row& row : rows) {
    const Parsed p = parse(row.text);
    // Stops at a refusal, since the group is then only partly filled.
    ASSERT_TRUE(p.ok) << row.text << ": " << p.message;
    EXPECT_STREQ(p.group.name, row.name) << row.text;
    EXPECT_EQ(p.group.rule, row.rule) << row.text;
    EXPECT_EQ(members_of(p.group), row.members) << row.text;
  }
}

// Every refused form, with a word of what its message must say.
TEST(Group, RefusesEveryBadForm) {
  std::string many = "BIG:";
  // Runs to kMostMembers inclusive, F0 to F64, which makes 65 different names: one over the limit,
  // and no repeat that the check for doubles would catch first.
  for (int i = 0; i <= static_cast<int>(kMostMembers); ++i) many += " F" + std::to_string(i);
  struct Row {
    std::string text;
    const char* says;
  } rows[] = {
      {"MIX: JOKES 60% WISDOM 50%", "over 100%"},
      {"MIX: JOKES 101%", "whole percent"},
      {"MIX: JOKES 100% WISDOM", "leaving nothing for 1 member"},
      {"MIX: JOKES 50% WISDOM 50% LINUX", "leaving nothing"},
      {"MIX: JOKES 30% WISDOM 30%", "no member without a share"},
      {"TOOLONGNAME: JOKES", "longer than 8"},
      {"MIX: JOKES LONGERNAME", "longer than 8"},
      {"MIX: JOKES WISDOM jokes", "named twice"},  // without regard to case
      {"MIX: JOKES MIX", "among its own members"},
      {"MIX: JOKES mix", "among its own members"},
      {"MIX JOKES", "no ':'"},
      {": JOKES", "no group name"},
      {"MIX:", "no members"},
      {"MIX: equal", "no members"},
      {"MIX: 30% JOKES", "follows no member"},
      {"MIX: JOKES 30% 20%", "follows no member"},
      {"MIX: equal JOKES 30% WISDOM", "takes no share"},
      {"MIX: JOKES 0%", "whole percent"},
      {"MIX: JOKES 12.5% WISDOM", "whole percent"},
      {"MIX: JOKES x% WISDOM", "whole percent"},
      {"MIX: JOKES %", "whole percent"},
      {"MIX: ../ETC", "no cookie-file name"},
      {"MIX: .HIDDEN", "no cookie-file name"},
      {"M/X: JOKES", "no cookie-file name"},
      {many, "more than 64 members"},
  };
  for (const Row& row : rows) {
    const Parsed p = parse(row.text);
    EXPECT_FALSE(p.ok) << row.text;
    // Shows which check refused the text: without it "MIX: 30% JOKES" would pass here even if it
    // were turned down as a bad name.
    EXPECT_NE(p.message.find(row.says), std::string::npos) << row.text << ": " << p.message;
  }
}

// The rows sit on the limits: 8 bytes pass and 9 do not, bytes from 0x80 up pass, and blanks and
// separators come after a letter so that only that byte can be the cause.
TEST(Group, WhatACookieFileNameHolds) {
  struct Row {
    const char* name;
    bool ok;
  } rows[] = {
      {"JOKES", true},     {"A", true},        {"12345678", true},  {"A-B_C!~", true},
      {"\xE9T\xE9", true},  {"", false},        {".HIDDEN", false},  {"123456789", false},
      {"A B", false},      {"A\tB", false},     {"A\x7F", false},     {"A/B", false},
      {"A\\B", false},     {"A:B", false},      {"A%B", false},      {"\x1F", false},
  };
  for (const Row& row : rows) EXPECT_EQ(is_cookie_name(row.name), row.ok) << row.name;
}

CookieGroup group_of(const std::string& text) {
  const Parsed p = parse(text);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and need a void
  // function; a refused text therefore still hands back its group.
  EXPECT_TRUE(p.ok) << text << ": " << p.message;
  return p.group;
}

// The rows run in order on one table and build on each other: MIX starts with JOKES and WISDOM
// from source 0, the second row swaps in LINUX from source 1, and only then is "LINUX: A B"
// refused as a member of mix.
TEST(Group, TheTableReplacesAnEarlierSourceAndRefusesTheRest) {
  GroupTable table = {};
  char message[256] = "";
  ASSERT_TRUE(group_table_put(&table, group_of("MIX: JOKES WISDOM"), 0, message, sizeof message));
  struct Row {
    const char* text;
    uint8_t source;
    bool ok;
    const char* says;
  } rows[] = {
      {"mix: LINUX", 0, false, "given twice"},            // the same file names it twice
      {"mix: LINUX", 1, true, ""},                        // the command line wins over it
      {"MIX: LINUX", 1, false, "given twice"},
      {"ALL: MIX LINUX", 1, false, "is a group"},         // a member that is a group
      {"LINUX: A B", 1, false, "is a member of group mix"},
      {"ALL: JOKES WISDOM", 1, true, ""},
  };
  for (const Row& row : rows) {
    // Cleared for each row, since a success leaves the last refusal's text in place.
    message[0] = '\0';
    EXPECT_EQ(group_table_put(&table, group_of(row.text), row.source, message, sizeof message),
              row.ok)
        << row.text;
    EXPECT_NE(std::string(message).find(row.says), std::string::npos) << row.text << message;
  }
  // Two and not three: the replaced MIX kept its slot, and the refused groups took none.
  ASSERT_EQ(table.count, 2u);
  ASSERT_NE(find_group(&table, "Mix"), nullptr);
  EXPECT_STREQ(find_group(&table, "Mix")->member[0].name, "LINUX");
  // JOKES is a member of ALL, but the search looks at group names only.
  EXPECT_EQ(find_group(&table, "JOKES"), nullptr);
}

// What each member weighs: the rule's arithmetic, with members that cannot be shown.
TEST(Group, WeighsEachMemberByItsRule) {
  // Weights have no fixed sum, so the rows give parts of the whole. For "G: A 30% B 20% C" with C
  // missing, the weights are 30 and 20 and the total 50, hence 0.6 and 0.4.
  struct Row {
    const char* group;
    std::vector<uint64_t> records;
    std::vector<bool> usable;
    std::vector<double> shares;  // each member's part of the whole, 0 to 1
    const char* what;
  } rows[] = {
      {"G: A B C", {10, 30, 60}, {true, true, true}, {0.1, 0.3, 0.6}, "by count"},
      {"G: A B C", {10, 30, 60}, {true, false, true}, {1 / 7.0, 0, 6 / 7.0},
       "a member missing: the rest by count"},
      {"G: A 30% B 70%", {1, 1000}, {true, true}, {0.3, 0.7}, "shares, whatever the counts"},
      {"G: A 30% B C", {5, 10, 30}, {true, true, true}, {0.3, 0.7 * 0.25, 0.7 * 0.75},
       "the rest split by count"},
      {"G: A 30% B C", {5, 10, 30}, {true, false, true}, {0.3, 0, 0.7},
       "the rest to the member left"},
      {"G: A 30% B C", {5, 10, 30}, {false, true, true}, {0, 0.25, 0.75},
       "a shared member missing: its share to the others"},
      {"G: A 30% B 20% C", {5, 10, 30}, {true, true, false}, {0.6, 0.4, 0},
       "no member left for the rest: the shares alone"},
      {"G: equal A B C", {1, 100, 10000}, {true, true, true}, {1 / 3.0, 1 / 3.0, 1 / 3.0},
       "equal, whatever the counts"},
      {"G: equal A B C", {1, 100, 10000}, {true, true, false}, {0.5, 0.5, 0}, "equal, one gone"},
  };
  for (const Row& row : rows) {
    const CookieGroup g = group_of(row.group);
    // std::vector<bool> packs its values as bits and has no array of bool to pass on, so they are
    // copied into one; the records can be passed as they are.
    bool usable[kMostMembers];
    for (size_t i = 0; i < row.usable.size(); ++i) usable[i] = row.usable[i];
    double weight[kMostMembers];
    const double total = group_weights(g, row.records.data(), usable, weight);
    ASSERT_GT(total, 0) << row.what;
    for (size_t i = 0; i < row.shares.size(); ++i) {
      EXPECT_NEAR(weight[i] / total, row.shares[i], 1e-9) << row.what << ", member " << i;
    }
  }
  const CookieGroup g = group_of("G: A B");
  const uint64_t records[] = {3, 4};
  const bool none[] = {false, false};
  double weight[2];
  // Exact equality holds here, as the total is a sum of plain zeros.
  EXPECT_EQ(group_weights(g, records, none, weight), 0);
}

}  // namespace
