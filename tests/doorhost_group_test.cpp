// Groups and rated files through doorhost and the door: a group's shares over many runs, a
// group that shadows a cookie file, a member missing, a group with no member to show; every
// refused form named by its option or its settings file's line; rated files shown by each
// drop file's security level, asked for directly and in a group, and at a login shell.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/draw_support.h"

namespace {

class GroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    add_cookies(board, "DEFAULT", {"The default cookie.\n"});
    add_cookies(board, "JOKES", numbered("Joke", 10));
    add_cookies(board, "WISDOM", numbered("Wisdom", 30));
    add_cookies(board, "RUDE", numbered("Rude", 5));
  }
  // The member a run's cookie came from: the first word of its cookie.
  static std::string member_of(const RunResult& r) {
    const std::string cookie = cookie_shown(r);
    return cookie.substr(0, cookie.find(' '));
  }
  TempDir board;
};

// Shares over 600 runs against a chi-square bound at a significance of 0.001 (the rows'
// arithmetic is the unit tests'; this is the way through the door).
TEST_F(GroupTest, MembersComeByTheirSharesRunByRun) {
  constexpr int kRuns = 600;
  std::map<std::string, int> picked;
  for (int run = 0; run < kRuns; ++run) {
    const RunResult r = draw_run(board, {"--group", "MIX: JOKES 25% WISDOM"}, "mix");
    ASSERT_EQ(r.status, 0) << r.err;
    ++picked[member_of(r)];
  }
  EXPECT_EQ(picked.size(), 2u);
  const double jokes = kRuns * 0.25;
  const double wisdom = kRuns * 0.75;
  const double chi = (picked["Joke"] - jokes) * (picked["Joke"] - jokes) / jokes +
                     (picked["Wisdom"] - wisdom) * (picked["Wisdom"] - wisdom) / wisdom;
  EXPECT_LT(chi, 10.83) << picked["Joke"] << " jokes, " << picked["Wisdom"] << " wisdoms";
}

TEST_F(GroupTest, AGroupShadowsAFilePassesOverAMissingMemberAndFallsBack) {
  add_cookies(board, "ALL", {"The file ALL, never shown.\n"});
  const RunResult r = draw_run(board, {"--group", "ALL: JOKES GONE", "--verbose"}, "all");
  EXPECT_EQ(member_of(r), "Joke") << r.out;
  EXPECT_NE(r.err.find("group ALL shadows the cookie file ALL.APH"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("GONE: passed over: no cookie file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("group ALL: member JOKES"), std::string::npos) << r.err;

  const RunResult none = draw_run(board, {"--group", "NONE: GONE ALSO", "--verbose"}, "none");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(cookie_shown(none), "The default cookie.") << none.out;
  EXPECT_NE(none.err.find("no member can be shown"), std::string::npos) << none.err;
}

// Every refused form, from the command line with the option and from the settings file with
// its line; the run ends with status 2 and shows nothing.
TEST_F(GroupTest, EveryRefusedFormNamesItsPlace) {
  struct Row {
    std::vector<std::string> groups;  // given on the command line, or as the file's lines
    const char* says;
  } rows[] = {
      {{"MIX: JOKES 60% WISDOM 50%"}, "the shares of group MIX add up to 110%, over 100%"},
      {{"MIX: JOKES 100% WISDOM"}, "the shares of group MIX add up to 100%, leaving nothing"},
      {{"MIX: JOKES 30% WISDOM 20%"}, "the shares of group MIX add up to 50%, and no member"},
      {{"TOOLONGNAME: JOKES"}, "group name 'TOOLONGNAME' is longer than 8 characters"},
      {{"MIX: JOKES WISDOMBOOK"}, "member name 'WISDOMBOOK' is longer than 8 characters"},
      {{"MIX: JOKES jokes"}, "member jokes is named twice"},
      {{"MIX: JOKES MIX"}, "group MIX is among its own members"},
      {{"MIX: JOKES", "mix: WISDOM"}, "group mix is given twice"},
      {{"MIX: JOKES", "ALL: MIX"}, "member MIX of group ALL is a group"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options;
    std::string file;
    for (const std::string& g : row.groups) {
      options.insert(options.end(), {"--group", g});
      file += "group = " + g + "\n";
    }
    const RunResult given = draw_run(board, options, "mix");
    EXPECT_EQ(given.status, 2) << row.says;
    EXPECT_EQ(given.out, "") << row.says;
    EXPECT_NE(given.err.find("--group: " + std::string(row.says)), std::string::npos)
        << given.err;

    write_file(board / "d.conf", "# groups\n" + file);
    const RunResult settings = run_program(
        {kDoorhost, "--config", board / "d.conf", "--base-dir", board.path, "--lines", "0",
         kDoorFile, "-q", "mix"},
        board.path);
    EXPECT_EQ(settings.status, 2) << row.says;
    const std::string line = std::to_string(1 + row.groups.size());
    EXPECT_NE(settings.err.find("d.conf:" + line + ": group: " + row.says), std::string::npos)
        << settings.err;
  }
}

// A rated file by each drop file's level line: shown from the level on, asked for directly
// (below it the default cookie comes, as for a missing file) and in a group (below it the
// file is left out); outside a board only with a level of 0.
TEST_F(GroupTest, RatedFilesAreShownFromTheDropFilesLevelOn) {
  struct Row {
    std::string file;
    std::string text;
    bool shown;
    const char* what;
  } rows[] = {
      {"DOOR.SYS", door_sys_of("3", 49), false, "DOOR.SYS line 15 below 50"},
      {"DOOR.SYS", door_sys_of("3", 50), true, "DOOR.SYS line 15 at 50"},
      {"DOOR32.SYS", door32_of("4", 10), false, "DOOR32.SYS line 8 below"},
      {"DOOR32.SYS", door32_of("4", 255), true, "DOOR32.SYS line 8 above"},
      {"BBSDEV.DRP", bbsdev_drp_of("k", "20"), false, "BBSDEV.DRP line 17 below"},
      {"BBSDEV.DRP", bbsdev_drp_of("k", "sysop"), true, "BBSDEV.DRP line 17, the sysop"},
      {"DORINFO1.DEF", dorinfo_of(49), false, "DORINFO1.DEF line 11 below"},
      {"DORINFO1.DEF", dorinfo_of(99), true, "DORINFO1.DEF line 11 above"},
      {"", "", false, "a login shell"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = {"--rated", "RUDE", "--rated-level", "50",
                                        "--group", "MIX: JOKES RUDE"};
    TempDir node;
    if (!row.file.empty()) {
      write_file(node / row.file, row.text);
      options.insert(options.end(), {"--dropfile", node.path});
    }
    const RunResult direct = draw_run(board, options, "rude");
    EXPECT_EQ(direct.status, 0) << row.what << direct.err;
    EXPECT_EQ(member_of(direct), row.shown ? "Rude" : "The") << row.what << direct.out;
    bool rude_in_group = false;
    for (int run = 0; run < 30; ++run) {
      rude_in_group = rude_in_group || member_of(draw_run(board, options, "mix")) == "Rude";
    }
    EXPECT_EQ(rude_in_group, row.shown) << row.what;
  }
  const RunResult level_zero =
      draw_run(board, {"--rated", "RUDE", "--rated-level", "0"}, "rude");
  EXPECT_EQ(member_of(level_zero), "Rude") << "level 0 at a login shell: " << level_zero.out;
  const RunResult no_level = draw_run(board, {"--rated", "RUDE"}, "rude");
  EXPECT_EQ(no_level.status, 2);
  EXPECT_NE(no_level.err.find("--rated needs --rated-level"), std::string::npos)
      << no_level.err;
}

}  // namespace
