// What the end-to-end tests of the draw share: a board of numbered cookies, the drop files
// that name a caller and a level, and a run of the door with the draw's options.
#pragma once

#include <map>
#include <set>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "testing/cookie_index.h"
#include "testing/e2e_support.h"
#include "tests/door_support.h"

// The cookies "NAME 1" to "NAME count", each a line.
inline std::vector<std::string> numbered(const std::string& name, int count) {
  std::vector<std::string> cookies;
  for (int i = 1; i <= count; ++i) cookies.push_back(name + " " + std::to_string(i) + "\n");
  return cookies;
}

// COOKIES/<name>.APH of `cookies` (cookie_file) on `board`, with its index as vridx names it.
inline void add_cookies(const TempDir& board, const std::string& name,
                        const std::vector<std::string>& cookies) {
  mkdir((board / "COOKIES").c_str(), 0755);
  const std::string file = cookie_file(cookies);
  std::vector<int32_t> offsets;
  for (size_t at = file.find("**\r\n"); at != std::string::npos; at = file.find("**\r\n", at + 1)) {
    if (at == 0 || file[at - 1] == '\n') offsets.push_back(static_cast<int32_t>(at + 4));
  }
  write_file(board / ("COOKIES/" + name + ".APH"), file);
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  write_file(board / ("COOKIES/" + name + ".idx"), index_of(offsets));
}

// Makes the board's cookie directory look changed last an hour ago: a run may keep its
// snapshot (host/draw/dir_snapshot.h), which it does not of a directory just changed.
inline void settle_cookie_dir(const TempDir& board) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, (board / "COOKIES").c_str(), times, 0);
}

// DOOR32.SYS of the caller whose user number is `user` (line 5) and security level `level`
// (line 8).
inline std::string door32_of(const std::string& user, int level = 10) {
  return "2\n5\n38400\nTest board\n" + user + "\nAda Lovelace\nCountess\n" +
         std::to_string(level) + "\n45\n1\n1\n";
}

// DOOR.SYS of user `user` (line 26) at `level` (line 15), no paging.
inline std::string door_sys_of(const std::string& user, int level = 10) {
  std::vector<std::string> lines = {"COM1:", "38400", "8", "1", "38400", "Y", "N", "N", "Y",
                                    "Ada Lovelace", "London", "555-0100", "555-0101",
                                    "HUNTER2", std::to_string(level), "12", "01/02/26", "3600",
                                    "60", "GR", "0"};
  while (lines.size() < 52) lines.push_back("0");
  lines[25] = user;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// BBSDEV.DRP of the caller of key `key` (line 5) and access level `level` (line 17), on the
// standard streams, 80 columns and no paging, an hour left.
inline std::string bbsdev_drp_of(const std::string& key, const std::string& level) {
  const std::vector<std::string> lines = {
      "1.0", "stdio", "0", "Countess", key, "80", "0", "Y", "N", "", "2099-12-25T18:30:00Z",
      "IBM437", "en", "ANetBBS", "Test board", "Sysop", level, "1", "N"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// DORINFO1.DEF of the caller ADA LOVELACE (lines 7 and 8) at security level `level` (line 11).
inline std::string dorinfo_of(int level) {
  const std::vector<std::string> lines = {"Test board", "SYS", "OP", "COM1", "38400 BAUD,N,8,1",
                                          "0", "ADA", "LOVELACE", "LONDON", "1",
                                          std::to_string(level), "60", "-1"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The host on `board` with the draw's `options`, no settings file, no paging, the door quiet
// and asked for `name`; the clock fixed unless `clock` is kRealClock.
inline RunResult draw_run(const TempDir& board, const std::vector<std::string>& options,
                          const std::string& name, int clock = kRealClock) {
  std::vector<std::string> all = {"--config", "/dev/null", "--lines", "0"};
  all.insert(all.end(), options.begin(), options.end());
  return run_program(doorhost_argv(board.path, clock, all, kDoorFile, {"-q", name}),
                     board.path, "", {"LC_ALL=C"});
}

// The cookie a run showed: its output without the line feed the quiet door writes first and
// without the cookie's own last line feed.
inline std::string cookie_shown(const RunResult& r) {
  std::string out = r.out;
  if (!out.empty() && out.front() == '\n') out.erase(0, 1);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
