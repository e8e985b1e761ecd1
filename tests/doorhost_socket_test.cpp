// doorhost with the caller on a handed-over socket, telnet or a board's passthru socket
// (--raw), as clients really behave: floods of input, a client that stops sending and reads
// on, a window that changes size, and descriptors that are no caller's connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

constexpr int IAC = 255, SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253;
constexpr int NAWS = 31;
// How long the host waits for a telnet client's window size at the start.
constexpr int kWindowWaitMs = 500;
constexpr char kPause[] = "Press [Enter] to continue";

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

// A window size report of `columns` by `rows`.
std::string naws(int columns, int rows) {
  return bytes({IAC, SB, NAWS, columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF, IAC, SE});
}

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A cookie with a code page 437 0xFF (a blank) in it.
const std::string kCookie = "**\r\nOne \xFF blank.\r\n";

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    signal(SIGPIPE, SIG_IGN);
    write_board(board, kCookie);
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (client >= 0) close(client);
  }
  // Starts the host as a board does: `options` (--socket 3 among them), descriptor 3 its end
  // of a socket pair, its standard streams /dev/null. The test is the caller on `client`.
  void start(const std::vector<std::string>& options, const std::vector<std::string>& door_args) {
    pid = start_on_socket(doorhost_argv(board.path, kFixedClock, options, kDoorFile, door_args),
                          &client);
    ASSERT_GT(pid, 0);
  }
  void send_bytes(const std::string& data) {
    ASSERT_EQ(send(client, data.data(), data.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(data.size()));
  }
  int finish() {
    const int status = finish_child(pid);
    pid = -1;
    return status;
  }
  void end_run() {
    if (pid > 0) finish();
    close(client);
    client = -1;
  }
  // Sends `flood` over and over, reading what the host writes into *seen, until the host
  // closes its end (true) or ten seconds (scaled) pass (false). *marked_ms is when `mark`
  // first stood in *seen at or after `from`, or -1.
  bool flood_until_end(const std::string& flood, std::string* seen, const std::string& mark,
                       size_t from, int64_t* marked_ms) {
    *marked_ms = -1;
    fcntl(client, F_SETFL, O_NONBLOCK);
    for (const int64_t give_up = now_ms() + scaled_ms(10000); now_ms() < give_up;) {
      if (*marked_ms < 0 && seen->find(mark, from) != std::string::npos) *marked_ms = now_ms();
      pollfd p = {client, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if ((p.revents & POLLIN) != 0) {
        char buf[4096];
        const ssize_t n = read(client, buf, sizeof buf);
        if (n == 0) {
          if (*marked_ms < 0 && seen->find(mark, from) != std::string::npos) {
            *marked_ms = now_ms();
          }
          return true;
        }
        if (n > 0) seen->append(buf, static_cast<size_t>(n));
      }
      if ((p.revents & POLLOUT) != 0) send(client, flood.data(), flood.size(), MSG_NOSIGNAL);
      if ((p.revents & (POLLHUP | POLLERR)) != 0 && (p.revents & POLLIN) == 0) return true;
    }
    return false;
  }
  TempDir board;
  pid_t pid = -1;
  int client = -1;
};

// What a board's passthru socket gets: the door's bytes as they are, lines in CR LF, and not
// one byte of telnet; what comes back are keys, 0xFF among them.
TEST_F(SocketTest, RawSocketSpeaksNoTelnet) {
  // Synchronet's Socket line: the node's DOOR32.SYS (%f), the passthru socket (%h), the
  // caller's rows and columns (%r, %w).
  write_file(board / "DOOR32.SYS", door32_sys(1));
  start({"--dropfile", board / "DOOR32.SYS", "--socket", "3", "--raw", "--lines", "24",
         "--columns", "80"},
        {"-qp"});
  std::string seen;
  ASSERT_TRUE(read_until(client, kPause, &seen)) << seen;
  send_bytes("\xFF\r");  // 0xFF is a key like another; Enter ends the pause
  read_to_end(client, &seen);
  EXPECT_EQ(finish(), 0);
  const std::string cookie = "\r\nOne \xFF blank.\r\n";
  EXPECT_EQ(seen.substr(0, cookie.size()), cookie) << seen;
  EXPECT_EQ(count_of(seen, "\xFF"), 1) << "a 0xFF goes once, and no telnet command";
  EXPECT_EQ(count_of(seen, "\n"), count_of(seen, "\r\n")) << "every line ends in CR LF";
  EXPECT_EQ(seen.find('\0'), std::string::npos) << "no CR NUL";
}

// The same bytes at a prompt: on a raw socket each is a key, in telnet IAC WONT takes the
// byte after it as an option.
TEST_F(SocketTest, RawSocketTakesEveryByteAsAKey) {
  struct Row {
    std::vector<std::string> options;
    int status;
    bool stopped;  // the 'n' stopped the cookie
    const char* what;
  } rows[] = {
      {{"--raw"}, 0, true, "raw: IAC and WONT are no answer, 'n' stops"},
      {{}, 0, false, "telnet: IAC WONT n is a command; '=' shows the rest"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = {"--socket", "3", "--lines", "5"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    start(options, {"-q", "long"});
    std::string seen;
    ASSERT_TRUE(read_until(client, kMore, &seen)) << row.what << ": " << seen;
    send_bytes(bytes({IAC, WONT, 'n'}));
    pollfd p = {client, POLLIN, 0};
    if (!row.stopped) {
      EXPECT_EQ(poll(&p, 1, 300), 0) << row.what << ": the prompt did not wait";
      send_bytes("=");
    }
    read_to_end(client, &seen);
    EXPECT_EQ(finish(), row.status) << row.what;
    EXPECT_EQ(seen.find("Line 30") == std::string::npos, row.stopped) << row.what << ": " << seen;
    end_run();
  }
}

// Floods at every wait with a deadline: each ends within its deadline and a second (the
// host's own work and the test's, scaled_ms), however fast the caller sends. The time runs
// from when the wait begins (the host's IAC DO NAWS, or the prompt) to the host's first bytes
// after it (the cookie, or the prompt's erasure), not from the start of a host or to its end,
// which a loaded machine may be slow to make.
TEST_F(SocketTest, FloodsHoldNoWaitPastItsDeadline) {
  std::string sub_negotiation = bytes({IAC, SB, 24});  // never ended
  struct Row {
    std::string start;  // sent once before the flood
    std::string flood;  // sent over and over
    bool at_prompt;     // at the More prompt (--timeout 1), else at the window-size wait
    const char* what;
  } rows[] = {
      {"", std::string(4096, 'x'), false, "keys at the window-size wait"},
      {"", [] { std::string s; while (s.size() < 4096) s += bytes({IAC, NOP}); return s; }(),
       false, "IAC NOP at the window-size wait"},
      {sub_negotiation, std::string(4096, 'x'), false, "a sub-negotiation at the wait"},
      {"", std::string(4096, 'x'), true, "keys that are no answer at the prompt"},
      {"", [] { std::string s; while (s.size() < 4096) s += bytes({IAC, NOP}); return s; }(),
       true, "IAC NOP at the prompt"},
      {sub_negotiation, std::string(4096, 'x'), true, "a sub-negotiation at the prompt"},
  };
  for (const Row& row : rows) {
    // At the window-size wait no page ends, and the whole cookie goes out; at the prompt,
    // its timeout stops the cookie.
    start({"--socket", "3", "--timeout", "1", "--lines", row.at_prompt ? "5" : "0"},
          {"-q", "long"});
    std::string seen;
    if (row.at_prompt) {
      send_bytes(bytes({IAC, WONT, NAWS}));
      ASSERT_TRUE(read_until(client, kMore, &seen)) << row.what << ": " << seen;
    } else {
      ASSERT_TRUE(read_until(client, bytes({IAC, DO, NAWS}), &seen)) << row.what << ": " << seen;
    }
    const int64_t began = now_ms();
    const size_t waiting = seen.size();
    send_bytes(row.start);
    int64_t ended = -1;
    ASSERT_TRUE(flood_until_end(row.flood, &seen, row.at_prompt ? "\r" : "Line ", waiting,
                                &ended))
        << row.what << ": the host went on";
    ASSERT_GE(ended, 0) << row.what << ": nothing after the wait: " << seen;
    EXPECT_LT(ended - began, (row.at_prompt ? 1000 : kWindowWaitMs) + scaled_ms(1000))
        << row.what;
    EXPECT_EQ(finish(), 0) << row.what;
    EXPECT_EQ(count_of(seen, "Line "), row.at_prompt ? 3 : kLongLines) << row.what;
    end_run();
  }
}

// A client that stops sending (it shut its writing side) and reads on gets every byte; only
// a prompt that waits for a key meets the end of its input, and the caller counts as lost.
TEST_F(SocketTest, ClientThatStopsSendingReadsEverything) {
  struct Row {
    std::vector<std::string> options;
    std::vector<std::string> door_args;
    int lines;   // of the long cookie shown; 0 for the short one
    int status;
    const char* what;
  } rows[] = {
      {{"--lines", "0"}, {"-q", "long"}, kLongLines, 0, "a long cookie, unpaged"},
      {{}, {"-q"}, 0, 0, "a short one on the page of 24 rows"},
      {{"--raw", "--lines", "0"}, {"-q", "long"}, kLongLines, 0, "a passthru socket"},
      {{"--lines", "5"}, {"-q", "long"}, 3, 3, "a More prompt meets the end"},
      {{}, {"-q", "-p"}, 0, 3, "the pause meets the end"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = {"--socket", "3"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    start(options, row.door_args);
    // On a loaded machine the host may have shown its cookie and ended, its wait for the
    // window size over, before the caller's first byte: what it wrote is read all the same.
    const std::string refusal = bytes({IAC, WONT, NAWS});
    const ssize_t sent = send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(sent == static_cast<ssize_t>(refusal.size()) ||
                (sent < 0 && (errno == EPIPE || errno == ECONNRESET) && row.status == 0))
        << row.what << ": " << strerror(errno);
    if (sent > 0) {
      ASSERT_EQ(shutdown(client, SHUT_WR), 0);
    }
    std::string seen;
    read_to_end(client, &seen);
    EXPECT_EQ(finish(), row.status) << row.what;
    if (row.lines == 0) {
      EXPECT_NE(seen.find("One \xFF"), std::string::npos) << row.what << ": " << seen;
    } else {
      EXPECT_EQ(count_of(seen, "Line "), row.lines) << row.what << ": " << seen;
    }
    end_run();
  }
}

// A socket caller lost ends the run with status 3 and one line on standard error, which is
// the board's there, with or without a log; the log has the line too.
TEST_F(SocketTest, ALostCallerIsNamedOnStandardError) {
  const std::string err = board / "stderr";
  const std::string log = board / "doorhost.log";
  const std::string lost =
      "doorhost: the caller was lost: the caller's input ended while a prompt waited for a "
      "key\n";
  for (const bool logged : {false, true}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"" + err + "\"", "sh"};
    std::vector<std::string> options = {"--socket", "3"};
    if (logged) options.insert(options.end(), {"--log", log});
    const std::vector<std::string> host =
        doorhost_argv(board.path, kFixedClock, options, kDoorFile, {"-q", "-p"});
    const std::vector<std::string> words = program_words(host[0]);
    argv.insert(argv.end(), words.begin(), words.end());
    argv.insert(argv.end(), host.begin() + 1, host.end());
    pid = start_on_socket(argv, &client);
    ASSERT_GT(pid, 0);
    send_bytes(bytes({IAC, WONT, NAWS}));
    ASSERT_EQ(shutdown(client, SHUT_WR), 0);
    std::string seen;
    read_to_end(client, &seen);
    EXPECT_EQ(finish(), 3);
    EXPECT_EQ(read_file(err), lost) << (logged ? "with a log" : "without a log");
    end_run();
  }
  const std::string in_log = read_file(log);
  EXPECT_EQ(count_of(in_log, "\n"), 1) << in_log;
  EXPECT_NE(in_log.find("socket 3: the caller was lost: the caller's input ended"),
            std::string::npos) << in_log;
}

// The page follows the window: the next prompt falls where the new size puts it, and one
// wider than the screen is cut to fit. The first page has 9 rows of text (10 rows, -q's line
// feed in the first); after the change to 5 rows of 10 columns the next has 4.
constexpr char kCutPrompt[] = "More (Y/n/";

TEST_F(SocketTest, TelnetClientResizedAtThePrompt) {
  struct Row {
    std::vector<std::string> options;
    int lines_next_page;
    const char* prompt;
    const char* what;
  } rows[] = {
      {{}, 4, kCutPrompt, "the client's new size"},
      {{"--lines", "10", "--columns", "80"}, 9, kMore, "--lines and --columns stay"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = {"--socket", "3"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    start(options, {"-q", "long"});
    std::string seen;
    ASSERT_TRUE(read_until(client, bytes({IAC, DO, NAWS}), &seen)) << row.what;
    send_bytes(bytes({IAC, WILL, NAWS}) + naws(80, 10));
    ASSERT_TRUE(read_until(client, kMore, &seen)) << row.what << ": " << seen;
    EXPECT_EQ(count_of(seen, "Line "), 8) << row.what;
    seen.clear();
    send_bytes(naws(10, 5) + "y");
    ASSERT_TRUE(read_until(client, kCutPrompt, &seen)) << row.what << ": " << seen;
    EXPECT_EQ(count_of(seen, "Line "), row.lines_next_page) << row.what << ": " << seen;
    EXPECT_EQ(count_of(seen, kMore), row.prompt == kMore ? 1 : 0) << row.what;
    send_bytes("n");
    EXPECT_EQ(finish(), 0) << row.what;
    end_run();
  }
}

TEST_F(SocketTest, TerminalResizedAtThePrompt) {
  struct Row {
    std::vector<std::string> options;
    int lines_next_page;
    const char* prompt;
    const char* what;
  } rows[] = {
      {{}, 4, kCutPrompt, "the window's new size (SIGWINCH)"},
      {{"--lines", "10", "--columns", "80"}, 9, kMore, "--lines and --columns stay"},
  };
  for (const Row& row : rows) {
    PtyRun pty;
    const std::vector<std::string> argv =
        doorhost_argv(board.path, kFixedClock, row.options, kDoorFile, {"-q", "long"});
    ASSERT_TRUE(pty_start(&pty, argv, 10));
    ASSERT_TRUE(pty_wait_for(&pty, kMore)) << row.what << ": " << pty.screen;
    EXPECT_EQ(count_of(pty.screen, "Line "), 8) << row.what;
    winsize size = {};
    size.ws_row = 5;
    size.ws_col = 10;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    const size_t first_page = pty.screen.size();
    pty_type(&pty, "y");
    ASSERT_TRUE(pty_wait_for(&pty, kCutPrompt, 2)) << row.what << ": " << pty.screen;
    const std::string next_page = pty.screen.substr(first_page);
    EXPECT_EQ(count_of(next_page, "Line "), row.lines_next_page) << row.what << ": " << next_page;
    EXPECT_EQ(count_of(next_page, kMore), row.prompt == kMore ? 1 : 0) << row.what;
    pty_type(&pty, "n");
    EXPECT_EQ(status_of(pty_finish(&pty)), 0) << row.what;
    pty_close(&pty);
  }
}

// Descriptors that are sockets but no caller's connection, and --raw without a socket.
TEST_F(SocketTest, RefusesWhatIsNoConnectedStream) {
  struct Row {
    int domain;
    int type;
    bool listen_on_it;
    std::vector<std::string> options;
    std::string message;
    const char* what;
  } rows[] = {
      {AF_INET, SOCK_STREAM, true, {"--socket", "3"},
       "--socket 3: the descriptor is a listening socket", "a listening TCP socket"},
      {AF_INET, SOCK_DGRAM, false, {"--socket", "3"},
       "--socket 3: the descriptor is no stream socket", "a datagram socket without a peer"},
      {AF_INET, SOCK_STREAM, false, {"--socket", "3", "--raw"},
       "--socket 3: the descriptor is connected to no peer", "a TCP socket never connected"},
      {-1, 0, false, {"--raw"}, "--raw needs --socket", "--raw without a socket"},
  };
  for (const Row& row : rows) {
    int fd = -1;
    if (row.domain >= 0) {
      fd = socket(row.domain, row.type, 0);
      ASSERT_GE(fd, 0) << row.what;
      if (row.listen_on_it) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(fd, 1), 0);
      }
    }
    const std::string errors = board / "errors";
    pid = start_child(doorhost_argv(board.path, kFixedClock, row.options, kDoorFile, {"-q"}), [&] {
      const int null = open("/dev/null", O_RDWR);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err, 2);
      if (fd >= 0) dup2(fd, 3);
      for (int other = 4; other < 1024; ++other) close(other);
    });
    EXPECT_EQ(finish(), 2) << row.what;
    EXPECT_NE(read_file(errors).find(row.message), std::string::npos)
        << row.what << ": " << read_file(errors);
    if (fd >= 0) close(fd);
  }
}

}  // namespace
