// The door over damaged files, from the outside: whatever the index and the cookie file
// hold, a caller sees one whole cookie as the reading rules deliver it, or nothing, and the
// host ends normally with no file left open.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "tests/door_support.h"
#include "testing/e2e_support.h"
#include "testing/random_cookie_file.h"

namespace {

// Whether the record at `offset` follows a whole "**" line, or points at the line feed that
// ends one (what indexers before this one wrote for a first line over 88 characters), as the
// text-mode reads from the start of the file deliver its lines.
bool follows_separator(const std::string& file, int64_t offset) {
  static TextStream s;
  stream_open_memory(&s, file.data(), file.size(), StreamMode::kText);
  char line[80];
  size_t n = 0;
  bool line_start = true;
  bool follows = false;
  while (!follows && stream_read_line(&s, line, sizeof line, &n)) {
    const int64_t end = stream_position(&s);
    if (end > offset + 1) break;
    follows = line_start && is_separator_line(line, n) && end >= offset;
    line_start = n < sizeof line - 1 || line[n - 1] == '\n';
  }
  stream_close(&s);
  return follows;
}

TEST(Faults, DamagedIndexesAndCookieFiles) {
  if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
  TempDir board;
  mkdir((board / "COOKIES").c_str(), 0755);
  const std::string fallback = "**\r\nThe default cookie.\r\n";
  write_file(board / "COOKIES/DEFAULT.APH", fallback);
  write_file(board / "COOKIES/DEFAULT.IDX", index_of({4}));
  const std::string text = "**\r\nfirst\r\nsecond\r\n**\r\nthird\r\n";
  std::string nul_text = std::string("**\r\nnul\0here\r\n**\r\nx\r\n", 20);
  struct Case {
    const char* what;
    std::string cookie_file;
    std::string index;
    bool falls_back;  // the pair cannot be used at all: only the default cookie is shown
  } cases[] = {
      {"negative offsets", text, index_of({-1, -2147483647 - 1}), false},
      {"offsets past the end", text, index_of({1000, 2147483647}), false},
      {"offsets into the middle of lines", text, index_of({6, 13, 27}), false},
      {"one to three bytes are no record", text, "\x04", true},
      {"three bytes", text, index_of({4}).substr(0, 3), true},
      {"a NUL byte in a cookie", nul_text, index_of({4, 19}), false},
      {"lone CRs", "**\r\na\rb\r\n**\r\nc\r\rd\r\n", index_of({4, 13}), false},
      {"0x1A in the middle", "**\r\nab\x1A" "cd\r\n**\r\nef\r\n", index_of({4, 13}), false},
      {"no final line end", "**\r\nlast words", index_of({4}), false},
  };
  std::mt19937 rng(99);
  std::string random_index(64, '\0');
  for (char& c : random_index) c = static_cast<char>(rng());
  std::string random_text(300, '\0');
  const char alphabet[] = "**\r\n\x1A" "ab ";
  for (char& c : random_text) c = alphabet[rng() % (sizeof alphabet - 1)];
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({"random index bytes", text, random_index, false});
  all.push_back({"random text, random index", random_text, random_index, false});

  for (const Case& c : all) {
    write_file(board / "COOKIES/BROKEN.APH", c.cookie_file);
    write_file(board / "COOKIES/BROKEN.IDX", c.index);
    // A record that follows no separator line belongs to an index of another version of
    // the file: the door shows the default cookie for it. The default is allowed only when
    // the pair falls back or some record is such a one.
    std::set<std::string> allowed;
    bool default_allowed = c.falls_back;
    if (!c.falls_back) {
      for (size_t r = 0; r + 4 <= c.index.size(); r += 4) {
        int32_t offset = static_cast<int32_t>(
            static_cast<uint8_t>(c.index[r]) | static_cast<uint8_t>(c.index[r + 1]) << 8 |
            static_cast<uint8_t>(c.index[r + 2]) << 16 |
            static_cast<uint32_t>(static_cast<uint8_t>(c.index[r + 3])) << 24);
        if (follows_separator(c.cookie_file, offset)) {
          allowed.insert(cookie_shown_at(c.cookie_file, offset));
        } else {
          default_allowed = true;
        }
      }
    }
    if (default_allowed) allowed.insert("The default cookie.\n");
    for (int clock = 0; clock < 8; ++clock) {
      RunResult r = pick(board.path, "BROKEN", clock);
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(r.err, "") << c.what;
      ASSERT_FALSE(r.out.empty()) << c.what;
      EXPECT_TRUE(allowed.count(r.out.substr(1))) << c.what << ": showed " << r.out.substr(1);
    }
  }
}

// While the door waits at its pause, after the cookie, the host holds no file open but
// its standard streams: the door closed both files of the pair.
TEST(Faults, NoFileIsLeftOpenByAPick) {
  if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
  TempDir board;
  mkdir((board / "COOKIES").c_str(), 0755);
  write_file(board / "COOKIES/DEFAULT.APH", "**\r\nOne.\r\n");
  write_file(board / "COOKIES/DEFAULT.IDX", index_of({4}));
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid =
      start_child(doorhost_argv(board.path, kRealClock, {"--lines", "0"}, kDoorFile, {"-p"}), [&] {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
      });
  close(in[0]);
  close(out[1]);
  std::string shown;
  ASSERT_TRUE(read_until(out[0], "Press [Enter]", &shown)) << "no pause prompt; got: " << shown;
  EXPECT_NE(shown.find("One.\n"), std::string::npos);
  std::vector<std::string> fds = list_dir("/proc/" + std::to_string(pid) + "/fd");
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  ASSERT_EQ(write(in[1], "\n", 1), 1);
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(out[0]);
}

}  // namespace
