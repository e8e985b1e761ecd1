/*
 * Checks the rated-file rules from the setting's text to the decision for a caller, and the
 * reading of levels from drop files. Each test walks a table or list of cases and prints the
 * failing one.
 */
#include "host/draw/rated.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Rated, ShowsARatedFileFromTheLevelOn) {
  RatedFiles rated = {};
  char message[128] = "";
  // Two blanks between the names must not yield an empty name, and the lower-case one must match
  // in any case below.
  ASSERT_TRUE(parse_rated("JOKES  offensiv", &rated, message, sizeof message)) << message;
  rated.level_given = true;
  rated.level = 50;
  const CallerLevel unknown = {false, 0};
  struct Row {
    const char* name;
    CallerLevel level;
    bool shown;
    const char* what;
  } rows[] = {
      {"WISDOM", {true, 0}, true, "a file not rated: every caller"},
      {"WISDOM", unknown, true, "a file not rated: a login shell too"},
      {"OFFENSIV", {true, 49}, false, "below the level"},
      {"Offensiv", {true, 50}, true, "at the level, any case"},
      {"jokes", {true, 255}, true, "above it"},
      {"JOKES", {true, kSysopLevel}, true, "a sysop"},
      {"JOKES", unknown, false, "a level not known: not shown"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(rated_shown(&rated, row.name, row.level), row.shown) << row.what;
  }
  // The same list with the bound lowered to 0 now admits the unknown level refused above.
  rated.level = 0;
  EXPECT_TRUE(rated_shown(&rated, "JOKES", unknown)) << "level 0: a login shell too";
}

TEST(Rated, RefusesNamesNoCookieFileHas) {
  // One name is too long, the others hold a character not allowed; each gets a fresh list, so no
  // case depends on another.
  for (const char* text : {"TOOLONGNAME", "A/B", ".X"}) {
    RatedFiles rated = {};
    char message[128] = "";
    EXPECT_FALSE(parse_rated(text, &rated, message, sizeof message)) << text;
    EXPECT_NE(std::string(message).find("rated file"), std::string::npos) << message;
  }
}

TEST(Rated, ReadsADropFilesLevel) {
  struct Row {
    const char* text;
    bool sysop_word;
    bool known;
    int64_t level;
  } rows[] = {
      {"100", false, true, 100},
      {"0", false, true, 0},
      {"Sysop", true, true, kSysopLevel},  // BBSDEV.DRP
      {"sysop", false, false, 0},          // a word where a number belongs
      {"", false, false, 0},
      {"-5", false, false, 0},
      {"10a", false, false, 0},
  };
  for (const Row& row : rows) {
    // Left unset on purpose: the parser must clear it even when it refuses the text.
    CallerLevel level;
    EXPECT_EQ(parse_caller_level(row.text, strlen(row.text), row.sysop_word, &level), row.known)
        << row.text;
    EXPECT_EQ(level.known, row.known) << row.text;
    // After a refusal only `known` has a meaning to check.
    if (row.known) {
      EXPECT_EQ(level.level, row.level) << row.text;
    }
  }
}

}  // namespace
