// vridx from the outside: the built program on real files in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/e2e_support.h"
#include "tests/vridx_support.h"

namespace {

const std::string kUsage = "Vridx <file_to_index1..file_to_indexn> (wildcards ok)\n";

TEST(Vridx, BannerUsageAndExitStatus) {
  TempDir dir;
  struct Row {
    Names args;
    std::string out;
    int status;
  } rows[] = {
      {{}, kBanner + kUsage, 255},
      {{"--help"}, kBanner + kUsage + "Vridx --help | --version | --check [file...]\n", 0},
      // Not alone, they are names like any other.
      {{"--help", "--version"},
       kBanner + "\n\nNo cookie file matches --help\nNo cookie file matches --version (read as "
                 "--versio.aph: a name counts to 8 characters, as the door cuts it)\n", 1},
  };
  for (const Row& row : rows) {
    RunResult r = vridx(row.args, dir.path);
    EXPECT_EQ(r.status, row.status) << testing::PrintToString(row.args);
    EXPECT_EQ(r.out, row.out) << testing::PrintToString(row.args);
    EXPECT_EQ(r.err, "") << testing::PrintToString(row.args);
  }
  // The version alone (tests/version_test.sh holds it to the project's).
  RunResult version = vridx({"--version"}, dir.path);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vridx ", 0), 0u) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;

  RunResult nothing = vridx({"nomatch"}, dir.path);
  EXPECT_EQ(nothing.status, 1);  // an argument that matches nothing is named
  EXPECT_EQ(nothing.out, kBanner + "\n\nNo cookie file matches nomatch\n");
  EXPECT_EQ(nothing.err, "");

  RunResult utf8 = vridx({}, dir.path, "C.UTF-8");
  EXPECT_NE(utf8.out.find("v.01\xC3\x9F\n"), std::string::npos) << utf8.out;
}

TEST(Vridx, IndexesWhatThePatternsFind) {
  TempDir dir;
  write_file(dir / "JOKES.APH", kJokes);
  write_file(dir / "JOKES.TXT", "not a cookie file");
  RunResult r = vridx({"jokes.txt"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "\n" + summary("JOKES.APH", 2) + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "JOKES.idx"), kJokesIndex);

  // Two arguments matching one file index it twice, the same each time.
  r = vridx({"jokes", "*"}, dir.path);
  EXPECT_EQ(r.out, kBanner + "\n" + summary("JOKES.APH", 2) + summary("JOKES.APH", 2) +
                       "\nno DEFAULT.APH: the door shows a cookie of it when it cannot show the "
                       "one asked for\n");
  EXPECT_EQ(read_file(dir / "JOKES.idx"), kJokesIndex);
}

TEST(Vridx, DirectoryPartsAndMatching) {
  TempDir dir;
  mkdir((dir / "bbs").c_str(), 0755);
  mkdir((dir / "bbs/cookies").c_str(), 0755);
  mkdir((dir / "bbs/cookies/sub.aph").c_str(), 0755);  // a directory is never found
  mkdir((dir / "work").c_str(), 0755);
  write_file(dir / "bbs/cookies/Jokes.Aph", kJokes);
  write_file(dir / "bbs/cookies/.hidden.aph", kJokes);  // hidden files are never found
  write_file(dir / "bbs/cookies/ro.aph", "**\r\nA\r\n");
  chmod((dir / "bbs/cookies/ro.aph").c_str(), 0444);   // read-only files are
  write_file(dir / "bbs/jokes.aph", "**\r\nUp here.\r\n");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> messages;  // in any order, directory order is unsorted
  } cases[] = {
      {"the directory part is carried over", {"../bbs/cookies/*"},
       {summary("../bbs/cookies/Jokes.Aph", 2), summary("../bbs/cookies/ro.aph", 1),
        "\nno ../bbs/cookies/DEFAULT.APH: the door shows a cookie of it when it cannot show "
        "the one asked for"}},
      {"backslashes separate too", {"..\\bbs\\cookies\\J*.BAK"},
       {summary("../bbs/cookies/Jokes.Aph", 2)}},
      {"the extension is cut in the last component only", {"..\\bbs\\jokes"},
       {summary("../bbs/jokes.aph", 1)}},
      {"names match without regard to case", {"../bbs/cookies/JOKES.TXT"},
       {summary("../bbs/cookies/Jokes.Aph", 2)}},
      {"question marks match one or no character", {"../bbs/cookies/jok??"},
       {summary("../bbs/cookies/Jokes.Aph", 2)}},
  };
  for (const Case& c : cases) {
    RunResult r = vridx(c.args, dir / "work");
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    ASSERT_EQ(r.out.substr(0, kBanner.size() + 1), kBanner + "\n") << c.what;
    std::string rest = r.out.substr(kBanner.size() + 1);
    size_t total = 1;  // the final line feed
    for (const std::string& m : c.messages) {
      EXPECT_NE(rest.find(m), std::string::npos) << c.what << ": " << rest;
      total += m.size();
    }
    EXPECT_EQ(rest.size(), total) << c.what << ": " << rest;
  }
  EXPECT_EQ(read_file(dir / "bbs/cookies/Jokes.idx"), kJokesIndex);
  EXPECT_FALSE(file_exists(dir / "bbs/cookies/.hidden.idx"));
  EXPECT_EQ(list_dir(dir / "work"), std::vector<std::string>{});
}

TEST(Vridx, FailuresAreReportedAndLoseNothing) {
  TempDir dir;
  write_file(dir / "A.APH", "**\r\nA\r\n");
  mkdir((dir / "A.idx").c_str(), 0755);
  write_file(dir / "B.APH", kJokes);
  RunResult r = vridx({"a", "b"}, dir.path);
  EXPECT_EQ(r.status, 1);  // a found file that could not be indexed
  EXPECT_EQ(r.out, kBanner + "\n\nError opening Index File A.idx" + summary("B.APH", 2) + "\n");
  EXPECT_EQ(r.err, "");

  std::string too_long(5000, 'x');
  r = vridx({too_long, "b"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\n\nName too long: " + too_long + summary("B.APH", 2) + "\n");
}

// A disk that fills while the index is written: a file-size limit stands in for it.
TEST(Vridx, FullDiskKeepsTheOldIndex) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "**\r\nCookie " + std::to_string(i) + "\r\n";
  write_file(dir / "BIG.APH", big);
  write_file(dir / "BIG.idx", "old index");
  RunResult r = run_program(
      {"/bin/sh", "-c", "ulimit -f 4; exec " + shell_command(VRIDX_PATH) + " big"},
      dir.path, "", {"LC_ALL=C"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\n\nError writing Index File BIG.idx\n");
  EXPECT_EQ(read_file(dir / "BIG.idx"), "old index");
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"BIG.APH", "BIG.idx"}));
}

// A record cannot hold an offset past 2 GiB - 1: such a file is refused before anything is
// written. A sparse file stands in for a real one.
TEST(Vridx, RefusesCookieFilesOf2GiB) {
  TempDir dir;
  write_file(dir / "HUGE.APH", "**\r\nA\r\n");
  ASSERT_EQ(truncate((dir / "HUGE.APH").c_str(), 2147483648), 0);
  write_file(dir / "HUGE.idx", "old");
  RunResult r = vridx({"huge"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\n\nError: HUGE.APH is too large to index (2 GiB or more)\n");
  EXPECT_EQ(read_file(dir / "HUGE.idx"), "old");
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"HUGE.APH", "HUGE.idx"}));
}

TEST(Vridx, IndexesTheBundledExamples) {
  TempDir dir;
  RunResult copy = run_program({"/bin/cp", "-r", EXAMPLES_DIR "/bbs", dir.path}, ".");
  ASSERT_EQ(copy.status, 0);
  RunResult r = vridx({"*"}, dir / "bbs/COOKIES");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(summary("DEFAULT.APH", 7)), std::string::npos) << r.out;
  EXPECT_TRUE(file_exists(dir / "bbs/COOKIES/DEFAULT.idx"));
}

}  // namespace
