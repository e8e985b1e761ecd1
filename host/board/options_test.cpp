#include "host/board/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/board/config.h"

namespace {

// The options point into the command line, so the result keeps its entries. Moving the
// vector leaves the strings where they are.
struct Parsed {
  bool ok;
  HostOptions options;
  std::string message;
  std::vector<std::string> args;
};

Parsed parse(const std::vector<std::string>& given) {
  Parsed p;
  p.args = given;
  p.args.insert(p.args.begin(), "doorhost");
  std::vector<char*> argv;
  for (std::string& a : p.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char message[256] = "";
  options_init(&p.options);
  p.ok = parse_options(static_cast<int>(p.args.size()), argv.data(), &p.options, message,
                       sizeof message);
  p.message = message;
  return p;
}

TEST(Options, TakesOptionsBeforeTheDoorAndLeavesTheRestToIt) {
  Parsed p = parse({"--lines", "10", "--charset=cp437", "--crlf", "--clock", "86400",
                    "--base-dir", "/board", "vandrel.so", "-q", "--lines", "jokes"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.lines, 10);
  EXPECT_TRUE(p.options.charset_given);
  EXPECT_EQ(p.options.charset, Charset::kCp437);
  EXPECT_TRUE(p.options.crlf);
  EXPECT_TRUE(p.options.clock_given);
  EXPECT_EQ(p.options.clock, 86400);
  EXPECT_STREQ(p.options.base_dir, "/board");
  EXPECT_EQ(p.options.door_index, 9);  // "--lines" after the door is the door's own entry
}

// An argument after the door that reads as one of the host's options is the door's all the
// same; the host names it, and every other one after it, in one line.
TEST(Options, NamesTheHostsOptionsThatFollowTheDoor) {
  struct Row {
    std::vector<std::string> args;
    const char* message;  // null: nothing to say
  } rows[] = {
      {{"--lines", "0", "vandrel", "-q", "--daily"},
       "--daily after the door vandrel goes to the door, not to doorhost: give it before "
       "vandrel"},
      {{"vandrel", "--dropfile", "node1", "--lines=5", "-q"},
       "--dropfile, --lines=5 after the door vandrel go to the door, not to doorhost: give "
       "them before vandrel"},
      {{"--", "vandrel", "--help"},  // the final options too
       "--help after the door vandrel goes to the door, not to doorhost: give it before "
       "vandrel"},
      {{"vandrel", "-q", "jokes"}, nullptr},       // the door's own arguments
      {{"vandrel", "--jokes", "--", "-"}, nullptr},  // no option of the host's
      {{"vandrel", "--dailyx", "--line"}, nullptr},  // nor a longer or shorter name
      {{"--daily", "vandrel"}, nullptr},             // in its place before the door
  };
  for (const Row& row : rows) {
    Parsed p = parse(row.args);
    ASSERT_TRUE(p.ok) << p.message;
    std::vector<char*> argv;
    for (std::string& a : p.args) argv.push_back(a.data());
    char message[256] = "";
    const bool said = options_after_door(static_cast<int>(argv.size()), argv.data(),
                                         p.options.door_index, message, sizeof message);
    EXPECT_EQ(said, row.message != nullptr) << testing::PrintToString(row.args);
    if (row.message != nullptr) {
      EXPECT_STREQ(message, row.message);
    }
  }
}

TEST(Options, TakesTheAsciiCharsetAndADropFile) {
  Parsed p = parse({"--charset", "ascii", "--dropfile=/bbs/node1/DOOR.SYS", "vandrel"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_TRUE(p.options.charset_given);
  EXPECT_EQ(p.options.charset, Charset::kAscii);
  EXPECT_STREQ(p.options.dropfile, "/bbs/node1/DOOR.SYS");
  EXPECT_EQ(p.options.door_index, 4);
}

TEST(Options, TakesTheBoardsOptions) {
  Parsed p = parse({"--socket", "5", "--log=/bbs/logs/door.log", "--verbose", "vandrel"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.socket_fd, 5);
  EXPECT_STREQ(p.options.log, "/bbs/logs/door.log");
  EXPECT_TRUE(p.options.verbose);
  EXPECT_EQ(p.options.door_index, 5);
  Parsed none = parse({"vandrel"});
  EXPECT_EQ(none.options.socket_fd, -1);
  EXPECT_EQ(none.options.log, nullptr);
  EXPECT_FALSE(none.options.verbose);
}

TEST(Options, CharsetNamesAsBoardsPassThem) {
  struct Row {
    const char* name;
    Charset charset;
  } rows[] = {
      {"cp437", Charset::kCp437}, {"CP437", Charset::kCp437}, {"ibm437", Charset::kCp437},
      {"IBM437", Charset::kCp437}, {"437", Charset::kCp437},  {"utf8", Charset::kUtf8},
      {"utf-8", Charset::kUtf8},   {"UTF-8", Charset::kUtf8},  {"ascii", Charset::kAscii},
      {"us-ascii", Charset::kAscii}, {"US-ASCII", Charset::kAscii},
  };
  for (const Row& row : rows) {
    Parsed p = parse({"--charset", row.name, "d.so"});
    ASSERT_TRUE(p.ok) << row.name << ": " << p.message;
    EXPECT_EQ(p.options.charset, row.charset) << row.name;
  }
}

TEST(Options, CookieCharsetNamesAutoOrACharsetOfCookieFiles) {
  struct Row {
    const char* name;
    CookieCharset charset;
  } rows[] = {
      {"auto", CookieCharset::kAuto},   {"AUTO", CookieCharset::kAuto},
      {"cp437", CookieCharset::kCp437}, {"IBM437", CookieCharset::kCp437},
      {"437", CookieCharset::kCp437},   {"utf8", CookieCharset::kUtf8},
      {"UTF-8", CookieCharset::kUtf8},
  };
  for (const Row& row : rows) {
    Parsed p = parse({"--cookie-charset", row.name, "d.so"});
    ASSERT_TRUE(p.ok) << row.name << ": " << p.message;
    EXPECT_EQ(p.options.cookie_charset, row.charset) << row.name;
  }
  EXPECT_EQ(parse({"d.so"}).options.cookie_charset, CookieCharset::kAuto);
  // No cookie file is written in ASCII alone: that is a caller's character set.
  Parsed ascii = parse({"--cookie-charset", "ascii", "d.so"});
  EXPECT_FALSE(ascii.ok);
  EXPECT_NE(ascii.message.find("--cookie-charset needs auto, cp437 or utf8, not 'ascii'"),
            std::string::npos)
      << ascii.message;
}

TEST(Options, TakesTheScreenWidthAndThePromptTimeout) {
  Parsed p = parse({"--columns", "132", "--timeout=30", "vandrel"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.columns, 132);
  EXPECT_EQ(p.options.timeout, 30);
  Parsed defaults = parse({"vandrel"});
  EXPECT_EQ(defaults.options.columns, 0);  // the terminal's width, else 80
  EXPECT_EQ(defaults.options.timeout, 0);  // the host's own
}

TEST(Options, DefaultsLeaveTheChoiceToTheRun) {
  Parsed p = parse({"vandrel.so"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options.lines, -1);
  EXPECT_FALSE(p.options.charset_given);
  EXPECT_FALSE(p.options.clock_given);
  EXPECT_FALSE(p.options.crlf);
  EXPECT_EQ(p.options.base_dir, nullptr);
  EXPECT_EQ(p.options.dropfile, nullptr);
  EXPECT_EQ(p.options.door_index, 1);
  Parsed dashed = parse({"--", "-odd.so"});  // "--" lets a door file begin with '-'
  ASSERT_TRUE(dashed.ok);
  EXPECT_EQ(dashed.options.door_index, 2);
}

TEST(Options, RefusesBadCommandLines) {
  struct Row {
    std::vector<std::string> args;
    const char* message;  // part of the message
  } rows[] = {
      {{}, "no door file"},                                 // nothing at all
      {{"--lines", "5"}, "no door file"},                   // options only
      {{"--", }, "no door file"},                           // the end of options, no door
      {{"--bogus", "d.so"}, "unknown option --bogus"},      // not an option of the host
      {{"--lines", "-1", "d.so"}, "--lines"},               // negative page
      {{"--lines", "ten", "d.so"}, "--lines"},              // not a number
      {{"--lines=", "d.so"}, "--lines"},                    // an empty value
      {{"--lines", "40000", "d.so"}, "--lines"},            // past the largest page
      {{"--charset", "latin1", "d.so"}, "--charset"},       // no such charset
      {{"--clock", "2147483648", "d.so"}, "--clock"},       // past a 32-bit clock
      {{"--clock", "12x", "d.so"}, "--clock"},              // trailing garbage
      {{"--base-dir", "", "d.so"}, "--base-dir"},           // an empty directory
      {{"--base-dir"}, "--base-dir"},                       // the value is missing
      {{"--dropfile", "", "d.so"}, "--dropfile"},           // an empty drop file name
      {{"--dropfile"}, "--dropfile"},                       // the drop file is missing
      {{"--linesx", "3", "d.so"}, "unknown option"},        // a longer name is another option
      {{"--socket", "-1", "d.so"}, "--socket"},             // no descriptor
      {{"--socket", "fd5", "d.so"}, "--socket"},            // not a number
      {{"--log", "", "d.so"}, "--log"},                     // an empty log name
      {{"--charset", "utf", "d.so"}, "--charset"},          // no alias of a charset
      {{"--columns", "0", "d.so"}, "--columns"},            // a screen has a column at least
      {{"--columns", "40000", "d.so"}, "--columns"},        // past the widest
      {{"--timeout", "0", "d.so"}, "--timeout"},            // a prompt waits a second at least
      {{"--timeout", "3601", "d.so"}, "--timeout"},         // an hour at the most
      {{"--lines", " 5", "d.so"}, "--lines"},               // a space before the number
      {{"--lines", "5 ", "d.so"}, "--lines"},               // a space after it
      {{"--lines", "+5", "d.so"}, "--lines"},               // a sign
      {{"--clock", "+5", "d.so"}, "--clock"},               // a sign where '-' is allowed
      {{"--clock", "- 5", "d.so"}, "--clock"},              // a space after the '-'
      {{"--socket", " 3", "d.so"}, "--socket"},             // a space before a descriptor
      {{"--verbose=yes", "d.so"}, "--verbose takes no value"},  // a flag is no valued option
      {{"--group", "MIX: A 60% B 50%", "d.so"}, "--group: the shares of group MIX add up to 110%"},
      {{"--group", "A: B", "--group", "a: C", "d.so"}, "--group: group a is given twice"},
      {{"--group", "A: B", "--group", "C: A", "d.so"}, "--group: member A of group C is a group"},
      {{"--group", "", "d.so"}, "--group needs a group"},   // an empty group
      {{"--rated", "TOOLONGNAME", "d.so"}, "--rated: rated file 'TOOLONGNAME' is longer"},
      {{"--rated-level", "-1", "d.so"}, "--rated-level needs a level from 0"},
  };
  for (const Row& row : rows) {
    Parsed p = parse(row.args);
    EXPECT_FALSE(p.ok) << row.message;
    EXPECT_NE(p.message.find(row.message), std::string::npos) << p.message;
  }
}

TEST(Options, ANegativeClockIsANumber) {
  Parsed p = parse({"--clock", "-86400", "d.so"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.clock, -86400);
}

// The usage text is built from the table: every option shows there with its placeholder,
// each description beginning at one column, and every line fits a terminal of 80 columns,
// where a sysop or a caller reads it (a longer one wraps and breaks the columns).
TEST(Options, UsageTextShowsEveryOptionOfTheTable) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  print_usage(out);
  fclose(out);
  const std::string usage(text, size);
  free(text);
  size_t count = 0;
  const HostOption* options = host_options(&count);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    std::string shown = std::string("\n  --") + options[i].name;
    if (options[i].value != nullptr) shown += std::string(" ") + options[i].value;
    EXPECT_NE(usage.find(shown + " "), std::string::npos) << shown;
    EXPECT_EQ(find_host_option(options[i].name), &options[i]);
  }
  EXPECT_NE(usage.find("\n  --lines N           rows of a page; 0 for no paging"),
            std::string::npos);
  EXPECT_NE(usage.find("\n                      rows; no paging when output is not a terminal"),
            std::string::npos);
  size_t line_start = 0;
  for (size_t end = usage.find('\n'); end != std::string::npos;
       line_start = end + 1, end = usage.find('\n', line_start)) {
    EXPECT_LE(end - line_start, 80u) << usage.substr(line_start, end - line_start);
  }
  EXPECT_EQ(find_host_option("nosuch"), nullptr);
}

TEST(Options, HelpAndVersionEndParsing) {
  EXPECT_TRUE(parse({"--help"}).options.help);
  EXPECT_TRUE(parse({"--version", "--bogus"}).options.version);
}

// The command line and the settings file, each read once, combined option by option: what
// the command line gives wins, a value equal to the default included; what it leaves, the
// file gives; DOOR's place is the command line's.
TEST(Options, TheCommandLineWinsOverTheSettingsFileOptionByOption) {
  struct Row {
    std::vector<std::string> args;
    std::string file;
    std::function<bool(const HostOptions&)> combined;
  } rows[] = {
      // A number of the command line over the file's, one of the file alone.
      {{"--lines", "0"}, "lines = 12\ncolumns = 60\n",
       [](const HostOptions& o) { return o.lines == 0 && o.columns == 60; }},
      // The default cookie charset, given, wins over the file's.
      {{"--cookie-charset", "auto"}, "cookie-charset = utf8\n",
       [](const HostOptions& o) { return o.cookie_charset == CookieCharset::kAuto; }},
      {{}, "cookie-charset = utf8\n",
       [](const HostOptions& o) { return o.cookie_charset == CookieCharset::kUtf8; }},
      // A flag of the command line over the file's no; the file's yes stays.
      {{"--verbose"}, "verbose = no\ncrlf = yes\n",
       [](const HostOptions& o) { return o.verbose && o.crlf; }},
      // A value keeps its flag of being given, from whichever source wins.
      {{"--clock", "5"}, "clock = 7\ncharset = utf8\n",
       [](const HostOptions& o) {
         return o.clock_given && o.clock == 5 && o.charset_given &&
                o.charset == Charset::kUtf8;
       }},
      {{"--charset", "ascii"}, "charset = utf8\n",
       [](const HostOptions& o) { return o.charset_given && o.charset == Charset::kAscii; }},
      // A file's name of the command line over the file's; the file's log stays.
      {{"--base-dir", "/a"}, "base-dir = /b\nlog = /l\n",
       [](const HostOptions& o) {
         return strcmp(o.base_dir, "/a") == 0 && strcmp(o.log, "/l") == 0;
       }},
      // Groups: the command line's take the place of all of the file's; else the file's.
      {{"--group", "C: X"}, "group = A: X\ngroup = B: Y\n",
       [](const HostOptions& o) {
         return o.groups.count == 1 && strcmp(o.groups.text[0], "C: X") == 0;
       }},
      {{"--deck"}, "group = A: X\ngroup = B: Y\n",
       [](const HostOptions& o) { return o.deck && o.groups.count == 2; }},
      // Neither: the defaults.
      {{}, "",
       [](const HostOptions& o) {
         return o.lines == -1 && o.socket_fd == -1 && !o.charset_given && !o.clock_given &&
                o.base_dir == nullptr;
       }},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"d.so", "-q"});
    Parsed command_line = parse(args);
    ASSERT_TRUE(command_line.ok) << command_line.message;
    std::vector<char> text(row.file.begin(), row.file.end());
    text.push_back('\0');
    HostOptions file;
    options_init(&file);
    char message[256] = "";
    ASSERT_TRUE(parse_settings(text.data(), row.file.size(), "doorhost.conf", &file, message,
                               sizeof message))
        << message;
    HostOptions combined;
    combine_options(command_line.options, file, &combined);
    EXPECT_TRUE(row.combined(combined)) << testing::PrintToString(row.args) << row.file;
    EXPECT_EQ(combined.door_index, static_cast<int>(row.args.size()) + 1);
  }
  // Each option remembers its source.
  Parsed command_line = parse({"--lines", "3", "d.so"});
  char text[] = "lines = 12\ncolumns = 60\n";
  HostOptions file;
  options_init(&file);
  char message[256] = "";
  ASSERT_TRUE(parse_settings(text, strlen(text), "doorhost.conf", &file, message,
                             sizeof message));
  HostOptions combined;
  combine_options(command_line.options, file, &combined);
  EXPECT_EQ(source_of(combined, &HostOptions::lines), Source::kCommandLine);
  EXPECT_EQ(source_of(combined, &HostOptions::columns), Source::kSettingsFile);
  EXPECT_EQ(source_of(combined, &HostOptions::timeout), Source::kDefault);
  EXPECT_EQ(source_of(combined, &HostOptions::charset), Source::kDefault);
  EXPECT_EQ(source_of(combined, &HostOptions::log), Source::kDefault);
}

}  // namespace
