#include "host/board/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"

namespace {

// The options point into the text, so the result keeps it.
struct Parsed {
  bool ok;
  HostOptions options;
  std::string message;
  std::vector<char> text;
};

Parsed parse(const std::string& text) {
  Parsed p;
  p.text.assign(text.begin(), text.end());
  p.text.push_back('\0');  // the room parse_settings may write its last zero in
  options_init(&p.options);
  char message[512] = "";
  p.ok = parse_settings(p.text.data(), text.size(), "doorhost.conf", &p.options, message,
                        sizeof message);
  p.message = message;
  return p;
}

// Every option the settings file takes, by name, with a line that sets it and what that line
// must leave in the options.
TEST(Settings, TakesEveryOptionByItsName) {
  struct Row {
    const char* name;
    const char* line;
    std::function<bool(const HostOptions&)> set;
  } rows[] = {
      {"base-dir", "base-dir = /srv/bbs",
       [](const HostOptions& o) { return strcmp(o.base_dir, "/srv/bbs") == 0; }},
      {"lines", "lines = 24", [](const HostOptions& o) { return o.lines == 24; }},
      {"columns", "columns = 132", [](const HostOptions& o) { return o.columns == 132; }},
      {"charset", "charset = UTF-8",
       [](const HostOptions& o) { return o.charset_given && o.charset == Charset::kUtf8; }},
      {"cookie-charset", "cookie-charset = utf8",
       [](const HostOptions& o) { return o.cookie_charset == CookieCharset::kUtf8; }},
      {"dropfile", "dropfile = /srv/bbs/node1",
       [](const HostOptions& o) { return strcmp(o.dropfile, "/srv/bbs/node1") == 0; }},
      {"socket", "socket = 3", [](const HostOptions& o) { return o.socket_fd == 3; }},
      {"raw", "raw = yes", [](const HostOptions& o) { return o.raw; }},
      {"log", "log = /var/log/vandrel/doorhost.log",
       [](const HostOptions& o) { return strcmp(o.log, "/var/log/vandrel/doorhost.log") == 0; }},
      {"verbose", "verbose = yes", [](const HostOptions& o) { return o.verbose; }},
      {"crlf", "crlf = yes", [](const HostOptions& o) { return o.crlf; }},
      {"clock", "clock = -86400",
       [](const HostOptions& o) { return o.clock_given && o.clock == -86400; }},
      {"daily", "daily = yes", [](const HostOptions& o) { return o.daily; }},
      {"timeout", "timeout = 30", [](const HostOptions& o) { return o.timeout == 30; }},
      {"deck", "deck = yes", [](const HostOptions& o) { return o.deck; }},
      {"state-dir", "state-dir = /var/lib/vandrel",
       [](const HostOptions& o) { return strcmp(o.state_dir, "/var/lib/vandrel") == 0; }},
      {"fit", "fit = yes", [](const HostOptions& o) { return o.fit; }},
      {"group", "group = MIX: JOKES 30% WISDOM",
       [](const HostOptions& o) {
         return o.groups.count == 1 && strcmp(o.groups.text[0], "MIX: JOKES 30% WISDOM") == 0;
       }},
      {"rated", "rated = OFFENSIV JOKES",
       [](const HostOptions& o) { return strcmp(o.rated, "OFFENSIV JOKES") == 0; }},
      {"rated-level", "rated-level = 50",
       [](const HostOptions& o) { return o.rated_level_given && o.rated_level == 50; }},
      {"caller", "caller = 42", [](const HostOptions& o) { return strcmp(o.caller, "42") == 0; }},
  };
  std::set<std::string> tested;
  for (const Row& row : rows) {
    Parsed p = parse(std::string(row.line) + "\n");
    ASSERT_TRUE(p.ok) << row.line << ": " << p.message;
    EXPECT_TRUE(row.set(p.options)) << row.line;
    tested.insert(row.name);
  }
  // A new option of the table gets a row here, or is taken from the command line only.
  size_t count = 0;
  const HostOption* options = host_options(&count);
  for (size_t i = 0; i < count; ++i) {
    if (options[i].command_line_only) continue;
    EXPECT_TRUE(tested.count(options[i].name) == 1) << "no row for " << options[i].name;
  }
}

TEST(Settings, PassesOverCommentsBlanksAndLineEnds) {
  Parsed p = parse(
      "# the board's settings\n"
      "\n"
      "   # an indented comment\n"
      "\t\n"
      "  lines\t=\t12  \r\n"      // blanks around both sides, and a CR LF line end
      "log = /var/log/a#b.log\n"  // a '#' inside a value is the value's
      "base-dir =/srv/x=y\n"      // the first '=' ends the name
      "verbose = no\n"
      "#columns = 40\n"
      "timeout = 9");             // no line feed after the last line
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.lines, 12);
  EXPECT_STREQ(p.options.log, "/var/log/a#b.log");
  EXPECT_STREQ(p.options.base_dir, "/srv/x=y");
  EXPECT_FALSE(p.options.verbose);
  EXPECT_EQ(p.options.columns, 0);  // commented out
  EXPECT_EQ(p.options.timeout, 9);

  Parsed empty = parse("");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.options.lines, -1);
}

// A UTF-8 byte order mark, as an editor may put before the text, is passed over as drop files
// pass it over; one anywhere else is part of its line.
TEST(Settings, PassesOverAByteOrderMark) {
  Parsed marked = parse("\xEF\xBB\xBFtimeout = 9\nlines = 3\n");
  ASSERT_TRUE(marked.ok) << marked.message;
  EXPECT_EQ(marked.options.timeout, 9);
  EXPECT_EQ(marked.options.lines, 3);
  Parsed alone = parse("\xEF\xBB\xBF");
  EXPECT_TRUE(alone.ok) << alone.message;
  Parsed later = parse("lines = 3\n\xEF\xBB\xBFtimeout = 9\n");
  EXPECT_FALSE(later.ok);
  EXPECT_NE(later.message.find("doorhost.conf:2: no setting is named"), std::string::npos)
      << later.message;
}

TEST(Settings, RefusesABadLineWithTheFileAndTheLine) {
  struct Row {
    std::string text;
    const char* message;  // the whole message's start, or part of it after the line number
  } rows[] = {
      {"lines = 5\nlines 6\n", "doorhost.conf:2: no '=' in 'lines 6'"},
      {"\n\npages = 3\n", "doorhost.conf:3: no setting is named 'pages'"},
      {"--lines = 3\n", "(a NAME is the option's without its dashes)"},
      {" = 3\n", "doorhost.conf:1: no NAME before '='"},
      {"lines = abc\n", "doorhost.conf:1: lines needs a number from 0 to 32767, not 'abc'"},
      {"lines = +5\n", "doorhost.conf:1: lines needs a number"},
      {"lines =\n", "lines needs a number from 0 to 32767, not ''"},
      {"log =\n", "doorhost.conf:1: log needs a file"},
      {"charset = latin1\n", "charset needs cp437, utf8 or ascii"},
      {"verbose = on\n", "doorhost.conf:1: verbose takes yes or no, not 'on'"},
      {"verbose =\n", "verbose takes yes or no, not ''"},
      {"crlf = Yes\n", "crlf takes yes or no"},
      {"help = yes\n", "doorhost.conf:1: help is taken from the command line only"},
      {"config = /etc/other.conf\n", "config is taken from the command line only"},
      {"lines = 5\n#\nlines = 6\n", "doorhost.conf:3: lines is set already on line 1"},
      {std::string("lines = 5\nlog = a\0b\n", 20), "doorhost.conf:2: a zero byte"},
      {"group = A: B\ngroup = a: C\n", "doorhost.conf:2: group: group a is given twice"},
      {"group = A: B\n\ngroup = C: A\n", "doorhost.conf:3: group: member A of group C is a"},
      {"group = MIX: JOKES 100% WISDOM\n", "doorhost.conf:1: group: the shares of group MIX"},
      {"group = JOKES\n", "doorhost.conf:1: group: no ':' in 'JOKES'"},
      {"rated = A .B\n", "doorhost.conf:1: rated: rated file '.B' holds a character"},
  };
  for (const Row& row : rows) {
    Parsed p = parse(row.text);
    EXPECT_FALSE(p.ok) << row.text;
    EXPECT_NE(p.message.find(row.message), std::string::npos) << p.message;
  }
}

// A value is taken as written to its line's end: what would be a comment, quoting or a home
// directory elsewhere is refused, with the line that was meant.
TEST(Settings, RefusesWhatAValueWouldMeanElsewhereAndSaysWhatToWrite) {
  const char* home = getenv("HOME");
  const std::string saved = home != nullptr ? home : "";
  setenv("HOME", "/home/u", 1);
  const std::string comment = ": a # after a blank is no comment here (a comment takes a line "
                              "of its own): write ";
  const std::string quotes = ": quotes here would be part of the value: write ";
  const std::string tilde = ": ~ is no home directory here: write ";
  struct Row {
    std::string text;
    std::string message;  // the whole message, or empty: the line is taken
  } rows[] = {
      {"base-dir = /home/u/bbs # my board\n",
       "doorhost.conf:1: base-dir" + comment + "base-dir = /home/u/bbs"},
      {"lines = 24\t# rows\n", "doorhost.conf:1: lines" + comment + "lines = 24"},
      {"verbose = yes # loud\n", "doorhost.conf:1: verbose" + comment + "verbose = yes"},
      {"\nbase-dir = \"/srv/bbs\"\n", "doorhost.conf:2: base-dir" + quotes + "base-dir = /srv/bbs"},
      {"log = '/var/log/v.log'\n", "doorhost.conf:1: log" + quotes + "log = /var/log/v.log"},
      {"base-dir = \"/srv/bbs\n", "doorhost.conf:1: base-dir" + quotes + "base-dir = /srv/bbs"},
      {"base-dir = ~/bbs\n", "doorhost.conf:1: base-dir" + tilde + "base-dir = /home/u/bbs"},
      {"base-dir = ~\n", "doorhost.conf:1: base-dir" + tilde + "base-dir = /home/u"},
      // Another user's home is not looked up: the path is the sysop's to write.
      {"base-dir = ~bbs/x\n",
       "doorhost.conf:1: base-dir: ~ is no home directory here: write the whole path"},
      // The first thing wrong is named; what is written instead mends all of them.
      {"base-dir = \"~/bbs\" # mine\n",
       "doorhost.conf:1: base-dir" + comment + "base-dir = /home/u/bbs"},
      // Inside a value they are the value's.
      {"log = /var/log/a#b.log\n", ""},
      {"base-dir = /srv/it's ~here\n", ""},
      {"base-dir = /srv/#1\n", ""},
  };
  for (const Row& row : rows) {
    Parsed p = parse(row.text);
    EXPECT_EQ(p.ok, row.message.empty()) << row.text << p.message;
    if (!row.message.empty()) {
      EXPECT_EQ(p.message, row.message);
    }
  }
  if (home != nullptr) {
    setenv("HOME", saved.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(Settings, AFileOfTheInstallationMayBeMissingAGivenOneNot) {
  TempDir dir;
  char message[512] = "";
  HostOptions options;
  options_init(&options);
  static SettingsText text;
  EXPECT_TRUE(read_settings_file((dir / "absent.conf").c_str(), false, &text, &options,
                                 message, sizeof message));
  EXPECT_EQ(options.lines, -1);
  EXPECT_FALSE(read_settings_file((dir / "absent.conf").c_str(), true, &text, &options,
                                  message, sizeof message));
  EXPECT_NE(std::string(message).find(dir / "absent.conf"), std::string::npos) << message;

  // Only a file that does not exist passes: one that cannot be read is a mistake.
  EXPECT_FALSE(
      read_settings_file(dir.path.c_str(), false, &text, &options, message, sizeof message));
  EXPECT_NE(std::string(message).find("is a directory"), std::string::npos) << message;
  write_file(dir / "big.conf", std::string(kLargestSettingsFile + 1, '\n'));
  EXPECT_FALSE(read_settings_file((dir / "big.conf").c_str(), true, &text, &options,
                                  message, sizeof message));
  EXPECT_NE(std::string(message).find("is larger than 65536 bytes"), std::string::npos);
  write_file(dir / "full.conf", std::string(kLargestSettingsFile - 1, '\n') + "x");
  EXPECT_FALSE(read_settings_file((dir / "full.conf").c_str(), true, &text, &options,
                                  message, sizeof message));  // the largest file, read to its end
  EXPECT_NE(std::string(message).find(":65536: no '='"), std::string::npos) << message;

  write_file(dir / "d.conf", "lines = 7\r\ncolumns = 0\r\n");
  EXPECT_FALSE(read_settings_file((dir / "d.conf").c_str(), true, &text, &options,
                                  message, sizeof message));
  EXPECT_EQ(std::string(message), dir / "d.conf" + ":2: columns needs a number from 1 to "
                                                    "32767, not '0'");
  EXPECT_TRUE(
      read_settings_file("/dev/null", true, &text, &options, message, sizeof message));
  EXPECT_FALSE(
      read_settings_file("/dev/zero", true, &text, &options, message, sizeof message));
}

TEST(Settings, TheInstallationsFileLiesBelowItsPrefix) {
  struct Row {
    const char* program_dir;
    const char* prefix_from_bin;
    const char* want;  // null: no file
  } rows[] = {
      {"/usr/local/bin", "..", "/usr/local/etc/vandrel/doorhost.conf"},
      {"/opt/vandrel/bin", "..", "/opt/vandrel/etc/vandrel/doorhost.conf"},
      {"/usr/bin", "..", "/etc/vandrel/doorhost.conf"},  // the Debian package's
      {"/bin", "..", "/etc/vandrel/doorhost.conf"},
      {"/opt/v/lib/bin", "../..", "/opt/v/etc/vandrel/doorhost.conf"},
      {"/opt/v", "", "/opt/v/etc/vandrel/doorhost.conf"},  // the program in the prefix itself
      {"/opt/v/bin", "../x", nullptr},                      // a folder outside the prefix
  };
  for (const Row& row : rows) {
    char out[256];
    const bool found = settings_path_for(row.program_dir, row.prefix_from_bin, out, sizeof out);
    EXPECT_EQ(found, row.want != nullptr) << row.program_dir;
    if (found && row.want != nullptr) {
      EXPECT_STREQ(out, row.want) << row.program_dir;
    }
  }
}

// The installed file names every option the settings file takes, each with what it does,
// and with its board's directory filled in it is a good settings file.
TEST(Settings, TheInstalledFileNamesEveryOption) {
  std::string text = read_file(SETTINGS_TEMPLATE);
  for (const auto& [marker, value] :
       {std::pair<std::string, std::string>{"@VANDREL_EXAMPLE_BOARD@",
                                            "/usr/share/vandrel/examples/bbs"},
        {"@VANDREL_STATE_DIR@", "/var/lib/vandrel"}}) {
    const size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    text.replace(at, marker.size(), value);
  }
  Parsed p = parse(text);
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_STREQ(p.options.base_dir, "/usr/share/vandrel/examples/bbs");
  EXPECT_STREQ(p.options.state_dir, "/var/lib/vandrel");
  size_t count = 0;
  const HostOption* options = host_options(&count);
  for (size_t i = 0; i < count; ++i) {
    if (options[i].command_line_only) continue;
    const std::string name = options[i].name;
    const bool named = text.find("\n" + name + " = ") != std::string::npos ||
                       text.find("\n#" + name + " = ") != std::string::npos;
    EXPECT_TRUE(named) << "doorhost.conf.in does not name " << name;
    // Uncommented, each example line is a good one.
    const size_t line = text.find("\n#" + name + " = ");
    if (line == std::string::npos) continue;
    const std::string example = text.substr(line + 2, text.find('\n', line + 1) - line - 2);
    Parsed alone = parse(example + "\n");
    EXPECT_TRUE(alone.ok) << example << ": " << alone.message;
  }
}

// The host on a board, its settings from a file.
class SettingsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorhost == nullptr) GTEST_SKIP() << "the door is not built";
    write_board(board, cookie_file({"From the board.\n"}));
  }
  RunResult run(const std::vector<std::string>& args, const std::string& program = kDoorhost) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, elsewhere.path, "", {"LC_ALL=C"});
  }
  TempDir board;
  TempDir elsewhere;  // the working directory: no board there
};

TEST_F(SettingsRunTest, TheFileSetsTheRunAndTheCommandLineWins) {
  write_file(elsewhere / "d.conf", "base-dir = " + board.path + "\nlines = 0\ncrlf = yes\n");
  RunResult r = run({"--config", elsewhere / "d.conf", kDoorFile, "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\r\nFrom the board.\r\n");

  TempDir other;
  write_board(other, cookie_file({"From the command line.\n"}));
  r = run({"--config=" + elsewhere / "d.conf", "--base-dir", other.path, kDoorFile, "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\r\nFrom the command line.\r\n");
}

// What stands in the settings file's place and is no file to read is refused at once, before
// it is opened: a FIFO would hold the run for ever, a device give endless bytes. The null
// device reads as no settings (--config /dev/null).
TEST_F(SettingsRunTest, AFifoADeviceOrADirectoryIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((elsewhere / "fifo.conf").c_str(), 0600), 0);
  struct Row {
    std::string config;
    int status;
    std::string err;
  } rows[] = {
      {elsewhere / "fifo.conf", 2,
       "doorhost: settings file " + elsewhere / "fifo.conf" + " is a FIFO, not a regular file\n"},
      {"/dev/zero", 2, "doorhost: settings file /dev/zero is a device, not a regular file\n"},
      {elsewhere.path, 2, "doorhost: settings file " + elsewhere.path + " is a directory\n"},
      {"/dev/null", 0, ""},
  };
  for (const Row& row : rows) {
    // Started as a child, so that a run held by the FIFO is ended, not waited for.
    const std::string err = elsewhere / "err";
    const pid_t pid = start_child({kDoorhost, "--config", row.config, "--base-dir", board.path,
                                   "--lines", "0", kDoorFile, "-q"},
                                  [&] {
                                    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                                        0600);
                                    dup2(fd, 2);
                                    const int null = open("/dev/null", O_RDWR);
                                    dup2(null, 0);
                                    dup2(null, 1);
                                  });
    EXPECT_EQ(finish_child(pid), row.status) << row.config;
    EXPECT_EQ(read_file(err), row.err) << row.config;
  }
}

// A value or a name from the settings file, or an argument, reaches the sysop's terminal with
// its control bytes escaped.
TEST_F(SettingsRunTest, AnErrorShowsOutsideTextEscaped) {
  write_file(elsewhere / "esc.conf", "\033]0;OWNED\a = 1\n");
  struct Row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"--config", elsewhere / "esc.conf", kDoorFile},
       "doorhost: " + elsewhere / "esc.conf" + ":1: no setting is named '\\x1b]0;OWNED\\x07'\n"},
      {{"--lines", "\033[2J", kDoorFile},
       "doorhost: --lines needs a number from 0 to 32767, not '\\x1b[2J'\nTry 'doorhost "
       "--help'.\n"},
      {{"--config", elsewhere / "no\nsuch.conf", kDoorFile},
       "doorhost: settings file " + elsewhere / "no\\x0asuch.conf" +
           ": No such file or directory\n"},
  };
  for (const Row& row : rows) {
    RunResult r = run(row.args);
    EXPECT_EQ(r.status, 2) << row.err;
    EXPECT_EQ(r.err, row.err);
  }
}

TEST_F(SettingsRunTest, ABadFileEndsTheRunWithStatus2) {
  write_file(elsewhere / "bad.conf", "base-dir = " + board.path + "\nlines = many\n");
  struct Row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"--config", elsewhere / "bad.conf", kDoorFile},
       "doorhost: " + elsewhere / "bad.conf" + ":2: lines needs a number from 0 to 32767, "
                                               "not 'many'\n"},
      {{"--config", elsewhere / "absent.conf", kDoorFile},
       "doorhost: settings file " + elsewhere / "absent.conf" + ": No such file or directory\n"},
      {{"--config", "", kDoorFile}, "doorhost: --config needs a file\nTry 'doorhost --help'.\n"},
  };
  for (const Row& row : rows) {
    RunResult r = run(row.args);
    EXPECT_EQ(r.status, 2) << row.err;
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, "");
  }
}

// A value the run cannot use names the settings file's line that gave it.
TEST_F(SettingsRunTest, AValueThatFailsLaterNamesItsLine) {
  write_file(elsewhere / "v.conf", "lines = 0\nbase-dir = " + board.path + "/missing\n");
  RunResult r = run({"--config", elsewhere / "v.conf", kDoorFile, "-q"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "doorhost: " + elsewhere / "v.conf" + ":2: base directory " + board.path +
                       "/missing: No such file or directory\n");
  // The same value from the command line names no file.
  r = run({"--config", "/dev/null", "--base-dir", board / "missing", kDoorFile, "-q"});
  EXPECT_EQ(r.err, "doorhost: base directory " + board.path + "/missing: No such file or "
                                                               "directory\n");
  write_file(elsewhere / "d.conf", "dropfile = " + elsewhere / "no-drop-file\n");
  r = run({"--config", elsewhere / "d.conf", "--base-dir", board.path, kDoorFile, "-q"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("doorhost: " + elsewhere / "d.conf" + ":1: ", 0), 0u) << r.err;
  write_file(elsewhere / "l.conf", "lines = 0\nlog = " + elsewhere / "no/such.log\n");
  r = run({"--config", elsewhere / "l.conf", "--base-dir", board.path, kDoorFile, "-q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("doorhost: " + elsewhere / "l.conf" + ":2: cannot open log file", 0),
            0u) << r.err;
}

// An installation's doorhost reads etc/vandrel/doorhost.conf below its prefix; the build's
// doorhost lies in no installation and reads none, so no settings file on this machine can
// change what the tests see.
TEST_F(SettingsRunTest, AnInstallationsDoorhostReadsItsOwnFile) {
  TempDir prefix;
  mkdir((prefix / "bin").c_str(), 0700);
  mkdir((prefix / "etc").c_str(), 0700);
  mkdir((prefix / "etc/vandrel").c_str(), 0700);
  const std::string program = prefix / "bin/doorhost";
  // A copy: the host learns its folder from its own file, which a symbolic link would not move.
  write_file(program, read_file(kDoorhost));
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  write_file(prefix / "etc/vandrel/doorhost.conf", "base-dir = " + board.path + "\nlines = 0\n");
  RunResult r = run({kDoorFile, "-q"}, program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nFrom the board.\n");

  write_file(prefix / "etc/vandrel/doorhost.conf", "lines = -3\n");
  r = run({kDoorFile, "-q"}, program);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("etc/vandrel/doorhost.conf:1: lines needs"), std::string::npos) << r.err;
  // --config names the one file read.
  r = run({"--config", "/dev/null", "--base-dir", board.path, "--lines", "0", kDoorFile, "-q"},
          program);
  EXPECT_EQ(r.status, 0) << r.err;

  // The build's own doorhost: no board in its working directory, and no file that names one.
  r = run({"--lines", "0", kDoorFile, "-q"});
  EXPECT_EQ(r.out, "\n") << "the build's doorhost read a settings file";
}

}  // namespace
