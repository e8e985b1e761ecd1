#include "host/draw/caller.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Caller, IsNamedByTheBestSourceTheRunHas) {
  const CallerFacts board = {nullptr, true, "DOOR.SYS", nullptr, nullptr, 26, nullptr,
                             nullptr, 1000};
  struct Row {
    CallerFacts facts;
    CallerFrom from;
    const char* key;
    const char* why;  // a word of the note
  } rows[] = {
      {{"77", true, "DOOR.SYS", nullptr, "12", 26, "Ada", nullptr, 1000},
       CallerFrom::kOption, "77", "--caller"},
      {{"0", true, "DOOR.SYS", nullptr, "12", 26, "Ada", nullptr, 1000},
       CallerFrom::kNobody, "", "--caller names nobody"},
      {{nullptr, false, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1000},
       CallerFrom::kLogin, "1000", "login user"},
      {{nullptr, true, "BBSDEV.DRP", "a7f3-key", nullptr, 0, nullptr, "Ada", 1000},
       CallerFrom::kUserKey, "a7f3-key", "line 5, the user key"},
      {{nullptr, true, "BBSDEV.DRP", "", nullptr, 0, nullptr, "Ada", 1000},
       CallerFrom::kNobody, "", "names nobody"},
      {{nullptr, true, "DOOR32.SYS", nullptr, "0042", 5, "Ada", nullptr, 1000},
       CallerFrom::kUserNumber, "42", "line 5, the user number"},
      {{nullptr, true, "DOOR.SYS", nullptr, "999999", 26, "Ada", nullptr, 1000},
       CallerFrom::kNobody, "", "line 26, the user number, names nobody"},
      {{nullptr, true, "DOOR.SYS", nullptr, "0", 26, "Ada", nullptr, 1000},
       CallerFrom::kNobody, "", "names nobody"},
      {{nullptr, true, "DOOR.SYS", nullptr, "", 26, "Ada Lovelace", nullptr, 1000},
       CallerFrom::kName, "Ada Lovelace", "no user number"},
      {{nullptr, true, "DOOR.SYS", nullptr, nullptr, 26, "", "Countess", 1000},
       CallerFrom::kName, "Countess", "no user number"},
      {board, CallerFrom::kNobody, "", "no user number and no caller's name"},
  };
  for (const Row& row : rows) {
    const Caller caller = decide_caller(row.facts);
    EXPECT_EQ(caller.from, row.from) << row.why;
    EXPECT_STREQ(caller.key, row.key) << row.why;
    EXPECT_NE(std::string(caller.why).find(row.why), std::string::npos) << caller.why;
    if (caller.key[0] != '\0') {
      EXPECT_EQ(std::string(caller.why).find(caller.key), std::string::npos)
          << "the note names the key: " << caller.why;
    }
  }
}

TEST(Caller, NamesNobody) {
  for (const char* value : {"", "  ", "0", "000", "999999", " 999999 "}) {
    EXPECT_TRUE(names_nobody(value)) << "'" << value << "'";
  }
  for (const char* value : {"1", "99999", "9999999", "Ada", "0x0", "guest"}) {
    EXPECT_FALSE(names_nobody(value)) << "'" << value << "'";
  }
}

TEST(Caller, IsHashedUnderTheKeyAndItsKind) {
  const HashKey key = {1, 2};
  Caller board = {};
  board.from = CallerFrom::kUserNumber;
  snprintf(board.key, sizeof board.key, "1000");
  Caller login = board;
  login.from = CallerFrom::kLogin;
  Caller option = board;
  option.from = CallerFrom::kOption;
  EXPECT_EQ(caller_hash(key, board), caller_hash(key, option));  // one board, one caller
  EXPECT_NE(caller_hash(key, board), caller_hash(key, login));
  EXPECT_NE(caller_hash(key, board), caller_hash({1, 3}, board));
}

}  // namespace
