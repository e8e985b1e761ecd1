#include "host/board/host_log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/e2e_support.h"

namespace {

TEST(HostLog, OneLineEachWithTheNode) {
  TempDir dir;
  char message[512] = "";
  ASSERT_TRUE(log_open((dir / "door.log").c_str(), message, sizeof message)) << message;
  log_set_node("/srv/bbs/node1\n/DOOR.SYS", 5);  // a line feed in a path stays in its line
  host_message("first %s", "message\nwith a break and \033[2J");
  log_set_node(nullptr, -1);
  host_note("a note");  // a log is open: notes are written
  log_close();
  const std::string text = read_file(dir / "door.log");
  const size_t end = text.find('\n');
  ASSERT_NE(end, std::string::npos);
  const std::string first = text.substr(0, end);
  EXPECT_NE(first.find(" doorhost["), std::string::npos) << first;
  EXPECT_NE(first.find("] drop file /srv/bbs/node1\\x0a/DOOR.SYS, socket 5: first "
                       "message\\x0awith a break and \\x1b[2J"),
            std::string::npos)
      << first;
  EXPECT_NE(text.find("] no drop file: a note\n", end), std::string::npos) << text;
  EXPECT_EQ(text.find('\n', end + 1), text.size() - 1);  // two lines in all
}

// A drop file refused names itself in its message, for standard error; the log's node names
// it already, so the log names it once.
TEST(HostLog, NamesTheNodesDropFileOnce) {
  TempDir dir;
  char message[512] = "";
  ASSERT_TRUE(log_open((dir / "door.log").c_str(), message, sizeof message)) << message;
  log_set_node("/srv/bbs/node2/BBSDEV.DRP", 5);
  host_message("drop file %s: BBSDEV.DRP line 6 must be the width", "/srv/bbs/node2/BBSDEV.DRP");
  host_message("drop file %s: line 2", "/srv/bbs/node3/BBSDEV.DRP");  // another file's
  log_set_node(nullptr, -1);
  log_close();
  const std::string text = read_file(dir / "door.log");
  EXPECT_NE(text.find("] drop file /srv/bbs/node2/BBSDEV.DRP, socket 5: BBSDEV.DRP line 6 must "
                      "be the width\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(", socket 5: drop file /srv/bbs/node3/BBSDEV.DRP: line 2\n"),
            std::string::npos)
      << text;
}

TEST(HostLog, RefusesWhatIsNoRegularFile) {
  TempDir dir;
  mkdir((dir / "logs").c_str(), 0700);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Row {
    std::string path;
    std::string message;
  } rows[] = {
      {dir / "logs", "log file " + dir / "logs" + " is not a regular file"},
      {dir / "fifo", "log file " + dir / "fifo" + " is not a regular file"},
      {dir / "none/door.log", "cannot open log file " + dir / "none/door.log" + ": No such"},
  };
  for (const Row& row : rows) {
    char message[512] = "";
    EXPECT_FALSE(log_open(row.path.c_str(), message, sizeof message)) << row.path;
    EXPECT_NE(std::string(message).find(row.message), std::string::npos) << message;
  }
}

// A full disk, as a file-size limit of 0 makes every write to the log fail (EFBIG): the
// message that failed and every later one, notes too, reach standard error, said once.
TEST(HostLog, WriteThatFailsGoesToStandardError) {
  TempDir dir;
  const std::string log = dir / "door.log";
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit none = {0, 0};
    char message[512] = "";
    if (setrlimit(RLIMIT_FSIZE, &none) != 0 || !log_open(log.c_str(), message, sizeof message)) {
      _exit(1);
    }
    host_message("first");
    host_note("a note");
    host_message("third");
    _exit(0);
  }
  close(err[1]);
  std::string seen;
  read_to_end(err[0], &seen);
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status_of(status), 0);
  EXPECT_EQ(seen, "doorhost: cannot write log file " + log +
                      ": File too large; its messages go to standard error\n"
                      "doorhost: first\ndoorhost: a note\ndoorhost: third\n");
  EXPECT_EQ(read_file(log), "");
}

// Root writes through another user's link only what that user could write without it, as
// vridx replaces an index (the links' owners are made up: uids no account needs to have).
TEST(HostLog, AnotherUsersLinkLeadsOnlyToWhatThatUserOwns) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: only root can give a link to another user";
  constexpr uid_t kUser = 64001, kOther = 64002;
  struct Row {
    // The links from the log's name, each "OWNER:TARGET"; the last target is what they lead to.
    std::vector<std::pair<uid_t, std::string>> links;
    bool ok;
    const char* what;
  } rows[] = {
      {{{kUser, "user/own.log"}}, true, "the user's link to the user's file"},
      {{{kUser, "root.log"}}, false, "the user's link to root's file"},
      {{{kUser, "user/new.log"}}, true, "into the user's directory, where no file stands"},
      {{{kUser, "new.log"}}, false, "into root's directory, where no file stands"},
      {{{0, "root.log"}}, true, "root's own link"},
      {{{kUser, "hop2"}, {kUser, "user/own.log"}}, true, "two links of the user"},
      {{{kUser, "hop2"}, {kOther, "other/own.log"}}, false, "on to a link of a third user"},
      {{{kUser, "hop2"}, {0, "root.log"}}, false, "on through root's link to root's file"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    for (const auto& [owner, name] : {std::pair<uid_t, const char*>{kUser, "user"},
                                      std::pair<uid_t, const char*>{kOther, "other"}}) {
      ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
      ASSERT_EQ(chown((dir / name).c_str(), owner, owner), 0);
      write_file(dir / name + "/own.log", "");
      ASSERT_EQ(chown((dir / name + "/own.log").c_str(), owner, owner), 0);
    }
    write_file(dir / "root.log", "root's\n");
    std::string from = dir / "door.log";
    for (size_t i = 0; i < row.links.size(); ++i) {
      const std::string to = dir / row.links[i].second;
      ASSERT_EQ(symlink(to.c_str(), from.c_str()), 0);
      ASSERT_EQ(lchown(from.c_str(), row.links[i].first, row.links[i].first), 0);
      from = to;
    }
    char message[512] = "";
    const bool ok = log_open((dir / "door.log").c_str(), message, sizeof message);
    EXPECT_EQ(ok, row.ok) << row.what << ": " << message;
    if (ok) {
      host_message("logged");
      log_close();
      EXPECT_NE(read_file(from).find("logged\n"), std::string::npos) << row.what;
    } else {
      EXPECT_NE(std::string(message).find("log file " + dir / "door.log" +
                                          " is another user's link to what that user does not "
                                          "own"),
                std::string::npos)
          << row.what << ": " << message;
      EXPECT_FALSE(file_exists(dir / "new.log")) << row.what;
      EXPECT_EQ(read_file(dir / "root.log"), "root's\n") << row.what;
    }
  }
}

// A link of another user on the way to the log, not only in its place: a directory of the
// user's linked to root's leads no write there, to a new file or to one of root's.
TEST(HostLog, AnotherUsersDirectoryLinkLeadsNoWriteElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: only root can give a link to another user";
  constexpr uid_t kUser = 64001;
  TempDir dir;
  for (const char* name : {"home", "home/own"}) {
    ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
    ASSERT_EQ(chown((dir / name).c_str(), kUser, kUser), 0);
  }
  ASSERT_EQ(mkdir((dir / "etc").c_str(), 0755), 0);
  write_file(dir / "etc/x.log", "root's\n");
  ASSERT_EQ(chmod((dir / "etc/x.log").c_str(), 0600), 0);
  for (const auto& [name, target] : {std::pair{"home/logs", "../etc"},
                                     std::pair{"home/mine", "own"}}) {
    ASSERT_EQ(symlink(target, (dir / name).c_str()), 0);
    ASSERT_EQ(lchown((dir / name).c_str(), kUser, kUser), 0);
  }
  for (const char* name : {"home/logs/vandrel.log", "home/logs/x.log"}) {
    char message[512] = "";
    EXPECT_FALSE(log_open((dir / name).c_str(), message, sizeof message)) << name;
    EXPECT_NE(std::string(message).find("is another user's link to what that user does not own"),
              std::string::npos)
        << message;
  }
  EXPECT_EQ(list_dir(dir / "etc"), std::vector<std::string>{"x.log"});
  EXPECT_EQ(read_file(dir / "etc/x.log"), "root's\n");
  // Through the user's link to their own directory the log is made.
  char message[512] = "";
  ASSERT_TRUE(log_open((dir / "home/mine/vandrel.log").c_str(), message, sizeof message))
      << message;
  host_message("logged");
  log_close();
  EXPECT_NE(read_file(dir / "home/own/vandrel.log").find("logged\n"), std::string::npos);
}

}  // namespace
