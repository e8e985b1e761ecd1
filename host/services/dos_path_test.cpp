#include "host/services/dos_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

#include "paths/follow.h"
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

// What open_dos_path opens: the file found, of an index's name the one the index's rule
// chooses (the first in byte order of its cases), and a directory named with a final separator.
TEST(DosPath, OpensTheEntryFound) {
  TempDir dir;
  mkdir((dir / "cookies").c_str(), 0755);
  for (const char* name : {"jokes.aph", "jokes.idx", "JOKES.IDX", "wisdom.aph"}) {
    write_file(dir / ("cookies/" + std::string(name)), name);
  }
  struct Row {
    std::string dos_path;
    std::string found;
    std::string text;  // what was opened holds, or the error's name
  } rows[] = {
      {"COOKIES\\JOKES.APH", "cookies/jokes.aph", "jokes.aph"},
      {"COOKIES\\jokes.idx", "cookies/JOKES.IDX", "JOKES.IDX"},
      {"cookies\\Jokes.Idx", "cookies/JOKES.IDX", "JOKES.IDX"},
      {"COOKIES\\WISDOM.IDX", "cookies/WISDOM.IDX", "ENOENT"},  // no index of that name
      {"NODIR\\jokes.idx", "NODIR/jokes.idx", "ENOENT"},
      {"COOKIES\\", "cookies/", "EISDIR"},
  };
  for (const Row& row : rows) {
    char out[kHostPathSize];
    int fd = -1;
    const int error =
        open_dos_path((dir.path + "/" + row.dos_path).c_str(), O_RDONLY, out, sizeof out, &fd);
    EXPECT_EQ(std::string(out), dir / row.found) << row.dos_path;
    std::string text = error != 0 ? strerrorname_np(error) : "";
    if (fd >= 0) {
      char bytes[64];
      const ssize_t n = read(fd, bytes, sizeof bytes);
      text = n >= 0 ? std::string(bytes, static_cast<size_t>(n)) : strerrorname_np(errno);
      close(fd);
    }
    EXPECT_EQ(text, row.text) << row.dos_path;
  }
}

// A cookie file the door asks for, on a board of another user's: their link to root's file,
// or their folder linked to root's, opens nothing of root's; their link to their own file does.
TEST(DosPath, AnotherUsersLinkLeadsOnlyToWhatTheyOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: only root can give a link to another user";
  constexpr uid_t kUser = 64001;
  TempDir dir;
  for (const char* name : {"board", "board/COOKIES", "board/OWN"}) {
    ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
    ASSERT_EQ(chown((dir / name).c_str(), kUser, kUser), 0);
  }
  ASSERT_EQ(mkdir((dir / "root").c_str(), 0700), 0);
  write_file(dir / "root/secret.txt", "root's secret");
  write_file(dir / "root/DEFAULT.APH", "root's cookies");
  write_file(dir / "board/OWN/DEFAULT.APH", "the user's cookies");
  ASSERT_EQ(chown((dir / "board/OWN/DEFAULT.APH").c_str(), kUser, kUser), 0);
  for (const auto& [name, target] :
       {std::pair{"board/COOKIES/DEFAULT.APH", dir / "root/secret.txt"},
        std::pair{"board/LINKED", dir / "root"}, std::pair{"board/MINE", dir / "board/OWN"}}) {
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
    ASSERT_EQ(lchown((dir / name).c_str(), kUser, kUser), 0);
  }
  struct Row {
    const char* dos_path;
    int error;
  } rows[] = {
      {"board\\COOKIES\\DEFAULT.APH", kLinkRefused},
      {"board\\LINKED\\DEFAULT.APH", kLinkRefused},
      {"board\\linked\\default.aph", kLinkRefused},  // found without regard to case, refused
      {"board\\MINE\\DEFAULT.APH", 0},
  };
  for (const Row& row : rows) {
    char out[kHostPathSize];
    int fd = -1;
    EXPECT_EQ(open_dos_path((dir.path + "/" + row.dos_path).c_str(), O_RDONLY, out, sizeof out,
                            &fd),
              row.error)
        << row.dos_path;
    EXPECT_EQ(fd >= 0, row.error == 0) << row.dos_path;
    if (fd >= 0) close(fd);
  }
}

}  // namespace
