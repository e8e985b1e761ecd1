// root running doorhost on a user's board and with a user's log folder: nothing is appended,
// made or shown where the user could not do it without doorhost.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

constexpr uid_t kUser = 4321;

void make_users(const std::string& path, bool directory) {
  if (directory) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  }
  ASSERT_EQ(lchown(path.c_str(), kUser, kUser), 0);
}

// The user's link from `link` to `target`.
void users_link(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kUser, kUser), 0);
}

class DoorhostOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    if (geteuid() != 0) GTEST_SKIP() << "skipped: only root can give a link to another user";
    chmod(top.path.c_str(), 0755);
    make_users(top / "home", true);
    ASSERT_EQ(mkdir((top / "etc").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((top / "root").c_str(), 0700), 0);
  }
  TempDir top;
};

// The user's folder of logs linked to root's directory: the run goes on without a log, and
// neither a new log nor one of root's there takes a line.
TEST_F(DoorhostOwnerTest, ALogThroughAUsersFolderLinkIsRefused) {
  TempDir board;
  write_board(board, cookie_file({"A cookie.\n"}));
  write_file(top / "etc/x.log", "root's\n");
  ASSERT_EQ(chmod((top / "etc/x.log").c_str(), 0600), 0);
  users_link(top / "etc", top / "home/logs");
  for (const char* name : {"vandrel.log", "x.log"}) {
    const std::string log = top / "home/logs/" + name;
    RunResult r = run_host(board.path, {"--log", log, "--lines", "0"}, kDoorFile, {"-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nA cookie.\n");
    EXPECT_EQ(r.err, "doorhost: log file " + log +
                         " is another user's link to what that user does not own\n");
  }
  EXPECT_EQ(list_dir(top / "etc"), std::vector<std::string>{"x.log"});
  EXPECT_EQ(read_file(top / "etc/x.log"), "root's\n");
}

// The user's cookie file linked to a file of root's that the user cannot read, with an index
// the user made for it: the caller sees no line of it, and the door falls back to the default.
TEST_F(DoorhostOwnerTest, ACookieThroughAUsersLinkShowsNothingOfRoots) {
  const std::string board = top / "home/bbs";
  make_users(board, true);
  make_users(board + "/COOKIES", true);
  write_file(top / "root/secret.txt", "**\r\nTHE SECRET\r\n");
  ASSERT_EQ(chmod((top / "root/secret.txt").c_str(), 0600), 0);
  for (const auto& [name, target] : {std::pair{"DEFAULT", top / "root/secret.txt"},
                                     std::pair{"JOKES", top / "root/secret.txt"}}) {
    users_link(target, board + "/COOKIES/" + name + ".APH");
    write_file(board + "/COOKIES/" + name + ".IDX", index_of({4}));
    make_users(board + "/COOKIES/" + name + ".IDX", false);
  }
  for (const char* name : {"jokes", "default"}) {
    RunResult r = run_host(board, {"--lines", "0"}, kDoorFile, {"-q", name});
    EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << name << ": " << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

}  // namespace
