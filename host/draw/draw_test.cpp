#include "host/draw/draw.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/e2e_support.h"

namespace {

// A cookie directory: COOKIES/<name>.APH of cookies "<name> <n>" (or those given), with an
// index in the case vridx writes it.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cookies = board / "COOKIES/";
    mkdir(cookies.c_str(), 0700);
    mkdir(state_path().c_str(), 0700);
  }
  void TearDown() override { draw_run_end(&run); }

  std::string state_path() const { return board / "state"; }

  void make_file(const std::string& name, const std::vector<std::string>& texts) {
    std::string file;
    std::string index;
    for (const std::string& text : texts) {
      file += "**\r\n";
      const uint32_t offset = static_cast<uint32_t>(file.size());
      for (int b = 0; b < 4; ++b) index += static_cast<char>((offset >> (8 * b)) & 0xFF);
      file += text + "\r\n";
    }
    write_file(cookies + name + ".APH", file);
    write_file(cookies + name + ".idx", index);
  }

  void make_file(const std::string& name, int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(name + " " + std::to_string(i));
    make_file(name, texts);
  }

  // A run's draw: the settings, and a caller `caller` with a deck when `deck` is set.
  void begin_run(uint64_t caller = 1, CallerLevel level = {true, 10}) {
    draw_run_end(&run);
    run = DrawRun{};
    run.settings = settings;
    run.settings.groups = &groups;
    run.settings.rated = &rated;
    run.level = level;
    draw_random_init(&run.random, seed++);
    run.today = 20261225;
    run.quiet = quiet;
    run.now = now;
    if (settings.deck) {
      char message[512];
      ASSERT_TRUE(state_dir_open(state_path().c_str(), &run.state, message, sizeof message))
          << message;
      run.deck_open = true;
      run.caller = caller;
    }
  }

  // The cookie the door would be shown for `name` in a run of its own.
  std::string drawn(const std::string& name, const FitScreen* screen = nullptr,
                    uint64_t caller = 1) {
    begin_run(caller);
    draw_decide(&run, cookies.c_str(), name.c_str(), screen, &choice);
    return shown(choice);
  }

  // The first line of the chosen cookie, or "(pass)" / "(refused)".
  static std::string shown(const DrawChoice& c) {
    if (c.outcome == DrawOutcome::kPassThrough) return "(pass)";
    if (c.outcome == DrawOutcome::kRefused) return "(refused)";
    const std::string file = read_file(draw_cookie_path(c));
    const size_t end = file.find('\r', static_cast<size_t>(c.offset));
    return file.substr(static_cast<size_t>(c.offset), end - static_cast<size_t>(c.offset));
  }

  void add_group(const char* text) {
    CookieGroup g;
    char message[256];
    ASSERT_TRUE(parse_group(text, &g, message, sizeof message)) << message;
    ASSERT_TRUE(group_table_put(&groups, g, 0, message, sizeof message)) << message;
  }

  std::string notes() const { return draw_notes(choice); }
  std::string faults() const { return draw_faults(choice); }

  TempDir board;
  std::string cookies;
  DrawSettings settings = {nullptr, nullptr, false, false, false, CookieCharset::kAuto};
  GroupTable groups = {};
  RatedFiles rated = {};
  DrawRun run = {};
  DrawChoice choice = {};
  uint64_t seed = 1;
  bool quiet = false;
  time_t now = 0;  // the runs' time: 0 takes no directory for settled

  // Makes the cookie directory look changed last an hour ago, and the runs' time now.
  void settle() {
    now = time(nullptr);
    const timespec times[2] = {{0, UTIME_OMIT}, {now - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, cookies.c_str(), times, 0), 0);
  }

  bool remembered() const {
    return notes().find("the cookie directory as the state directory last found it") !=
           std::string::npos;
  }
};

TEST_F(DrawTest, WithoutASettingTheDoorHasItsFilesAsTheyAre) {
  make_file("JOKES", 5);
  EXPECT_EQ(drawn("jokes"), "(pass)");
  settings.daily = true;
  EXPECT_EQ(drawn("jokes"), "(pass)") << "a cookie of the day alone is the door's own draw";
  EXPECT_EQ(notes(), "");
}

TEST_F(DrawTest, ADeckShowsEveryCookieOnceAndThenEveryCookieAgain) {
  constexpr int kCookies = 12;
  make_file("JOKES", kCookies);
  settings.deck = true;
  for (int pass = 0; pass < 2; ++pass) {
    std::set<std::string> seen;
    for (int i = 0; i < kCookies; ++i) {
      const std::string cookie = drawn("jokes");
      EXPECT_TRUE(seen.insert(cookie).second) << "pass " << pass << ": " << cookie << " twice";
      EXPECT_NE(notes().find("position " + std::to_string(i + 1) + " of 12"), std::string::npos)
          << notes();
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCookies));
  }
  // One file for the deck, and the key.
  EXPECT_EQ(list_dir(state_path()).size(), 2u);
}

TEST_F(DrawTest, TwoCallersHaveTwoDecks) {
  make_file("JOKES", 20);
  settings.deck = true;
  std::vector<std::string> orders[2];
  for (int i = 0; i < 20; ++i) {
    for (uint64_t caller = 0; caller < 2; ++caller) {
      orders[caller].push_back(drawn("JOKES", nullptr, caller + 100));
    }
  }
  EXPECT_NE(orders[0], orders[1]);
  EXPECT_EQ(std::set<std::string>(orders[1].begin(), orders[1].end()).size(), 20u);
}

TEST_F(DrawTest, AnIndexWrittenAnewBeginsTheOrderAgain) {
  make_file("JOKES", 8);
  settings.deck = true;
  std::set<std::string> seen;
  for (int i = 0; i < 7; ++i) seen.insert(drawn("JOKES"));
  // vridx replaces the index by a new file, whatever its bytes.
  const std::string index = read_file(cookies + "JOKES.idx");
  unlink((cookies + "JOKES.idx").c_str());
  write_file(cookies + "JOKES.idx", index);
  std::set<std::string> after;
  for (int i = 0; i < 8; ++i) {
    after.insert(drawn("JOKES"));
    if (i == 0) {
      EXPECT_NE(notes().find("a new order begins"), std::string::npos) << notes();
      EXPECT_NE(notes().find("position 1 of 8"), std::string::npos) << notes();
    }
  }
  EXPECT_EQ(after.size(), 8u);
}

// What may stand in the place of a caller's deck file: the caller gets a cookie every time,
// from the plain draw, and a note says why.
TEST_F(DrawTest, ABrokenDeckFileNeverKeepsACookieFromTheCaller) {
  make_file("JOKES", 4);
  settings.deck = true;
  drawn("JOKES");
  std::vector<std::string> names = list_dir(state_path());
  std::string deck_file;
  for (const std::string& n : names) {
    if (n.size() > 5 && n.substr(n.size() - 5) == ".deck") deck_file = state_path() + "/" + n;
  }
  ASSERT_FALSE(deck_file.empty());
  const std::string good = read_file(deck_file);
  struct Row {
    const char* what;
    std::string bytes;  // written in the deck file's place
    const char* says;
    bool kept;          // the file is left as it was
  } rows[] = {
      {"torn", good.substr(0, 50), "is torn", false},
      {"foreign", "not a deck\n", "is no deck file", true},
  };
  for (const Row& row : rows) {
    write_file(deck_file, row.bytes);
    const std::string cookie = drawn("JOKES");
    EXPECT_EQ(cookie.rfind("JOKES ", 0), 0u) << row.what << ": " << cookie;
    EXPECT_NE(faults().find(row.says), std::string::npos) << row.what << ": " << faults();
    EXPECT_NE(faults().find("the plain draw"), std::string::npos) << faults();
    EXPECT_EQ(read_file(deck_file) == row.bytes, row.kept) << row.what;
  }
  // A torn file begins the deck anew: the next run has its deck again.
  write_file(deck_file, good.substr(0, 50));
  drawn("JOKES");
  drawn("JOKES");
  EXPECT_NE(notes().find("the caller's deck, position 1 of 4"), std::string::npos) << notes();

  // Unwritable: immutable for root, who writes any other file; without its write
  // permission, and its directory's, for anyone else.
  const std::string before = read_file(deck_file);
  if (!make_unwritable(deck_file, state_path(), true)) {
    GTEST_SKIP() << "the file system makes no file immutable, and root writes any other";
  }
  const std::string cookie = drawn("JOKES");
  make_unwritable(deck_file, state_path(), false);
  EXPECT_EQ(cookie.rfind("JOKES ", 0), 0u) << "unwritable: " << cookie;
  EXPECT_NE(faults().find("cannot "), std::string::npos) << faults();
  EXPECT_NE(faults().find("the plain draw"), std::string::npos) << faults();
  EXPECT_EQ(notes().find("deck, position"), std::string::npos) << "a step not kept: " << notes();
  EXPECT_EQ(read_file(deck_file), before);
}

// Without --verbose no one reads the notes: a quiet run writes none, and every fault still.
TEST_F(DrawTest, AQuietRunKeepsNoNoteButEveryFault) {
  make_file("JOKES", 4);
  make_file("PUNS", 4);
  add_group("FUN: JOKES PUNS");
  settings.deck = true;
  settings.fit = true;
  FitScreen screen = {};
  rows_init(&screen.start, 80, false);
  screen.page_rows = 24;
  screen.cookie_charset = CookieCharset::kAuto;
  screen.count = count_as_written;
  for (bool q : {false, true}) {
    quiet = q;
    const std::string cookie = drawn("FUN", &screen);
    EXPECT_TRUE(cookie.rfind("JOKES ", 0) == 0 || cookie.rfind("PUNS ", 0) == 0) << cookie;
    EXPECT_EQ(notes().empty(), q) << "quiet " << q << ": " << notes();
  }
  std::string deck_file;
  for (const std::string& n : list_dir(state_path())) {
    if (n.size() > 5 && n.substr(n.size() - 5) == ".deck") deck_file = state_path() + "/" + n;
  }
  ASSERT_FALSE(deck_file.empty());
  write_file(deck_file, read_file(deck_file).substr(0, 50));
  const std::string cookie = drawn("FUN", &screen);
  EXPECT_TRUE(cookie.rfind("JOKES ", 0) == 0 || cookie.rfind("PUNS ", 0) == 0) << cookie;
  EXPECT_EQ(notes(), "");
  EXPECT_NE(faults().find("is torn"), std::string::npos) << faults();
}

// With a state directory, what a run finds of a settled cookie directory spares the runs
// after it reading it again, until it changes: the draw goes on as it would.
TEST_F(DrawTest, ASettledDirectoryIsReadOnceWhileItStaysAsItIs) {
  make_file("JOKES", 3);
  make_file("PUNS", 2);
  add_group("FUN: JOKES PUNS");
  settings.deck = true;
  settle();
  std::set<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const std::string cookie = drawn("FUN");
    EXPECT_TRUE(seen.insert(cookie).second) << cookie << " twice";
    EXPECT_EQ(remembered(), i > 0) << i << ": " << notes();
  }
  EXPECT_EQ(seen.size(), 5u) << "the whole group once";

  // A member's cookie file renamed to another case changes the directory: it is read
  // again, and the file found by its new name, until it settles and is kept again.
  ASSERT_EQ(rename((cookies + "PUNS.APH").c_str(), (cookies + "puns.aph").c_str()), 0);
  std::set<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    if (i == 5) settle();
    drawn("FUN");
    EXPECT_EQ(remembered(), i > 5) << i << ": " << notes();
    ASSERT_EQ(choice.outcome, DrawOutcome::kChosen) << notes();
    paths.insert(draw_cookie_path(choice));
  }
  EXPECT_EQ(paths, (std::set<std::string>{cookies + "JOKES.APH", cookies + "puns.aph"}));
  // Without a settled directory, or without a time, nothing is kept.
  for (const std::string& n : list_dir(state_path())) {
    if (n.size() > 4 && n.substr(n.size() - 4) == ".dir") unlink((state_path() + "/" + n).c_str());
  }
  now = 0;
  drawn("FUN");
  drawn("FUN");
  EXPECT_FALSE(remembered()) << notes();
}

// An index written over where it stands leaves the directory as it was: the run that draws
// from it finds it out, reads the directory again, and the member's order begins anew.
TEST_F(DrawTest, AnIndexWrittenOverInPlaceIsFoundOutWhenItIsDrawnFrom) {
  make_file("JOKES", 4);
  settings.deck = true;
  settle();
  drawn("JOKES");
  drawn("JOKES");
  ASSERT_TRUE(remembered()) << notes();
  EXPECT_NE(notes().find("position 2 of 4"), std::string::npos) << notes();
  struct stat before = {};
  ASSERT_EQ(stat((cookies + "JOKES.idx").c_str(), &before), 0);
  make_file("JOKES", 6);
  struct stat after = {};
  ASSERT_EQ(stat((cookies + "JOKES.idx").c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino) << "written where it stands";
  const std::string cookie = drawn("JOKES");
  EXPECT_EQ(cookie.rfind("JOKES ", 0), 0u) << cookie;
  EXPECT_NE(notes().find("read again: an index changed where it stands"), std::string::npos)
      << notes();
  EXPECT_NE(notes().find("position 1 of 6"), std::string::npos) << notes();
  drawn("JOKES");
  EXPECT_TRUE(remembered()) << "kept anew: " << notes();
  EXPECT_NE(notes().find("position 2 of 6"), std::string::npos) << notes();
}

TEST_F(DrawTest, TheStateOfAHugeIndexIsAsSmallAsThatOfASmallOne) {
  settings.deck = true;
  make_file("SMALL", 10);
  make_file("HUGE", 1);
  // A sparse index of 4 GiB: 2^30 records, the door's records all but the first at offset 0.
  ASSERT_EQ(truncate((cookies + "HUGE.idx").c_str(), int64_t{4} << 30), 0);
  drawn("SMALL");
  drawn("HUGE");
  EXPECT_NE(notes().find("of 1073741824"), std::string::npos) << notes();
  std::vector<off_t> sizes;
  for (const std::string& n : list_dir(state_path())) {
    struct stat info = {};
    ASSERT_EQ(stat((state_path() + "/" + n).c_str(), &info), 0);
    if (n.find(".deck") != std::string::npos) sizes.push_back(info.st_size);
  }
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], sizes[1]);
}

TEST_F(DrawTest, ADeckOverAGroupByCountShowsEveryCookieOfTheGroupOnce) {
  make_file("A", 2);
  make_file("B", 5);
  make_file("C", 9);
  add_group("ALL: A B C");
  settings.deck = true;
  for (int pass = 0; pass < 2; ++pass) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(seen.insert(drawn("all")).second);
    EXPECT_EQ(seen.size(), 16u);
  }
  EXPECT_NE(notes().find("group ALL: member"), std::string::npos) << notes();
}

// A group's cookie is read from its file by the draw, and that file is the door's: a file
// renamed over it after the decision does not change what the door is shown. Without a
// group or --fit the draw reads no cookie file, and keeps none.
TEST_F(DrawTest, TheDoorReadsTheCookieFileTheDrawRead) {
  make_file("A", {"the one measured"});
  make_file("B", {"put in its place"});
  add_group("ONE: A");
  begin_run();
  draw_decide(&run, cookies.c_str(), "one", nullptr, &choice);
  ASSERT_EQ(shown(choice), "the one measured");
  ASSERT_EQ(rename((cookies + "B.APH").c_str(), (cookies + "A.APH").c_str()), 0);
  const int fd = draw_take_cookie_fd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(draw_take_cookie_fd(), -1);  // taken once
  char text[16] = {};
  EXPECT_EQ(pread(fd, text, sizeof text, static_cast<off_t>(choice.offset)), 16);
  EXPECT_EQ(std::string(text, sizeof text), "the one measured");
  close(fd);
  make_file("C", 3);
  begin_run();
  draw_decide(&run, cookies.c_str(), "c", nullptr, &choice);
  EXPECT_EQ(choice.outcome, DrawOutcome::kPassThrough);
  EXPECT_EQ(draw_take_cookie_fd(), -1);
}

double chi_square_bound(size_t degrees) {
  static const double kBound[] = {0, 10.83, 13.82, 16.27, 18.47};
  return kBound[degrees];
}

// Shares measured over many runs' draws, through the files: counts from the indexes' sizes, a
// member missing and a member whose index no longer fits its cookie file passed over.
TEST_F(DrawTest, GroupMembersComeByTheirShares) {
  make_file("A", 10);
  make_file("B", 30);
  make_file("C", 60);
  make_file("STALE", 10);
  write_file(cookies + "STALE.APH", "rewritten since, without a separator line\r\n");
  struct Row {
    const char* group;
    std::map<std::string, double> expected;  // by the member's name
    const char* what;
  } rows[] = {
      {"G1: A B C", {{"A", 0.1}, {"B", 0.3}, {"C", 0.6}}, "by count"},
      {"G2: A 50% B 50%", {{"A", 0.5}, {"B", 0.5}}, "by share"},
      {"G3: A 40% B C", {{"A", 0.4}, {"B", 0.2}, {"C", 0.4}}, "the rest by count"},
      {"G4: equal A C", {{"A", 0.5}, {"C", 0.5}}, "equal"},
      {"G5: A 20% GONE 30% C", {{"A", 2 / 7.0}, {"C", 5 / 7.0}}, "a missing member"},
      {"G6: A STALE", {{"A", 1.0}}, "a stale member"},
  };
  constexpr int kDraws = 3000;
  for (const Row& row : rows) {
    add_group(row.group);
    std::map<std::string, int> picked;
    std::string name(row.group, strchr(row.group, ':') - row.group);
    for (int d = 0; d < kDraws; ++d) {
      const std::string cookie = drawn(name);
      ASSERT_NE(cookie.find(' '), std::string::npos) << row.what << ": " << cookie;
      ++picked[cookie.substr(0, cookie.find(' '))];
    }
    double chi = 0;
    for (const auto& [member, part] : row.expected) {
      const double want = part * kDraws;
      chi += (picked[member] - want) * (picked[member] - want) / want;
    }
    EXPECT_EQ(picked.size(), row.expected.size()) << row.what;
    if (row.expected.size() > 1) {
      EXPECT_LT(chi, chi_square_bound(row.expected.size() - 1)) << row.what;
    }
  }
  drawn("G5");
  EXPECT_NE(notes().find("GONE: passed over: no cookie file"), std::string::npos) << notes();
  for (int d = 0; d < 20 && notes().find("STALE: passed over") == std::string::npos; ++d) {
    drawn("G6");
  }
  EXPECT_NE(notes().find("STALE: passed over: its index no longer fits"), std::string::npos)
      << notes();
}

TEST_F(DrawTest, AGroupWithNoMemberToShowSendsTheDoorToItsDefault) {
  add_group("NONE: GONE ALSO");
  make_file("NONE", 3);
  EXPECT_EQ(drawn("none"), "(refused)");
  EXPECT_NE(notes().find("shadows the cookie file NONE.APH"), std::string::npos) << notes();
  EXPECT_NE(notes().find("no member can be shown"), std::string::npos) << notes();
}

TEST_F(DrawTest, RatedFilesAreShownFromTheLevelOn) {
  make_file("JOKES", 3);
  make_file("RUDE", 3);
  add_group("MIX: JOKES RUDE");
  char message[128];
  ASSERT_TRUE(parse_rated("RUDE", &rated, message, sizeof message));
  rated.level_given = true;
  rated.level = 50;
  struct Row {
    CallerLevel level;
    const char* direct;  // what the door gets for RUDE
    bool in_group;       // RUDE's cookies come in MIX
    const char* what;
  } rows[] = {
      {{true, 49}, "(refused)", false, "below the level"},
      {{true, 50}, "(pass)", true, "at the level"},
      {{true, kSysopLevel}, "(pass)", true, "a sysop"},
      {{false, 0}, "(refused)", false, "a login shell"},
  };
  for (const Row& row : rows) {
    begin_run(1, row.level);
    draw_decide(&run, cookies.c_str(), "rude", nullptr, &choice);
    EXPECT_EQ(shown(choice), row.direct) << row.what;
    bool rude = false;
    for (int d = 0; d < 60; ++d) {
      begin_run(1, row.level);
      draw_decide(&run, cookies.c_str(), "MIX", nullptr, &choice);
      rude = rude || shown(choice).rfind("RUDE", 0) == 0;
    }
    EXPECT_EQ(rude, row.in_group) << row.what;
  }
}

// --fit: of cookies of 1 to 9 lines, only those that fit the rows left come, at every page
// size; with no cookie short enough, the shortest.
TEST_F(DrawTest, FitShowsOnlyCookiesThatFitThePage) {
  std::vector<std::string> texts;
  for (int lines = 9; lines >= 1; --lines) {
    std::string text = std::to_string(lines) + " lines";
    for (int l = 1; l < lines; ++l) text += "\r\nmore";
    texts.push_back(text);
  }
  make_file("TALL", texts);
  settings.fit = true;
  for (uint32_t page_rows : {1u, 3u, 5u, 8u}) {
    for (uint32_t used : {0u, 1u}) {
      FitScreen screen = {};
      rows_init(&screen.start, 80, false);
      screen.start.rows = used;
      screen.page_rows = page_rows;
      screen.cookie_charset = CookieCharset::kAuto;
      screen.count = count_as_written;
      for (int d = 0; d < 30; ++d) {
        const std::string cookie = drawn("TALL", &screen);
        const int lines = cookie[0] - '0';
        const int left = static_cast<int>(page_rows - used);
        if (left >= 1) {
          EXPECT_LE(lines, left) << page_rows << " rows, " << used << " used";
        } else {
          EXPECT_EQ(lines, 1) << "none fits: the shortest";
          EXPECT_NE(notes().find("the shortest met"), std::string::npos) << notes();
        }
      }
    }
  }
}

TEST_F(DrawTest, FitWithADeckPassesCookiesOverAsSeen) {
  make_file("TALL", {"1 line", "2 lines\r\nx", "3 lines\r\nx\r\ny", "1 also"});
  settings.fit = true;
  settings.deck = true;
  FitScreen screen = {};
  rows_init(&screen.start, 80, false);
  screen.page_rows = 1;
  screen.cookie_charset = CookieCharset::kAuto;
  screen.count = count_as_written;
  // Forty runs, twenty orders of four: every run shows a short one, also one that begins
  // near the end of an order whose last cookies are tall, and each order shows both.
  std::multiset<std::string> counted;
  int passed = 0;
  for (int d = 0; d < 40; ++d) {
    const std::string cookie = drawn("TALL", &screen);
    EXPECT_TRUE(cookie == "1 line" || cookie == "1 also") << d << ": " << notes();
    EXPECT_EQ(notes().find("none fits"), std::string::npos) << notes();
    if (notes().find("fit: passed over") != std::string::npos) ++passed;
    counted.insert(cookie);
  }
  EXPECT_EQ(counted.count("1 line"), 20u);
  EXPECT_EQ(counted.count("1 also"), 20u);
  EXPECT_GE(passed, 10);
}

TEST_F(DrawTest, ACookieOfTheDayIsEachCallersOwnAndTheNextOfTheirDeck) {
  make_file("JOKES", 30);
  settings.deck = true;
  settings.daily = true;
  std::string first[2];
  for (uint64_t caller = 0; caller < 2; ++caller) {
    first[caller] = drawn("JOKES", nullptr, caller + 1);
    for (int again = 0; again < 3; ++again) {
      EXPECT_EQ(drawn("JOKES", nullptr, caller + 1), first[caller]);
      EXPECT_NE(notes().find("cookie of the day"), std::string::npos) << notes();
    }
  }
  // A new day: the next cookie of the deck, not one seen before.
  std::set<std::string> days = {first[0]};
  for (uint32_t day = 20261226; day < 20261226 + 29; ++day) {
    begin_run(1);
    run.today = day;
    draw_decide(&run, cookies.c_str(), "JOKES", nullptr, &choice);
    EXPECT_TRUE(days.insert(shown(choice)).second) << day;
  }
  EXPECT_EQ(days.size(), 30u);
}

}  // namespace
