#include "host/decide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/board/config.h"

namespace {

// The sysop's options: a command line (before DOOR) over a settings file's text. The options
// point into both, which the record keeps where they are.
class Sysop {
 public:
  Sysop(const std::vector<std::string>& args, const std::string& file)
      : args_(args), text_(file.begin(), file.end()) {
    args_.insert(args_.begin(), "doorhost");
    args_.push_back("d.so");
    std::vector<char*> argv;
    for (std::string& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    text_.push_back('\0');
    HostOptions command_line;
    HostOptions settings_file;
    options_init(&command_line);
    options_init(&settings_file);
    char message[256] = "";
    ok_ = parse_options(static_cast<int>(args_.size()), argv.data(), &command_line, message,
                        sizeof message) &&
          parse_settings(text_.data(), file.size(), "doorhost.conf", &settings_file, message,
                         sizeof message);
    message_ = message;
    combine_options(command_line, settings_file, &options_);
  }
  Sysop(const Sysop&) = delete;
  Sysop& operator=(const Sysop&) = delete;

  bool ok() const { return ok_; }
  const std::string& message() const { return message_; }
  const HostOptions& options() const { return options_; }

 private:
  std::vector<std::string> args_;
  std::vector<char> text_;
  HostOptions options_;
  bool ok_;
  std::string message_;
};

DropFile drop_file(DropFileKind kind) {
  DropFile drop = {};
  drop.kind = kind;
  drop.socket_fd = -1;
  drop.minutes_left = 60;
  return drop;
}

// DOOR.SYS GR: ANSI, a page of 20 rows, an hour left.
const DropFile kDoorSys = [] {
  DropFile drop = drop_file(DropFileKind::kDoorSys);
  drop.lines_given = true;
  drop.lines = 20;
  return drop;
}();

// DOOR.SYS NG: no ANSI.
const DropFile kDoorSysNoAnsi = [] {
  DropFile drop = kDoorSys;
  drop.no_ansi = true;
  return drop;
}();

// DOOR.SYS 7E: 7-bit ASCII only, and so no ANSI.
const DropFile kDoorSys7Bit = [] {
  DropFile drop = kDoorSysNoAnsi;
  drop.ascii_only = true;
  return drop;
}();

// DOOR32.SYS: no size of the screen, two minutes left.
const DropFile kDoor32Sys = [] {
  DropFile drop = drop_file(DropFileKind::kDoor32Sys);
  drop.minutes_left = 2;
  return drop;
}();

// BBSDEV.DRP of a caller on socket 7 with a screen of 100 by 30 in UTF-8.
const DropFile kBbsdevSocket = [] {
  DropFile drop = drop_file(DropFileKind::kBbsdevDrp);
  drop.socket_fd = 7;
  drop.lines_given = true;
  drop.lines = 30;
  drop.columns_given = true;
  drop.columns = 100;
  drop.charset_given = true;
  drop.charset = Charset::kUtf8;
  return drop;
}();

// Standard output as the run may find it.
constexpr Terminal kPipe = {false, 0, 0, Charset::kAscii};                 // no terminal
constexpr Terminal kUtf8Terminal = {true, 50, 132, Charset::kUtf8};        // 132 by 50
constexpr Terminal kCp437Terminal = {true, 25, 80, Charset::kCp437};       // 80 by 25
constexpr Terminal kSizelessTerminal = {true, 0, 0, Charset::kAscii};      // C locale, no size

TEST(Decide, TheCallersCharsetAndAnsi) {
  struct Row {
    std::vector<std::string> args;
    std::string file;
    const DropFile* caller;
    Terminal terminal;
    Charset charset;
    bool no_ansi;
    bool from_locale;  // the run must read the locale
  } rows[] = {
      // A terminal alone: its locale's character set.
      {{}, "", nullptr, kUtf8Terminal, Charset::kUtf8, false, true},
      {{}, "", nullptr, kCp437Terminal, Charset::kCp437, false, true},
      // The C locale: ASCII, but it tells nothing of the terminal's ANSI.
      {{}, "", nullptr, kSizelessTerminal, Charset::kAscii, false, true},
      // --charset ascii wins over the locale and takes ANSI away too.
      {{"--charset", "ascii"}, "", nullptr, kUtf8Terminal, Charset::kAscii, true, false},
      // The settings file wins over the locale, the command line over the settings file.
      {{}, "charset = utf8", nullptr, kCp437Terminal, Charset::kUtf8, false, false},
      {{"--charset", "cp437"}, "charset = utf8", nullptr, kUtf8Terminal, Charset::kCp437,
       false, false},
      // Both win over the drop file's character set.
      {{"--charset", "cp437"}, "", &kBbsdevSocket, kPipe, Charset::kCp437, false, false},
      {{}, "charset = cp437", &kBbsdevSocket, kPipe, Charset::kCp437, false, false},
      // The drop file's wins over the code page 437 of a socket.
      {{}, "", &kBbsdevSocket, kUtf8Terminal, Charset::kUtf8, false, false},
      // A socket, or a drop file that names none: code page 437 whatever the locale.
      {{"--socket", "5"}, "", nullptr, kUtf8Terminal, Charset::kCp437, false, false},
      {{}, "", &kDoorSys, kUtf8Terminal, Charset::kCp437, false, false},
      // A drop file's "no ANSI" holds whatever the character set.
      {{}, "", &kDoorSysNoAnsi, kUtf8Terminal, Charset::kCp437, true, false},
      // A 7-bit caller gets ASCII even over the command line.
      {{"--charset", "utf8"}, "", &kDoorSys7Bit, kUtf8Terminal, Charset::kAscii, true, false},
  };
  for (const Row& row : rows) {
    const Sysop sysop(row.args, row.file);
    ASSERT_TRUE(sysop.ok()) << sysop.message();
    SCOPED_TRACE(testing::PrintToString(row.args) + " file '" + row.file + "'");
    const HostSettings settings = decide_settings(sysop.options(), row.caller, row.terminal);
    EXPECT_EQ(settings.charset, row.charset);
    EXPECT_EQ(settings.no_ansi, row.no_ansi);
    EXPECT_EQ(charset_from_locale(sysop.options(), row.caller), row.from_locale);
    // The locale the run leaves unread changes nothing.
    if (row.from_locale) continue;
    for (Charset locale : {Charset::kCp437, Charset::kUtf8, Charset::kAscii}) {
      Terminal other = row.terminal;
      other.charset = locale;
      EXPECT_EQ(decide_settings(sysop.options(), row.caller, other).charset, row.charset);
    }
  }
}

TEST(Decide, ThePageAndTheScreen) {
  struct Row {
    std::vector<std::string> args;
    std::string file;
    const DropFile* caller;
    Terminal terminal;
    uint16_t lines;
    bool lines_fixed;  // a telnet client's window size does not change it
    uint16_t columns;
    bool columns_fixed;
  } rows[] = {
      // A terminal alone: the size it tells.
      {{}, "", nullptr, kUtf8Terminal, 50, false, 132, false},
      // A terminal that tells no size: the classic 80 by 24.
      {{}, "", nullptr, kSizelessTerminal, 24, false, 80, false},
      // Output to a pipe is not paged, and is 80 columns wide.
      {{}, "", nullptr, kPipe, 0, false, 80, false},
      // The command line wins over all and holds against a telnet client's size.
      {{"--lines", "10", "--columns", "40"}, "", &kBbsdevSocket, kUtf8Terminal, 10, true, 40,
       true},
      // The settings file wins over the drop file and the terminal, and holds likewise.
      {{}, "lines = 12\ncolumns = 60\n", &kBbsdevSocket, kUtf8Terminal, 12, true, 60, true},
      // The command line over the settings file, each setting alone: 0 rows, no paging.
      {{"--lines", "0"}, "lines = 12\n", nullptr, kUtf8Terminal, 0, true, 132, false},
      // DOOR.SYS's page wins over the terminal, even over a pipe.
      {{}, "", &kDoorSys, kPipe, 20, false, 80, false},
      {{}, "", &kDoorSys, kUtf8Terminal, 20, false, 132, false},
      // BBSDEV.DRP's size wins over the socket's 80 by 24.
      {{}, "", &kBbsdevSocket, kPipe, 30, false, 100, false},
      // A socket: 80 by 24 until the client reports its size, whatever the terminal.
      {{"--socket", "5"}, "", nullptr, kUtf8Terminal, 24, false, 80, false},
      // DOOR32.SYS tells no size: the terminal's, or a pipe's.
      {{}, "", &kDoor32Sys, kUtf8Terminal, 50, false, 132, false},
      {{}, "", &kDoor32Sys, kPipe, 0, false, 80, false},
  };
  for (const Row& row : rows) {
    const Sysop sysop(row.args, row.file);
    ASSERT_TRUE(sysop.ok()) << sysop.message();
    SCOPED_TRACE(testing::PrintToString(row.args) + " file '" + row.file + "'");
    const HostSettings settings = decide_settings(sysop.options(), row.caller, row.terminal);
    EXPECT_EQ(settings.lines, row.lines);
    EXPECT_EQ(settings.lines_fixed, row.lines_fixed);
    EXPECT_EQ(settings.columns, row.columns);
    EXPECT_EQ(settings.columns_fixed, row.columns_fixed);
  }
}

TEST(Decide, TheConnectionAndThePrompt) {
  struct Row {
    std::vector<std::string> args;
    std::string file;
    const DropFile* caller;
    int fd;  // output and input alike; -1: standard output and input
    bool telnet;
    bool crlf;
    int prompt_timeout_ms;
  } rows[] = {
      // The standard streams, a line feed as it is, the host's own 200 seconds.
      {{}, "", nullptr, -1, false, false, 200000},
      {{"--crlf"}, "", nullptr, -1, false, true, 200000},
      // A socket speaks telnet, which turns line feeds into CR LF itself.
      {{"--socket", "5"}, "", nullptr, 5, true, false, 200000},
      // A passthru socket: no telnet, and CR LF from the host.
      {{"--socket", "5", "--raw"}, "", nullptr, 5, false, true, 200000},
      {{}, "socket = 5\nraw = yes\n", nullptr, 5, false, true, 200000},
      // The drop file's socket; the options' wins over it.
      {{}, "", &kBbsdevSocket, 7, true, false, 200000},
      {{"--socket", "5"}, "", &kBbsdevSocket, 5, true, false, 200000},
      {{}, "socket = 5\n", &kBbsdevSocket, 5, true, false, 200000},
      // --timeout, within the caller's hour left.
      {{"--timeout", "30"}, "", &kDoorSys, -1, false, false, 30000},
      {{"--timeout", "30"}, "timeout = 40\n", nullptr, -1, false, false, 30000},
      {{}, "timeout = 40\n", nullptr, -1, false, false, 40000},
      // Never past the caller's time left, whatever the options say.
      {{"--timeout", "600"}, "", &kDoor32Sys, -1, false, false, 120000},
      {{}, "", &kDoor32Sys, -1, false, false, 120000},
  };
  for (const Row& row : rows) {
    const Sysop sysop(row.args, row.file);
    ASSERT_TRUE(sysop.ok()) << sysop.message();
    SCOPED_TRACE(testing::PrintToString(row.args) + " file '" + row.file + "'");
    const HostSettings settings = decide_settings(sysop.options(), row.caller, kPipe);
    EXPECT_EQ(settings.output_fd, row.fd >= 0 ? row.fd : 1);
    EXPECT_EQ(settings.input_fd, row.fd >= 0 ? row.fd : 0);
    EXPECT_EQ(settings.telnet, row.telnet);
    EXPECT_EQ(settings.crlf, row.crlf);
    EXPECT_EQ(settings.prompt_timeout_ms, row.prompt_timeout_ms);
  }
}

// The drop file and the socket, each with the source that named it: the run's messages say
// which (BBSDEV_DRP, the drop file's line 3).
TEST(Decide, TheDropFileAndTheSocketNamed) {
  struct Row {
    std::vector<std::string> args;
    std::string file;
    const char* environment;  // BBSDEV_DRP
    const char* drop_file;
    Source drop_from;
    const DropFile* caller;
    int32_t socket;
    Source socket_from;
  } rows[] = {
      // Nothing names either.
      {{}, "", nullptr, nullptr, Source::kDefault, nullptr, -1, Source::kDefault},
      // The board's variable names the drop file, which names the socket.
      {{}, "", "/bbs/BBSDEV.DRP", "/bbs/BBSDEV.DRP", Source::kDropFile, &kBbsdevSocket, 7,
       Source::kDropFile},
      // The options win over both.
      {{"--dropfile", "/n1/DOOR.SYS", "--socket", "5"}, "", "/bbs/BBSDEV.DRP", "/n1/DOOR.SYS",
       Source::kCommandLine, &kBbsdevSocket, 5, Source::kCommandLine},
      {{}, "dropfile = /n2\nsocket = 6\n", "/bbs/BBSDEV.DRP", "/n2", Source::kSettingsFile,
       &kBbsdevSocket, 6, Source::kSettingsFile},
      // A drop file that names no socket leaves the caller on the standard streams.
      {{}, "", nullptr, nullptr, Source::kDefault, &kDoorSys, -1, Source::kDefault},
  };
  for (const Row& row : rows) {
    const Sysop sysop(row.args, row.file);
    ASSERT_TRUE(sysop.ok()) << sysop.message();
    SCOPED_TRACE(testing::PrintToString(row.args) + " file '" + row.file + "'");
    const Said<const char*> named = drop_file_named(sysop.options(), row.environment);
    EXPECT_EQ(named.value == nullptr, row.drop_file == nullptr);
    if (named.value != nullptr && row.drop_file != nullptr) {
      EXPECT_STREQ(named.value, row.drop_file);
    }
    EXPECT_EQ(named.from, row.drop_from);
    const Said<int32_t> socket = caller_socket(sysop.options(), row.caller);
    EXPECT_EQ(socket.value, row.socket);
    EXPECT_EQ(socket.from, row.socket_from);
  }
}

}  // namespace
