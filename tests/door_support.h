// What the end-to-end tests of the door and its host share: where the built programs are,
// the files of a board, a long cookie whose lines tell where a page ended, and the prompt
// that ends a page.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/cookie_index.h"
#include "testing/e2e_support.h"

#if defined(DOORHOST_PATH) && defined(VANDREL_PATH)
inline constexpr const char* kDoorhost = DOORHOST_PATH;
inline constexpr const char* kDoorFile = VANDREL_PATH;
#else
inline constexpr const char* kDoorhost = nullptr;  // not built: the tests skip
inline constexpr const char* kDoorFile = nullptr;
#endif

// The host's clock in a test run: a fixed second makes each run draw as the one before it;
// kRealClock leaves the host its own clock, so that runs draw afresh.
inline constexpr int kFixedClock = 1000;
inline constexpr int kRealClock = -1;

// The host's command line on the board in `board`, the clock at `clock` (a second, or
// kRealClock): `options`, the door file `door`, and the door's `args`.
inline std::vector<std::string> doorhost_argv(const std::string& board, int clock,
                                              const std::vector<std::string>& options,
                                              const std::string& door,
                                              const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kDoorhost, "--base-dir", board};
  if (clock != kRealClock) {
    argv.push_back("--clock");
    argv.push_back(std::to_string(clock));
  }
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(door);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The host over pipes on the board in `board` with a fixed clock: `options` before the door
// file `door`, the door's `args` after it, `input` on its standard input, in the C locale or
// `env` on top of it.
inline RunResult run_host(const std::string& board, const std::vector<std::string>& options,
                          const std::string& door, const std::vector<std::string>& args,
                          const std::string& input = "",
                          const std::vector<std::string>& env = {}) {
  std::vector<std::string> environment = {"LC_ALL=C"};
  environment.insert(environment.end(), env.begin(), env.end());
  return run_program(doorhost_argv(board, kFixedClock, options, door, args), board, input,
                     environment);
}

// A pick of a cookie from the cookie file `name` with the clock at `clock`: the host on the
// board in `board` in the C locale, no paging, the door quiet.
inline RunResult pick(const std::string& board, const std::string& name, int clock) {
  return run_program(doorhost_argv(board, clock, {"--lines", "0"}, kDoorFile, {"-q", name}),
                     board, "", {"LC_ALL=C"});
}

// DOOR.SYS of a remote caller with `graphics` (line 20), `page` (line 21) and `minutes`
// (line 19, and in seconds line 18); `port` is line 1, and lines end in `line_end`.
inline std::string door_sys(const std::string& graphics, int page, int minutes = 60,
                            const std::string& port = "COM1:",
                            const std::string& line_end = "\r\n") {
  std::vector<std::string> lines = {port, "38400", "8", "1", "38400", "Y", "N", "N", "Y",
                                    "Ada Lovelace", "London", "555-0100", "555-0101",
                                    "HUNTER2", "100", "12", "01/02/26",
                                    std::to_string(minutes * 60), std::to_string(minutes),
                                    graphics, std::to_string(page)};
  while (lines.size() < 52) lines.push_back("0");
  std::string text;
  for (const std::string& line : lines) text += line + line_end;
  return text;
}

// DOOR32.SYS of a telnet caller with `emulation` (line 10) and `minutes` (line 9).
// DORINFO1.DEF of a remote caller with `graphics` (line 10) and `minutes` (line 12).
inline std::string dorinfo1_def(int graphics, int minutes = 45) {
  std::vector<std::string> lines = {"Vandrel test board", "Sys", "Op", "COM1", "38400 BAUD,N,8,1",
                                    "0", "Ada", "Lovelace", "London", std::to_string(graphics),
                                    "100", std::to_string(minutes), "-1"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline std::string door32_sys(int emulation, int minutes = 45) {
  return "2\n5\n38400\nTest board\n1\nAda Lovelace\nCountess\n100\n" + std::to_string(minutes) +
         "\n" + std::to_string(emulation) + "\n1\n";
}

inline constexpr int kLongLines = 30;

// Line n of the long cookie, "Line 07" and its line feed.
inline std::string long_line(int n) {
  char line[24];
  snprintf(line, sizeof line, "Line %02d\n", n);
  return line;
}

inline std::string long_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += long_line(i);
  return text;
}

// The cookie file of `cookies`, each as the door writes it: a separator line before each,
// and its LF line ends made CR LF.
inline std::string cookie_file(const std::vector<std::string>& cookies) {
  std::string file;
  for (const std::string& cookie : cookies) {
    file += "**\r\n";
    for (char c : cookie) file += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return file;
}

// The long cookie as its cookie file holds it: a separator line, then its lines in CR LF.
inline std::string long_cookie_file() { return cookie_file({long_lines(1, kLongLines)}); }

// A board of two cookie files, each of one cookie with its index: DEFAULT of
// `default_cookie`, and LONG of the long cookie.
inline void write_board(const TempDir& board, const std::string& default_cookie) {
  mkdir((board / "COOKIES").c_str(), 0700);
  write_file(board / "COOKIES/DEFAULT.APH", default_cookie);
  write_file(board / "COOKIES/DEFAULT.IDX", index_of({4}));
  write_file(board / "COOKIES/LONG.APH", long_cookie_file());
  write_file(board / "COOKIES/LONG.IDX", index_of({4}));
}

// What the host writes to take back a prompt of `length` characters: a CR, blanks over the
// prompt, and a CR.
inline std::string erased_prompt(size_t length) {
  std::string text(length + 2, ' ');
  text.front() = '\r';
  text.back() = '\r';
  return text;
}

// The prompt at the end of a page, and what the host writes to take it back.
inline constexpr char kMore[] = "More (Y/n/=)? ";

inline std::string prompt_and_erase() {
  std::string text = kMore;
  text += erased_prompt(sizeof kMore - 1);
  return text;
}

// What the door writes with -q up to line `to` of the long cookie: the line feed that
// stands in for the banner, then lines 1 to `to`. (Built by appending: GCC 12 warns, wrongly,
// of overlapping copies in "\n" + long_lines(...) in a Release build.)
inline std::string quiet_long_lines(int to) {
  std::string text = "\n";
  text += long_lines(1, to);
  return text;
}
