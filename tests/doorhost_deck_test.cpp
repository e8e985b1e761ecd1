// Each caller's own deck, run by run through doorhost and the door: every cookie once before
// any comes again, an order for each caller, a new order after vridx writes the index anew,
// the cookie of the day, the caller a drop file names or none, and deck files that are torn,
// foreign or cannot be written, none of which keeps a cookie from the caller.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/draw_support.h"

namespace {

class DeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    mkdir((board / "state").c_str(), 0700);
    mkdir((board / "node").c_str(), 0700);
  }
  // A run of the caller `user` (DOOR32.SYS's user number) with a deck.
  RunResult deck_run(const std::string& name, const std::string& user,
                     const std::vector<std::string>& more = {}) {
    write_file(board / "node/DOOR32.SYS", door32_of(user));
    std::vector<std::string> options = {"--deck", "--state-dir", board / "state", "--dropfile",
                                        board / "node", "--verbose"};
    options.insert(options.end(), more.begin(), more.end());
    return draw_run(board, options, name);
  }
  std::string deck_file() {
    for (const std::string& n : list_dir(board / "state")) {
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".deck") == 0) return board / ("state/" + n);
    }
    return "";
  }
  TempDir board;
};

TEST_F(DeckTest, NDrawsShowEveryCookieOnceAndTheNextNAgain) {
  constexpr int kCookies = 7;
  add_cookies(board, "JOKES", numbered("Joke", kCookies));
  for (int pass = 0; pass < 3; ++pass) {
    std::set<std::string> seen;
    for (int i = 1; i <= kCookies; ++i) {
      const RunResult r = deck_run("jokes", "42");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(seen.insert(cookie_shown(r)).second) << "pass " << pass << ": twice";
      EXPECT_NE(r.err.find("position " + std::to_string(i) + " of 7"), std::string::npos)
          << r.err;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCookies)) << "pass " << pass;
  }
}

TEST_F(DeckTest, TwoCallersGetTwoOrders) {
  add_cookies(board, "JOKES", numbered("Joke", 12));
  std::vector<std::string> orders[2];
  for (int i = 0; i < 12; ++i) {
    orders[0].push_back(cookie_shown(deck_run("jokes", "1")));
    orders[1].push_back(cookie_shown(deck_run("jokes", "2")));
  }
  EXPECT_NE(orders[0], orders[1]);
  for (const auto& order : orders) {
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), 12u);
  }
  // Each caller's deck is a file of its own, named by no caller's number. Beside them stand
  // the key and, once the cookie directory has stood unchanged long enough (a slow machine's
  // runs get there), the snapshot of it.
  size_t decks = 0;
  for (const std::string& name : list_dir(board / "state")) {
    EXPECT_EQ(name.find("-1-"), std::string::npos) << name;
    const bool deck = name.find("-JOKES.deck") == 16;
    EXPECT_TRUE(deck || name == "callers.key" || name.find("-JOKES.dir") == 16) << name;
    if (deck) ++decks;
  }
  EXPECT_EQ(decks, 2u);
}

// An edit that moves the cookies but keeps their count: vridx writes a new index of the same
// size, which the deck knows by its inode and time.
TEST_F(DeckTest, TheOrderBeginsAnewWhenVridxWritesTheIndex) {
  add_cookies(board, "JOKES", numbered("Joke", 6));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(deck_run("jokes", "42").status, 0);
  std::vector<std::string> edited = numbered("Joke", 6);
  edited[0] = "Joke 1, told at more length\n";
  write_file(board / "COOKIES/JOKES.APH", cookie_file(edited));
  const std::string index_before = read_file(board / "COOKIES/JOKES.idx");
  ASSERT_EQ(run_program({VRIDX_PATH, "jokes"}, board / "COOKIES").status, 0);
  ASSERT_EQ(read_file(board / "COOKIES/JOKES.idx").size(), index_before.size());
  std::set<std::string> seen;
  for (int i = 1; i <= 6; ++i) {
    const RunResult r = deck_run("jokes", "42");
    EXPECT_TRUE(seen.insert(cookie_shown(r)).second) << cookie_shown(r) << " twice";
    if (i == 1) {
      EXPECT_NE(r.err.find("a new order begins"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("position 1 of 6"), std::string::npos) << r.err;
    }
  }
}

// Who names the caller, from each drop file and --caller, and who names nobody: no deck then,
// the plain draw, said once with --verbose.
TEST_F(DeckTest, TheCallerIsTheDropFilesOrNobody) {
  add_cookies(board, "JOKES", numbered("Joke", 5));
  struct Row {
    std::string file;  // the drop file's name and text
    std::string text;
    std::vector<std::string> more;
    bool deck;
    const char* says;
  } rows[] = {
      {"DOOR32.SYS", door32_of("17"), {}, true, "DOOR32.SYS line 5, the user number"},
      {"DOOR32.SYS", door32_of("0"), {}, false, "DOOR32.SYS line 5, the user number, names nobody"},
      {"DOOR.SYS", door_sys_of("999999"), {}, false, "DOOR.SYS line 26, the user number, names "},
      {"DOOR.SYS", door_sys_of("3"), {}, true, "DOOR.SYS line 26"},
      {"BBSDEV.DRP", bbsdev_drp_of("k-7f3a", "20"), {}, true, "BBSDEV.DRP line 5, the user key"},
      {"BBSDEV.DRP", bbsdev_drp_of("", "20"), {}, false, "line 5, the user key, names nobody"},
      {"DORINFO1.DEF", dorinfo_of(10), {}, true, "named in DORINFO1.DEF (no user number)"},
      {"DOOR32.SYS", door32_of("0"), {"--caller", "55"}, true, "--caller"},
  };
  for (const Row& row : rows) {
    TempDir node;
    write_file(node / row.file, row.text);
    std::vector<std::string> options = {"--deck", "--state-dir", board / "state", "--dropfile",
                                        node.path, "--verbose"};
    options.insert(options.end(), row.more.begin(), row.more.end());
    const RunResult r = draw_run(board, options, "jokes");
    EXPECT_EQ(r.status, 0) << row.says << r.err;
    EXPECT_EQ(cookie_shown(r).rfind("Joke ", 0), 0u) << row.says << ": " << r.out;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << row.says << ": " << r.err;
    EXPECT_EQ(r.err.find("deck, position") != std::string::npos, row.deck) << r.err;
    EXPECT_EQ(r.err.find("no deck") != std::string::npos, !row.deck) << r.err;
    // Neither the number nor the key is ever shown.
    EXPECT_EQ(r.err.find("k-7f3a"), std::string::npos) << r.err;
  }
  // Outside a board, the login user.
  const RunResult login =
      draw_run(board, {"--deck", "--state-dir", board / "state", "--verbose"}, "jokes");
  EXPECT_NE(login.err.find("deck: the login user"), std::string::npos) << login.err;
}

// Whatever stands in the place of the caller's deck file, the caller gets a cookie, and the
// log gets one line; a torn file begins the deck anew, anything else is left as it was.
TEST_F(DeckTest, ATornForeignOrUnwritableDeckFileGivesACookieAndALine) {
  add_cookies(board, "JOKES", numbered("Joke", 5));
  ASSERT_EQ(deck_run("jokes", "42").status, 0);
  const std::string file = deck_file();
  ASSERT_FALSE(file.empty());
  const std::string good = read_file(file);
  struct Row {
    const char* what;
    std::string bytes;
    const char* says;
    bool kept;
  } rows[] = {
      {"torn", good.substr(0, good.size() / 2), "is torn: the caller's deck begins anew", false},
      {"foreign", "a sysop's notes\n", "is no deck file: left as it is", true},
  };
  for (const Row& row : rows) {
    write_file(file, row.bytes);
    const std::string log = board / "doorhost.log";
    unlink(log.c_str());
    const RunResult r = deck_run("jokes", "42", {"--log", log});
    EXPECT_EQ(r.status, 0) << row.what << r.err;
    EXPECT_EQ(cookie_shown(r).rfind("Joke ", 0), 0u) << row.what << ": " << r.out;
    const std::string logged = read_file(log);
    EXPECT_NE(logged.find(row.says), std::string::npos) << row.what << ": " << logged;
    EXPECT_EQ(count_of(logged, ".deck "), 1) << logged;
    EXPECT_EQ(read_file(file) == row.bytes, row.kept) << row.what;
  }
  // The torn file began the deck anew; the foreign one stands where the deck would.
  unlink(file.c_str());
  ASSERT_EQ(deck_run("jokes", "42").status, 0);
  const std::string before = read_file(file);
  if (!make_unwritable(file, board / "state", true)) {
    GTEST_SKIP() << "the file system makes no file immutable, and root writes any other";
  }
  const RunResult r = deck_run("jokes", "42");
  make_unwritable(file, board / "state", false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cookie_shown(r).rfind("Joke ", 0), 0u) << "unwritable: " << r.out;
  EXPECT_NE(r.err.find("the plain draw"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(file), before) << "a step that cannot be kept is not taken";
}

TEST_F(DeckTest, AMissingStateDirectoryGivesThePlainDraw) {
  add_cookies(board, "JOKES", numbered("Joke", 3));
  const std::vector<std::string> options = {"--deck", "--state-dir", board / "absent",
                                            "--caller", "9"};
  const RunResult r = draw_run(board, options, "jokes");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cookie_shown(r).rfind("Joke ", 0), 0u) << r.out;
  // Without a log or --verbose, standard error (a caller's screen on some boards) stays
  // quiet; with a log, it holds the line.
  EXPECT_EQ(r.err, "");
  const RunResult logged = draw_run(
      board, {"--deck", "--state-dir", board / "absent", "--caller", "9", "--log",
              board / "log"},
      "jokes");
  EXPECT_NE(read_file(board / "log").find("no deck: state directory"), std::string::npos)
      << read_file(board / "log");
}

TEST_F(DeckTest, ACookieOfTheDayIsEachCallersNextOne) {
  add_cookies(board, "JOKES", numbered("Joke", 40));
  std::string day[3];
  for (int caller = 0; caller < 3; ++caller) {
    const std::string user = std::to_string(caller + 1);
    day[caller] = cookie_shown(deck_run("jokes", user, {"--daily"}));
    for (int again = 0; again < 3; ++again) {
      const RunResult r = deck_run("jokes", user, {"--daily"});
      EXPECT_EQ(cookie_shown(r), day[caller]) << "caller " << user;
      EXPECT_NE(r.err.find("the caller's cookie of the day"), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(day[0] == day[1] && day[1] == day[2]) << "the same for every caller";
  // --daily alone is the same for every caller.
  std::set<std::string> alone;
  for (int caller = 1; caller <= 3; ++caller) {
    write_file(board / "node/DOOR32.SYS", door32_of(std::to_string(caller)));
    alone.insert(cookie_shown(draw_run(board, {"--daily", "--dropfile", board / "node"},
                                       "jokes")));
  }
  EXPECT_EQ(alone.size(), 1u);
}

// A run that no setting of the draw concerns draws as ever, to the bit: with a fixed clock it
// shows what it showed without the settings.
TEST_F(DeckTest, ANameNoSettingConcernsIsDrawnAsEver) {
  add_cookies(board, "JOKES", numbered("Joke", 300));
  add_cookies(board, "OTHER", numbered("Other", 3));
  for (int clock : {1, 1000, 123456}) {
    const RunResult plain = draw_run(board, {}, "jokes", clock);
    const RunResult grouped =
        draw_run(board, {"--group", "MIX: OTHER", "--rated", "OTHER", "--rated-level", "5"},
                 "jokes", clock);
    EXPECT_EQ(grouped.out, plain.out) << clock;
    EXPECT_EQ(grouped.status, 0);
  }
}

TEST_F(DeckTest, RefusesADeckWithoutAStateDirectory) {
  add_cookies(board, "JOKES", numbered("Joke", 3));
  const RunResult r = draw_run(board, {"--deck"}, "jokes");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--deck needs --state-dir"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
