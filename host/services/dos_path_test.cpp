#include "host/services/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "testing/e2e_support.h"

namespace {

TEST(DosPath, FindsEachComponentWithoutRegardToCase) {
  TempDir dir;
  mkdir((dir / "cookies").c_str(), 0700);
  write_file(dir / "cookies/JOKES.aph", "**\n");
  mkdir((dir / "Exact").c_str(), 0700);
  write_file(dir / "Exact/Tips.aph", "**\n");
  write_file(dir / "Exact/TIPS.APH", "**\n");
  write_file(dir / "Exact/tips.aph", "**\n");

  struct Row {
    std::string dos_path;
    std::string found;
  } rows[] = {
      // both components differ in case from the names on disk
      {dir.path + "/COOKIES\\jokes.APH", dir / "cookies/JOKES.aph"},
      // forward slashes, doubled separators and a trailing name as written
      {dir.path + "//cookies//JOKES.aph", dir / "cookies/JOKES.aph"},
      // of names that differ only in case, the one spelled so wins
      {dir.path + "\\EXACT\\TIPS.APH", dir / "Exact/TIPS.APH"},
      {dir.path + "\\exact\\tips.aph", dir / "Exact/tips.aph"},
      // a name with no match is kept as written, under the directories found
      {dir.path + "\\COOKIES\\NONE.APH", dir / "cookies/NONE.APH"},
      // below a missing directory nothing is looked up
      {dir.path + "\\NODIR\\jokes.aph", dir / "NODIR/jokes.aph"},
  };
  for (const Row& row : rows) {
    char out[kHostPathSize];
    ASSERT_TRUE(resolve_dos_path(row.dos_path.c_str(), out, sizeof out)) << row.dos_path;
    EXPECT_EQ(std::string(out), row.found) << row.dos_path;
  }
}

TEST(DosPath, RelativePathsStartAtTheWorkingDirectory) {
  char out[kHostPathSize];
  ASSERT_TRUE(resolve_dos_path("a\\b", out, sizeof out));
  EXPECT_STREQ(out, "a/b");
}

TEST(DosPath, RefusesAResultThatDoesNotFit) {
  char out[8];
  EXPECT_FALSE(resolve_dos_path("/abc\\defgh", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(resolve_dos_path("/abc\\de", out, sizeof out));  // exactly fills the buffer
  EXPECT_STREQ(out, "/abc/de");
}

}  // namespace
