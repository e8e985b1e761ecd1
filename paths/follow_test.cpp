#include "paths/follow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "testing/e2e_support.h"

namespace {

// Another user than the one running the tests, and a third one.
constexpr uid_t kUser = 4321;
constexpr uid_t kOtherUser = 4322;

// A tree of files, directories and links, each owned by `owner` (0: the one running the test).
struct Entry {
  const char* path;  // a trailing '/' makes a directory
  const char* link;  // the link's text, or null for a file or directory
  uid_t owner = 0;
};

void make_tree(const TempDir& dir, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    std::string path = dir / e.path;
    if (e.link != nullptr) {
      ASSERT_EQ(symlink(e.link, path.c_str()), 0) << e.path;
    } else if (path.back() == '/') {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << e.path;
    } else {
      write_file(path, std::string("in ") + e.path);
    }
    if (e.owner != 0) {
      ASSERT_EQ(lchown(path.c_str(), e.owner, e.owner), 0) << e.path;
    }
  }
}

// What path_open gives for `path` from `start`: the file's text, or the error's name.
std::string open_and_read(int start, const std::string& path, int flags = O_RDONLY) {
  int fd = -1;
  const int error = path_open(start, path.c_str(), flags, 0644, &fd);
  if (error == kLinkRefused) return "refused";
  if (error != 0) return std::string("error ") + strerrorname_np(error);
  EXPECT_GE(fd, 0);
  char text[256];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  return n < 0 ? std::string("read ") + strerrorname_np(errno)
               : std::string(text, static_cast<size_t>(n));
}

// Paths and the running user's own links: the rule leads where the kernel would.
TEST(PathFollow, OwnPathsLeadWhereTheKernelWould) {
  TempDir dir;
  make_tree(dir, {{"d/", nullptr},
                  {"d/f", nullptr},
                  {"d/sub/", nullptr},
                  {"d/sub/g", nullptr},
                  {"to_f", "d/f"},
                  {"to_d", "d"},
                  {"to_sub", "d/sub"},
                  {"to_to_f", "to_f"},
                  {"up", "d/sub/.."},
                  {"loop_a", "loop_b"},
                  {"loop_b", "loop_a"},
                  {"dangling", "nowhere"},
                  {"empty_dir/", nullptr}});
  ASSERT_EQ(symlink((dir / "d/f").c_str(), (dir / "absolute").c_str()), 0);
  const int start = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(start, 0);
  struct Row {
    std::string path;
    std::string shown;
  } rows[] = {
      {"d/f", "in d/f"},
      {"./d//f", "in d/f"},                  // "." and doubled separators
      {"d/sub/../f", "in d/f"},
      {dir / "d/sub/g", "in d/sub/g"},       // an absolute path leaves `start` aside
      {"to_f", "in d/f"},                    // a link in the last part
      {"to_d/sub/g", "in d/sub/g"},          // a link to a directory on the way
      {"to_to_f", "in d/f"},                 // a link to a link
      {"absolute", "in d/f"},                // a link's absolute text starts at the root
      {"up/f", "in d/f"},                    // a link's text with ".."
      {"to_sub/../f", "in d/f"},             // ".." after a link: its target's parent
      {"loop_a", "error ELOOP"},
      {"dangling", "error ENOENT"},
      {"missing/f", "error ENOENT"},
      {"d/f/", "error ENOTDIR"},             // a final '/' asks for a directory
      {"d/f/x", "error ENOTDIR"},
      {"to_f/", "error ENOTDIR"},
      {"", "error ENOENT"},
      {std::string(300, 'n'), "error ENAMETOOLONG"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(open_and_read(start, row.path), row.shown) << row.path;
    PathPlace place;
    const int located = path_locate(start, row.path.c_str(), &place);
    if (row.path == "dangling") {  // a link to no file names a free place
      ASSERT_EQ(located, 0);
      EXPECT_FALSE(place.exists);
      EXPECT_STREQ(place.name, "nowhere");
      path_place_close(&place);
    } else if (row.shown.rfind("in ", 0) == 0) {  // the place holds the file itself, no link
      ASSERT_EQ(located, 0) << row.path;
      EXPECT_TRUE(place.exists && S_ISREG(place.st.st_mode)) << row.path;
      EXPECT_EQ(place.linked, row.path.find("to_") != std::string::npos ||
                                  row.path == "absolute" || row.path.rfind("up", 0) == 0)
          << row.path;
      path_place_close(&place);
    } else {
      EXPECT_NE(located, 0) << row.path;
      EXPECT_EQ(place.directory_fd, -1) << row.path;
    }
  }
  // A directory, opened as one, whichever way the path names it.
  for (const char* path : {"d", "d/", "to_d", "to_d/", "d/sub/..", "empty_dir/."}) {
    int fd = -1;
    EXPECT_EQ(path_open(start, path, O_RDONLY | O_DIRECTORY, 0, &fd), 0) << path;
    struct stat info;
    EXPECT_TRUE(fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) << path;
    if (fd >= 0) close(fd);
  }
  close(start);
}

// A new file is made where the links lead, in the directory the walk reached; O_EXCL holds.
TEST(PathFollow, MakesANewFileWhereTheLinksLead) {
  TempDir dir;
  make_tree(dir, {{"store/", nullptr}, {"new", "store/made"}, {"kept", nullptr}});
  int fd = -1;
  ASSERT_EQ(path_open(AT_FDCWD, (dir / "new").c_str(), O_WRONLY | O_CREAT, 0600, &fd), 0);
  close(fd);
  EXPECT_TRUE(file_exists(dir / "store/made"));
  struct stat info;
  ASSERT_EQ(lstat((dir / "new").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));  // the link stays
  EXPECT_EQ(path_open(AT_FDCWD, (dir / "kept").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600, &fd),
            EEXIST);
  EXPECT_EQ(fd, -1);
}

// What the walk opened stays what it was: a directory swapped for a link to another after the
// walk leads the file made through its place nowhere else.
TEST(PathFollow, APlaceHoldsItsDirectoryThroughASwap) {
  TempDir dir;
  make_tree(dir, {{"home/", nullptr}, {"home/c/", nullptr}, {"elsewhere/", nullptr}});
  PathPlace place;
  ASSERT_EQ(path_locate(AT_FDCWD, (dir / "home/c/RACE.idx").c_str(), &place), 0);
  EXPECT_FALSE(place.exists);
  ASSERT_EQ(rename((dir / "home/c").c_str(), (dir / "home/x").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "home/c").c_str()), 0);
  int fd = -1;
  bool created = false;
  ASSERT_EQ(path_open_place(&place, O_WRONLY | O_CREAT, 0644, &fd, &created), 0);
  EXPECT_TRUE(created);
  close(fd);
  path_place_close(&place);
  EXPECT_EQ(list_dir(dir / "elsewhere"), std::vector<std::string>{});
  EXPECT_EQ(list_dir(dir / "home/x"), std::vector<std::string>{"RACE.idx"});
}

// A link of another user leads only to what that user owns: a file, a directory, or the
// directory a new file is made in. The running user's links and root's are followed anywhere.
TEST(PathFollow, AnotherUsersLinkLeadsOnlyToWhatTheyOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: only root can give a link to another user";
  struct Row {
    const char* what;
    std::vector<Entry> tree;
    const char* path;
    int flags;
    std::string shown;
  } rows[] = {
      {"to their own file",
       {{"theirs", nullptr, kUser}, {"l", "theirs", kUser}}, "l", O_RDONLY, "in theirs"},
      {"to a file of root's", {{"roots", nullptr}, {"l", "roots", kUser}}, "l", O_RDONLY,
       "refused"},
      {"to their directory, then root's file in it",
       {{"d/", nullptr, kUser}, {"d/f", nullptr}, {"l", "d", kUser}}, "l/f", O_RDONLY, "in d/f"},
      {"to a directory of root's", {{"etc/", nullptr}, {"etc/f", nullptr}, {"l", "etc", kUser}},
       "l/f", O_RDONLY, "refused"},
      {"to a new file in their directory", {{"d/", nullptr, kUser}, {"l", "d/new", kUser}}, "l",
       O_RDWR | O_CREAT, ""},
      {"to a new file in a directory of root's", {{"etc/", nullptr}, {"l", "etc/new", kUser}},
       "l", O_RDWR | O_CREAT, "refused"},
      {"to another user's link to that user's file",
       {{"f", nullptr, kOtherUser}, {"l2", "f", kOtherUser}, {"l", "l2", kUser}}, "l", O_RDONLY,
       "refused"},
      {"to root's link to root's file",
       {{"f", nullptr}, {"l2", "f"}, {"l", "l2", kUser}}, "l", O_RDONLY, "refused"},
      {"to root's link to their file",
       {{"f", nullptr, kUser}, {"l2", "f"}, {"l", "l2", kUser}}, "l", O_RDONLY, "in f"},
      // Each link is judged by where its own text ends, not by what it passes.
      {"through root's directory to their file",
       {{"etc/", nullptr}, {"d/", nullptr, kUser}, {"d/f", nullptr, kUser},
        {"l", "etc/../d/f", kUser}},
       "l", O_RDONLY, "in d/f"},
      {"up to root's directory", {{"d/", nullptr, kUser}, {"f", nullptr}, {"d/up", "..", kUser}},
       "d/up/f", O_RDONLY, "refused"},
      {"root's own link, anywhere", {{"f", nullptr}, {"l", "f"}}, "l", O_RDONLY, "in f"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    make_tree(dir, row.tree);
    const std::vector<std::string> before = list_dir(dir / "etc");
    EXPECT_EQ(open_and_read(AT_FDCWD, dir / row.path, row.flags), row.shown) << row.what;
    if (row.shown == "refused") {
      EXPECT_EQ(list_dir(dir / "etc"), before) << row.what << ": something was made";
    }
  }
}

// The place is judged again when its file is opened: what another user's link led to, put
// in the place of a file of root's since the walk, is not opened.
TEST(PathFollow, AnOpenAfterTheWalkStillJudgesTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: only root can give a link to another user";
  TempDir dir;
  make_tree(dir, {{"d/", nullptr, kUser}, {"d/f", nullptr, kUser}, {"l", "d/f", kUser},
                  {"roots", nullptr}});
  PathPlace place;
  ASSERT_EQ(path_locate(AT_FDCWD, (dir / "l").c_str(), &place), 0);
  EXPECT_TRUE(place.bound && place.owner == kUser);
  ASSERT_EQ(rename((dir / "roots").c_str(), (dir / "d/f").c_str()), 0);
  int fd = -1;
  EXPECT_EQ(path_open_place(&place, O_RDONLY, 0, &fd), kLinkRefused);
  EXPECT_EQ(fd, -1);
  path_place_close(&place);
}

}  // namespace
