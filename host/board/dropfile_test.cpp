/*
 * Checks how a board's drop file becomes a DropFile: four formats are parsed from text in memory,
 * and real files, links, directories and FIFOs are looked up and read from a temporary directory.
 * The text tests start from a complete list of lines for one format, let join() swap single lines
 * by number and add line ends, and hand the result to parse(), which fixes the clock at kNow so
 * that minutes left come out the same on each run. Most tests walk a table of rows, whose last
 * member says in words what the row is about and is printed when a check fails. Refusals are
 * judged by their message, which has to name the line at fault without repeating the caller's
 * data.
 */
#include "host/board/dropfile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/e2e_support.h"

namespace {

// A full 52-line DOOR.SYS as a board writes it for a remote caller.
std::vector<std::string> door_sys_lines() {
  std::vector<std::string> lines = {
      "COM1:", "38400", "8", "1", "38400", "Y", "N", "N", "Y", "Ada Lovelace",
      "London", "555-0100", "555-0101", "HUNTER2", "100", "12", "01/02/26", "3600", "60", "GR",
      "24", "N", "1,2,3", "1", "12/31/99", "7", "Z", "0", "0", "0",
      "9999", "12/10/15", "C:\\BBS", "C:\\BBS\\GEN", "Sysop", "Countess"};
  while (lines.size() < 52) lines.push_back("0");
  // The list above holds 36 lines, so 16 lines of "0" were added to reach 52.
  return lines;
}

std::vector<std::string> door32_sys_lines() {
  return {"2", "5", "38400", "Vandrel test board 1.0", "1", "Ada Lovelace", "Countess", "100",
          "45", "1", "3"};
}

// A BBSDEV.DRP as its board writes it for a telnet caller on descriptor 5; the caller logs
// off at kLogoff, 45 minutes and 30 seconds after kNow.
std::vector<std::string> bbsdev_drp_lines() {
  return {"1.0", "socket", "5", "Countess", "k-7f3a9e", "100", "30", "Y", "N", "",
          "2026-12-25T18:30:00Z", "IBM437", "en", "ANetBBS 1.2", "Vandrel test board",
          "Ada Lovelace", "50", "1", "N"};
}
// A DORINFO1.DEF as an older board writes it: the board, its sysop, the port, the caller's
// first and last name, the graphics mode, the security level and the minutes left.
std::vector<std::string> dorinfo1_def_lines() {
  return {"Vandrel test board", "Sys", "Op", "COM1", "38400 BAUD,N,8,1", "0", "Ada",
          "Lovelace", "London", "1", "100", "45", "-1"};
}

constexpr time_t kLogoff = 1798223400;  // 2026-12-25T18:30:00Z
// This is 17:44:30 UTC, 2730 seconds before the logoff. The odd 30 seconds prove that minutes are
// rounded down: 2730 / 60 is 45.5, and the tests expect 45.
constexpr time_t kNow = kLogoff - 45 * 60 - 30;

// Joins `lines` with `end` after each, after replacing the lines numbered in `changes`;
// an empty `end` leaves the last line without one.
std::string join(std::vector<std::string> lines, const std::map<size_t, std::string>& changes,
                 const std::string& end) {
  // Numbers count from 1, as in the parser's messages, so {19, "0"} replaces index 18. at() throws
  // for a number beyond the list, so a row cannot change a line that a shortened list no longer
  // has. The list is taken by value, which leaves the caller's copy as it was.
  for (const auto& [number, text] : changes) lines.at(number - 1) = text;
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// What one parse gave, kept together so that a test can check the result, the fields and the
// message from a single value.
struct Parsed {
  bool ok;
  DropFile drop;
  std::string message;
};

// Parses text that comes without a file name, so the format has to be told from its first line;
// DORINFO1.DEF cannot be reached this way and its tests call parse_named_drop_file_at()
// themselves. The clock is always kNow.
Parsed parse(const std::string& text) {
  Parsed p;
  // Starts empty so that p.message is a valid string even if the parser writes nothing to it.
  char message[256] = "";
  p.ok = parse_drop_file_at(text.data(), text.size(), kNow, &p.drop, message, sizeof message);
  p.message = message;
  return p;
}

// DOOR.SYS is recognised by the port on its first line, with or without the colon and in any case.
// Each row is read once with CR LF and once with LF alone, and both must give the same values.
TEST(DropFile, ReadsDoorSysWithEitherLineEnd) {
  struct Row {
    std::map<size_t, std::string> changes;
    bool ascii_only;
    int32_t lines;
    int32_t minutes;
    const char* what;
  } rows[] = {
      {{}, false, 24, 60, "GR: ANSI graphics, the board's page and time"},
      {{{20, "NG"}, {21, "10"}}, false, 10, 60, "NG: no ANSI, but 8-bit text still goes"},
      {{{20, "7E"}}, true, 24, 60, "7E: 7-bit ASCII only"},
      {{{20, "gr"}, {1, "com0:"}}, false, 24, 60, "any case, COM0: for a local caller"},
      {{{19, " 5 "}, {21, "\t0"}}, false, 0, 5, "spaces around values; page length 0"},
      {{{1, "COM12:"}}, false, 24, 60, "a port of two digits"},
      {{{1, "COM0"}}, false, 24, 60, "WWIV's local port, without the colon"},
      {{{1, "com1"}}, false, 24, 60, "a port without the colon, any case"},
  };
  for (const char* end : {"\r\n", "\n"}) {
    for (const Row& row : rows) {
      Parsed p = parse(join(door_sys_lines(), row.changes, end));
      // ASSERT leaves the whole test at the first row that does not parse, because the fields
      // checked below would then mean nothing. The EXPECT checks let the others run, so one
      // failure shows all the fields that differ.
      ASSERT_TRUE(p.ok) << row.what << ": " << p.message;
      EXPECT_EQ(p.drop.kind, DropFileKind::kDoorSys) << row.what;
      // Only 7E limits the caller to ASCII. NG takes away ANSI but still allows 8-bit text, so it
      // expects false here; the no_ansi side of it is checked in TellsCallersWithoutAnsi.
      EXPECT_EQ(p.drop.ascii_only, row.ascii_only) << row.what;
      EXPECT_TRUE(p.drop.lines_given) << row.what;
      EXPECT_EQ(p.drop.lines, row.lines) << row.what;
      EXPECT_EQ(p.drop.minutes_left, row.minutes) << row.what;
      EXPECT_STREQ(p.drop.real_name, "Ada Lovelace") << row.what;
      EXPECT_STREQ(p.drop.alias, "Countess") << row.what;
    }
  }
}

TEST(DropFile, ReadsDoor32SysWithEitherLineEnd) {
  struct Row {
    std::map<size_t, std::string> changes;
    bool ascii_only;
    int32_t minutes;
    const char* what;
  } rows[] = {
      {{}, false, 45, "telnet, ANSI"},
      {{{10, "0"}}, true, 45, "emulation 0: ASCII only"},
      {{{1, "0"}, {10, "4"}, {9, "1"}}, false, 1, "local, MaxGraphics, one minute left"},
      {{{1, "1"}, {10, "2"}}, false, 45, "serial, Avatar"},
  };
  // Some boards write lines past the 11th: they are not looked at.
  std::vector<std::string> thirteen = door32_sys_lines();
  thirteen.push_back("Telnet");
  thirteen.push_back("HUNTER2");
  for (const char* end : {"\r\n", "\n"}) {
    for (const Row& row : rows) {
      for (const std::vector<std::string>& lines : {door32_sys_lines(), thirteen}) {
      Parsed p = parse(join(lines, row.changes, end));
      ASSERT_TRUE(p.ok) << row.what << ": " << p.message;
      EXPECT_EQ(p.drop.kind, DropFileKind::kDoor32Sys) << row.what;
      EXPECT_EQ(p.drop.ascii_only, row.ascii_only) << row.what;
      EXPECT_FALSE(p.drop.lines_given) << row.what;  // the terminal's or --lines decide
      EXPECT_EQ(p.drop.minutes_left, row.minutes) << row.what;
      EXPECT_STREQ(p.drop.real_name, "Ada Lovelace") << row.what;
      EXPECT_STREQ(p.drop.alias, "Countess") << row.what;
      }
    }
  }
}

// DORINFO1.DEF is told by its name: its first line is the board's.
TEST(DropFile, ReadsDorinfo1DefByItsName) {
  struct Row {
    std::map<size_t, std::string> changes;
    bool ascii_only;
    int32_t minutes;
    const char* what;
  } rows[] = {
      {{}, false, 45, "ANSI"},
      {{{10, "0"}}, true, 45, "graphics 0: ASCII only"},
      {{{10, "2"}, {4, "COM0:"}}, false, 45, "Avatar, a local caller"},
      {{{12, "0"}}, false, kNoTimeLimit, "no time counted"},
      {{{1, "COM1"}}, false, 45, "a board named like a port is still DORINFO1.DEF"},
  };
  for (const char* end : {"\r\n", "\n"}) {
    for (const Row& row : rows) {
      const std::string text = join(dorinfo1_def_lines(), row.changes, end);
      // The names show what counts: the directory part is ignored, the digit may be another
      // node's, as in dorinfo2.def, and case does not matter. A name without a digit, DORINFO.DEF,
      // is refused further down.
      for (const char* name : {"DORINFO1.DEF", "/n/node2/dorinfo2.def", "DorInfo1.Def"}) {
        Parsed p;
        char message[256] = "";
        p.ok = parse_named_drop_file_at(name, text.data(), text.size(), kNow, &p.drop, message,
                                        sizeof message);
        ASSERT_TRUE(p.ok) << row.what << ": " << message;
        EXPECT_EQ(p.drop.kind, DropFileKind::kDorinfoDef) << row.what;
        EXPECT_EQ(p.drop.ascii_only, row.ascii_only) << row.what;
        // In this format graphics 0 sets both flags together, so one expected value serves for
        // no_ansi and ascii_only.
        EXPECT_EQ(p.drop.no_ansi, row.ascii_only) << row.what;
        EXPECT_FALSE(p.drop.lines_given) << row.what;  // it tells no page length
        EXPECT_EQ(p.drop.minutes_left, row.minutes) << row.what;
        EXPECT_STREQ(p.drop.real_name, "Ada Lovelace") << row.what;
      }
    }
  }
  // By another name the same text is no drop file; a bad line is named.
  const std::string text = join(dorinfo1_def_lines(), {}, "\r\n");
  // Shared by the refusals below, which look only at the return value and the message and never at
  // the fields of drop.
  DropFile drop;
  char message[256] = "";
  EXPECT_FALSE(parse_named_drop_file_at("DORINFO.DEF", text.data(), text.size(), kNow, &drop,
                                        message, sizeof message));
  EXPECT_NE(std::string(message).find("nor named DORINFO1.DEF"), std::string::npos) << message;
  struct Bad {
    std::map<size_t, std::string> changes;
    const char* message;
  } bad[] = {
      {{{4, "38400"}}, "DORINFO1.DEF line 4 must be the caller's port"},
      {{{10, "GR"}}, "DORINFO1.DEF line 10 must be the graphics mode"},
      {{{12, "-3"}}, "DORINFO1.DEF line 12 must be the minutes left"},
  };
  // Each row spoils one line of an otherwise good file, so the message can only be about that
  // line. The last name stands in the text each time and must not turn up in the message.
  for (const Bad& row : bad) {
    const std::string bad_text = join(dorinfo1_def_lines(), row.changes, "\r\n");
    EXPECT_FALSE(parse_named_drop_file_at("DORINFO1.DEF", bad_text.data(), bad_text.size(),
                                          kNow, &drop, message, sizeof message));
    EXPECT_NE(std::string(message).find(row.message), std::string::npos) << message;
    EXPECT_EQ(std::string(message).find("Lovelace"), std::string::npos) << message;
  }
  const std::string cut = "Board\r\nSys\r\nOp\r\nCOM1\r\n";
  EXPECT_FALSE(parse_named_drop_file_at("DORINFO1.DEF", cut.data(), cut.size(), kNow, &drop,
                                        message, sizeof message));
  EXPECT_NE(std::string(message).find("DORINFO1.DEF ends before line 10"), std::string::npos)
      << message;
}

// A time left of 0, or above 32767, tells no limit; BBSDEV.DRP's logoff time stays an
// instant however near.
TEST(DropFile, ATimeLeftOfZeroOrAboveTheLongestIsNoLimit) {
  // Two results must not be mixed up: kNoTimeLimit means the file sets no limit, while 0 means the
  // time is used up. A written 0 gives the first; a BBSDEV.DRP logoff at 17:00, before kNow at
  // 17:44:30, gives the second. The bound is exact, 32767 being kept and 32768 not. Leading zeros
  // do not count, so "0015180" is 15180 and below the bound, while 527040, the minutes of 366
  // days, is above it.
  struct Row {
    std::string text;
    int32_t minutes;
    const char* what;
  } rows[] = {
      {join(door_sys_lines(), {{19, "0"}}, "\r\n"), kNoTimeLimit, "DOOR.SYS 0"},
      {join(door_sys_lines(), {{19, "32767"}}, "\r\n"), 32767, "DOOR.SYS at the longest"},
      {join(door_sys_lines(), {{19, "32768"}}, "\r\n"), kNoTimeLimit, "DOOR.SYS past it"},
      {join(door_sys_lines(), {{19, "99999999999999"}}, "\r\n"), kNoTimeLimit,
       "DOOR.SYS of more digits than any number holds"},
      {join(door32_sys_lines(), {{9, "0"}}, "\r\n"), kNoTimeLimit, "DOOR32.SYS 0"},
      {join(door32_sys_lines(), {{9, "0015180"}}, "\r\n"), 15180,
       "DOOR32.SYS in WWIV's seconds, read as minutes"},
      {join(door32_sys_lines(), {{9, "527040"}}, "\r\n"), kNoTimeLimit,
       "DOOR32.SYS of a placeholder year"},
      {join(bbsdev_drp_lines(), {{11, "2026-12-25T17:00:00Z"}}, "\r\n"), 0,
       "BBSDEV.DRP logged off already: no time left"},
  };
  for (const Row& row : rows) {
    Parsed p = parse(row.text);
    ASSERT_TRUE(p.ok) << row.what << ": " << p.message;
    EXPECT_EQ(p.drop.minutes_left, row.minutes) << row.what;
  }
}

TEST(DropFile, Door32SysEmulationAsAWord) {
  struct Row {
    const char* line;
    bool ok;
    bool no_ansi;
    const char* what;
  } rows[] = {
      {"ANSI", true, false, "Maximus NG's word"},
      {"ascii", true, true, "ASCII, any case: no ANSI"},
      {"Avatar", true, false, "Avatar"},
      {"RIP", true, false, "RIP takes ANSI too"},
      {"MaxGraphics", true, false, "MaxGraphics"},
      {" ANSI\t", true, false, "spaces around the word"},
      {"VT100", false, false, "a word of no emulation"},
      {"ANS", false, false, "a word cut short"},
  };
  for (const Row& row : rows) {
    Parsed p = parse(join(door32_sys_lines(), {{10, row.line}}, "\r\n"));
    EXPECT_EQ(p.ok, row.ok) << row.what << ": " << p.message;
    if (!row.ok) {
      EXPECT_NE(p.message.find("DOOR32.SYS line 10 must be the emulation"), std::string::npos)
          << row.what << ": " << p.message;
      // A refused row has no fields worth comparing.
      continue;
    }
    EXPECT_EQ(p.drop.no_ansi, row.no_ansi) << row.what;
    // For DOOR32.SYS the two flags go together, so the row's no_ansi is the expected value of
    // both.
    EXPECT_EQ(p.drop.ascii_only, row.no_ansi) << row.what;
  }
}

// Each line of BBSDEV.DRP that the host uses, with the values it takes and those it refuses.
TEST(DropFile, ReadsEachLineOfBbsdevDrp) {
  // The defaults are what the unchanged bbsdev_drp_lines() must give at kNow, so a row states only
  // what its change alters. A change to that list or to kNow has to be carried over here.
  struct Want {
    int32_t columns = 100;
    int32_t lines = 30;
    bool no_ansi = false;
    bool ascii_only = false;
    Charset charset = Charset::kCp437;
    int32_t socket_fd = 5;
    int32_t minutes_left = 45;
    int64_t logoff = kLogoff;  // the instant the call ends, to the second
  };
  // Builds the expected values of a row: it takes a default Want, lets the given lambda change
  // some members and returns the copy.
  auto with = [](auto change) {
    Want w;
    change(&w);
    return w;
  };
  // The logoff rows that expect a plain Want{} all name the same second in different spellings:
  // 19:30:00+01:00 is 18:30:00 UTC, and a fraction of .999 is dropped, not rounded up to the next
  // second.
  struct Row {
    std::map<size_t, std::string> changes;
    Want want;
    const char* what;
  } rows[] = {
      {{}, Want{}, "as the board writes it"},
      {{{2, "stdio"}, {3, ""}}, with([](Want* w) { w->socket_fd = -1; }),
       "stdio: the caller on the standard streams"},
      {{{2, "LOCAL"}, {3, "0"}}, with([](Want* w) { w->socket_fd = -1; }),
       "local, any case; line 3 not looked at"},
      {{{3, "0"}}, with([](Want* w) { w->socket_fd = 0; }), "descriptor 0"},
      {{{6, "40"}, {7, "0"}}, with([](Want* w) {
         w->columns = 40;
         // Height 0 is a value in its own right, so lines_given must still be true for this row.
         w->lines = 0;
       }),
       "40 columns, height 0: no paging"},
      {{{8, "N"}}, with([](Want* w) { w->no_ansi = true; }), "ANSI N"},
      {{{8, "y"}, {9, "Y"}}, Want{}, "ANSI y, any case; RIP not looked at"},
      {{{12, "UTF-8"}}, with([](Want* w) { w->charset = Charset::kUtf8; }), "UTF-8"},
      {{{12, "utf-8"}}, with([](Want* w) { w->charset = Charset::kUtf8; }), "any case"},
      {{{12, "cp437"}}, Want{}, "CP437"},
      {{{12, "US-ASCII"}}, with([](Want* w) {
         w->charset = Charset::kAscii;
         w->ascii_only = true;
         w->no_ansi = true;
       }),
       "US-ASCII: ASCII only, so no ANSI"},
      {{{12, "ANSI_X3.4-1968"}}, with([](Want* w) {
         w->charset = Charset::kAscii;
         w->ascii_only = true;
         w->no_ansi = true;
       }),
       "US-ASCII by its other IANA name"},
      {{{11, "2026-12-25T18:30:00.999Z"}}, Want{}, "fractions of a second"},
      {{{11, "2026-12-25 19:30:00+01:00"}}, Want{}, "a space for the T, an offset from UTC"},
      {{{11, "2026-12-25t18:30:00z"}}, Want{}, "t and z in lower case"},
      {{{11, "2026-12-25T17:45:29Z"}}, with([](Want* w) {
         w->minutes_left = 0;
         // 17:45:29 is 2671 seconds before kLogoff and kNow is 2730 before it, so 59 seconds
         // remain. That is 0 whole minutes, and only logoff can still tell that the call has not
         // ended.
         w->logoff = kLogoff - 45 * 60 + 29;
       }),
       "less than a minute left: no whole minute, the instant to the second"},
      {{{11, "2026-12-25T12:00:00Z"}}, with([](Want* w) {
         w->minutes_left = 0;
         // 12:00:00 is six and a half hours before kLogoff. The minutes stop at 0 and do not turn
         // negative, while logoff keeps the past instant as written.
         w->logoff = kLogoff - 6 * 3600 - 30 * 60;
       }),
       "a logoff time gone by: no time left"},
      {{{11, "2026-12-26T18:30:00Z"}}, with([](Want* w) {
         // 45 minutes and a day of 1440 make 1485.
         w->minutes_left = 45 + 24 * 60;
         w->logoff = kLogoff + 24 * 3600;
       }),
       "a day more"},
      {{{1, "1.1"}}, Want{}, "a later 1.n is read as 1.0"},
      {{{13, ""}, {14, ""}, {17, "sysop"}, {19, "maybe"}}, Want{},
       "lines 13 to 19 are not looked at"},
  };
  for (const char* end : {"\r\n", "\n"}) {
    for (const Row& row : rows) {
      Parsed p = parse(join(bbsdev_drp_lines(), row.changes, end));
      ASSERT_TRUE(p.ok) << row.what << ": " << p.message;
      EXPECT_EQ(p.drop.kind, DropFileKind::kBbsdevDrp) << row.what;
      // BBSDEV.DRP tells width, height and character set itself, so all three must be marked as
      // given in each row, whatever their values.
      EXPECT_TRUE(p.drop.columns_given && p.drop.lines_given && p.drop.charset_given)
          << row.what;
      EXPECT_EQ(p.drop.columns, row.want.columns) << row.what;
      EXPECT_EQ(p.drop.lines, row.want.lines) << row.what;
      EXPECT_EQ(p.drop.no_ansi, row.want.no_ansi) << row.what;
      EXPECT_EQ(p.drop.ascii_only, row.want.ascii_only) << row.what;
      EXPECT_EQ(p.drop.charset, row.want.charset) << row.what;
      EXPECT_EQ(p.drop.socket_fd, row.want.socket_fd) << row.what;
      EXPECT_EQ(p.drop.minutes_left, row.want.minutes_left) << row.what;
      EXPECT_EQ(p.drop.logoff, row.want.logoff) << row.what;
      EXPECT_STREQ(p.drop.alias, "Countess") << row.what;
      EXPECT_STREQ(p.drop.user_key, "k-7f3a9e") << row.what;
    }
  }
}

// Covers departures from the exact layout that must not cost the caller the session: the values
// expected are those of the untouched file in each row.
TEST(DropFile, ReadsBbsdevDrpLeniently) {
  std::vector<std::string> padded = bbsdev_drp_lines();
  for (std::string& line : padded) line = " " + line + " \t";
  std::vector<std::string> eighteen = bbsdev_drp_lines();
  eighteen.pop_back();
  std::vector<std::string> twelve = bbsdev_drp_lines();
  twelve.resize(12);
  const std::string whole = join(bbsdev_drp_lines(), {}, "\r\n");
  struct Row {
    std::string text;
    const char* what;
  } rows[] = {
      {join(padded, {}, "\r\n"), "spaces and tabs around every value"},
      {whole.substr(0, whole.size() - 2), "the last line without its line end"},
      {join(eighteen, {}, "\r\n"), "the last line missing"},
      {join(twelve, {}, "\n"), "cut after the last line the host uses"},
      {"\xEF\xBB\xBF" + whole, "a byte order mark before the first line"},
      {whole + "20\r\n21\r\n", "lines past the 19th"},
  };
  for (const Row& row : rows) {
    Parsed p = parse(row.text);
    ASSERT_TRUE(p.ok) << row.what << ": " << p.message;
    EXPECT_EQ(p.drop.kind, DropFileKind::kBbsdevDrp) << row.what;
    EXPECT_EQ(p.drop.columns, 100) << row.what;
    EXPECT_EQ(p.drop.socket_fd, 5) << row.what;
    EXPECT_EQ(p.drop.minutes_left, 45) << row.what;
    EXPECT_STREQ(p.drop.alias, "Countess") << row.what;
  }
}

// A line at fault is named, with what it should hold, and never shown.
TEST(DropFile, NamesTheLineAtFaultOfBbsdevDrp) {
  std::vector<std::string> eleven = bbsdev_drp_lines();
  // Keeps everything up to the logoff time and leaves out the character set, for the check after
  // the loop.
  eleven.resize(11);
  // One line is spoilt per row. In the row with a zero byte the literal is split in two because
  // "\025" would be read as one octal escape, and its length of 20 is given because the string
  // would otherwise end at the zero byte: 7 characters, the zero and 12 more. The row with
  // 1798223400 is the right instant in the wrong notation and is refused all the same.
  struct Row {
    std::map<size_t, std::string> changes;
    const char* message;  // part of the message
    const char* what;
  } rows[] = {
      {{{1, "2.0"}}, "BBSDEV.DRP line 1 must be the version 1.0", "another major version"},
      {{{2, "telnet"}}, "line 2 must be the comm type stdio, socket or local", "a comm type"},
      {{{3, ""}}, "line 3 must be the socket's descriptor", "socket without a descriptor"},
      {{{3, "-1"}}, "line 3 must be the socket's descriptor", "a negative descriptor"},
      {{{3, "+5"}}, "line 3 must be the socket's descriptor", "a descriptor with a sign"},
      {{{6, "0"}}, "line 6 must be the width, 1 to 32767", "width 0"},
      {{{6, "80x"}}, "line 6 must be the width", "a width not a number"},
      {{{7, "40000"}}, "line 7 must be the height, 0 to 32767", "a height too large"},
      {{{7, ""}}, "line 7 must be the height", "no height"},
      {{{8, "yes"}}, "line 8 must be Y or N", "ANSI as a word"},
      {{{11, "2026-12-25T18:30:00"}}, "line 11 must be the logoff time", "no zone"},
      {{{11, "2026-02-29T18:30:00Z"}}, "line 11", "a day that 2026 lacks"},
      {{{11, "2026-13-01T18:30:00Z"}}, "line 11", "month 13"},
      {{{11, "2026-12-25T24:00:00Z"}}, "line 11", "hour 24"},
      {{{11, "2026-12-25T18:30:00.Z"}}, "line 11", "a dot without fractions"},
      {{{11, "2026-12-25T18:30:00+0100"}}, "line 11", "an offset without its colon"},
      // Nothing may follow the zone: a time that says more than RFC 3339 lets it is no time.
      {{{11, "2026-12-25T18:30:00Zjunk"}}, "line 11", "text after the Z"},
      {{{11, "2026-12-25T18:30:00+01:00:30"}}, "line 11", "seconds in the offset"},
      {{{11, "2026-12-25T18:30:00+01:00Z"}}, "line 11", "a Z after an offset"},
      {{{11, "2026-12-25T18:30:00Z+01:00"}}, "line 11", "an offset after a Z"},
      {{{11, "2026-12-25T18:30:00+24:00"}}, "line 11", "an offset of 24 hours"},
      {{{11, "2026-12-25T18:30:00+01:60"}}, "line 11", "an offset of 60 minutes"},
      {{{11, "2026-12-25T18:30Z"}}, "line 11", "no seconds"},
      {{{11, "2026-12-25T18:30:00.5.5Z"}}, "line 11", "two fractions"},
      {{{11, "2026-12-25TT18:30:00Z"}}, "line 11", "a T twice"},
      {{{11, std::string("2026-12\0" "25T18:30:00Z", 20)}}, "line 11",
       "a zero byte in place of a dash"},
      {{{11, "1798223400"}}, "line 11", "seconds since 1970"},
      {{{12, "ISO-8859-1"}}, "line 12 must be the character set IBM437, CP437, UTF-8 or US-ASCII",
       "a character set doorhost cannot write"},
      {{{12, ""}}, "line 12 must be the character set", "no character set"},
  };
  for (const Row& row : rows) {
    Parsed p = parse(join(bbsdev_drp_lines(), row.changes, "\r\n"));
    EXPECT_FALSE(p.ok) << row.what;
    EXPECT_NE(p.message.find(row.message), std::string::npos) << row.what << ": " << p.message;
    for (const char* secret : {"Countess", "k-7f3a9e"}) {
      EXPECT_EQ(p.message.find(secret), std::string::npos) << row.what;
    }
  }
  // A file that stops early is reported differently from a bad value: the message says before
  // which line it ends and what that line should have held.
  Parsed p = parse(join(eleven, {}, "\r\n"));
  EXPECT_NE(p.message.find("BBSDEV.DRP ends before line 12 (the character set"),
            std::string::npos)
      << p.message;
  // A leap year has the day.
  p = parse(join(bbsdev_drp_lines(), {{11, "2028-02-29T00:00:00Z"}}, "\r\n"));
  // The same day in 2026 is refused in the table above, so the check of the day must take the year
  // into account.
  EXPECT_TRUE(p.ok) << p.message;
}

TEST(DropFile, EndsOfTheFile) {
  const std::string whole = join(door32_sys_lines(), {}, "\r\n");
  struct Row {
    std::string text;
    bool ok;
    const char* what;
  } rows[] = {
      {whole.substr(0, whole.size() - 2), true, "the last line without its line end"},
      {whole + "\r\n \r\n", true, "empty lines at the end are not counted"},
      {whole + "\x1A" + "garbage\r\n", true, "Ctrl-Z ends the data"},
      {whole + "12\r\n", true, "a twelfth line is not looked at"},
      {"\r\n" + whole, false, "an empty first line: neither format"},
  };
  for (const Row& row : rows) {
    Parsed p = parse(row.text);
    EXPECT_EQ(p.ok, row.ok) << row.what << ": " << p.message;
  }
}

TEST(DropFile, OldShortDoorSysHasNoAlias) {
  std::vector<std::string> lines = door_sys_lines();
  lines.resize(31);
  Parsed p = parse(join(lines, {}, "\r\n"));
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_STREQ(p.drop.alias, "");
  EXPECT_STREQ(p.drop.real_name, "Ada Lovelace");
}

// What names the caller's deck and gates rated files: the user number and the security level,
// each on its format's line, and none where the file has no such line or no number there.
TEST(DropFile, TellsTheCallersNumberAndLevel) {
  std::vector<std::string> short_door_sys = door_sys_lines();
  short_door_sys.resize(21);
  std::vector<std::string> cut_bbsdev = bbsdev_drp_lines();
  cut_bbsdev.resize(12);
  // An absent number is the empty string, whereas a written "0" is kept as "0". number_line tells
  // where the format keeps the number even if the file is too short to have it, and is 0 for
  // BBSDEV.DRP, where no such line is read. An unknown level is {false, 0}, which keeps it apart
  // from a real level 0.
  struct Row {
    std::string text;
    const char* number;  // the user number as kept
    int number_line;
    CallerLevel level;
    const char* what;
  } rows[] = {
      {join(door_sys_lines(), {}, "\r\n"), "7", 26, {true, 100}, "DOOR.SYS: lines 26 and 15"},
      {join(door_sys_lines(), {{15, "abc"}, {26, "0"}}, "\r\n"), "0", 26, {false, 0},
       "DOOR.SYS: a level that is no number"},
      {join(short_door_sys, {}, "\r\n"), "", 26, {true, 100}, "DOOR.SYS of 21 lines"},
      {join(door32_sys_lines(), {}, "\n"), "1", 5, {true, 100}, "DOOR32.SYS: lines 5 and 8"},
      {join(door32_sys_lines(), {{5, "999999"}, {8, "255"}}, "\n"), "999999", 5, {true, 255},
       "DOOR32.SYS of a WWIV guest"},
      {join(bbsdev_drp_lines(), {}, "\r\n"), "", 0, {true, 50}, "BBSDEV.DRP: line 17"},
      {join(bbsdev_drp_lines(), {{17, "Sysop"}}, "\r\n"), "", 0, {true, kSysopLevel},
       "BBSDEV.DRP: its sysop"},
      {join(cut_bbsdev, {}, "\r\n"), "", 0, {false, 0}, "BBSDEV.DRP cut after line 12"},
  };
  // DORINFO1.DEF is told by its name: its level on line 11, no user number.
  const std::vector<std::string> dorinfo = {"Test board", "Sys", "Op", "COM1", "38400 BAUD,N,8,1",
                                            "0", "ADA", "LOVELACE", "London", "1", "30", "60",
                                            "-1"};
  // This format needs a file name to be recognised, so it is checked through a real file and not
  // with the rows below.
  TempDir dir;
  write_file(dir / "DORINFO1.DEF", join(dorinfo, {}, "\r\n"));
  DropFile drop;
  char message[256] = "";
  ASSERT_TRUE(read_drop_file((dir / "DORINFO1.DEF").c_str(), &drop, message, sizeof message))
      << message;
  EXPECT_STREQ(drop.user_number, "");
  EXPECT_EQ(drop.level.known, true);
  EXPECT_EQ(drop.level.level, 30);
  for (const Row& row : rows) {
    const Parsed p = parse(row.text);
    ASSERT_TRUE(p.ok) << row.what << ": " << p.message;
    EXPECT_STREQ(p.drop.user_number, row.number) << row.what;
    EXPECT_EQ(p.drop.user_number_line, row.number_line) << row.what;
    EXPECT_EQ(p.drop.level.known, row.level.known) << row.what;
    EXPECT_EQ(p.drop.level.level, row.level.level) << row.what;
  }
}

TEST(DropFile, RefusesMalformedFilesWithoutShowingTheirText) {
  std::vector<std::string> short_door_sys = door_sys_lines();
  short_door_sys.resize(20);
  std::vector<std::string> short_door32 = door32_sys_lines();
  short_door32.resize(10);
  struct Row {
    std::string text;
    const char* message;  // part of the message
    const char* what;
  } rows[] = {
      {"", "neither DOOR.SYS", "an empty file"},
      {"hello\r\nworld\r\n", "neither DOOR.SYS", "plain text"},
      {join(door_sys_lines(), {{1, "COM:"}}, "\r\n"), "neither", "a port without its number"},
      {join(door_sys_lines(), {{1, "COMX"}}, "\r\n"), "neither", "a port without a number"},
      {join(door32_sys_lines(), {{1, "3"}}, "\r\n"), "neither", "comm type 3"},
      {join(door32_sys_lines(), {{1, "02"}}, "\r\n"), "neither", "a comm type of two digits"},
      {join(short_door_sys, {}, "\r\n"), "DOOR.SYS ends before line 21 (the page length",
       "DOOR.SYS too short"},
      {join(short_door_sys, {}, "\r\n") + "\r\n", "DOOR.SYS line 21 must be the page length",
       "an empty line 21 is no missing line"},
      {join(short_door32, {}, "\n"), "DOOR32.SYS ends before line 11 (the node number)",
       "DOOR32.SYS too short"},
      {join(short_door32, {}, "\n") + "\n", "DOOR32.SYS line 11 must be the node number",
       "DOOR32.SYS with an empty line 11"},
      {"COM1:\r\n", "DOOR.SYS ends before line 19", "a DOOR.SYS of one line"},
      {join(door_sys_lines(), {{20, "RIP"}}, "\r\n"), "line 20", "an unknown graphics mode"},
      {join(door_sys_lines(), {{21, "lots"}}, "\r\n"), "line 21", "a page length not a number"},
      {join(door_sys_lines(), {{21, "40000"}}, "\r\n"), "line 21", "a page length too large"},
      {join(door_sys_lines(), {{19, "-5"}}, "\r\n"), "line 19", "negative minutes"},
      {join(door32_sys_lines(), {{10, "5"}}, "\r\n"), "line 10", "an unknown emulation"},
      {join(door32_sys_lines(), {{9, ""}}, "\r\n"), "line 9", "no minutes left given"},
  };
  for (const Row& row : rows) {
    Parsed p = parse(row.text);
    EXPECT_FALSE(p.ok) << row.what;
    EXPECT_NE(p.message.find(row.message), std::string::npos) << row.what << ": " << p.message;
    EXPECT_EQ(p.message.find("HUNTER2"), std::string::npos) << row.what;
    EXPECT_EQ(p.message.find("Ada"), std::string::npos) << row.what;
  }
}

TEST(DropFile, ReadsTheFileAndNamesItInMessages) {
  TempDir dir;
  // The page length is changed from 24 to 10, so the check below proves that the value came from
  // this file.
  write_file(dir / "DOOR.SYS", join(door_sys_lines(), {{21, "10"}}, "\r\n"));
  DropFile drop;
  char message[512] = "";
  ASSERT_TRUE(read_drop_file((dir / "DOOR.SYS").c_str(), &drop, message, sizeof message))
      << message;
  EXPECT_EQ(drop.lines, 10);

  // One byte more than the largest size allowed, to hit the limit exactly.
  write_file(dir / "BIG.SYS", std::string(kLargestDropFile + 1, 'x'));
  mkdir((dir / "DIR.SYS").c_str(), 0700);
  write_file(dir / "BAD.SYS", "nonsense\n");
  struct Row {
    std::string path;
    const char* message;  // part of the message after the path
    const char* what;
  } rows[] = {
      {dir / "NONE.SYS", ": No such file", "a missing file"},
      {dir / "DIR.SYS", " holds no BBSDEV.DRP, DOOR32.SYS, DOOR.SYS or DORINFO1.DEF",
       "a directory without one"},
      {dir / "BIG.SYS", " is larger than", "a file too large for a drop file"},
      {dir / "BAD.SYS", ": neither DOOR.SYS", "a file of neither format"},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(read_drop_file(row.path.c_str(), &drop, message, sizeof message)) << row.what;
    // The path and the reason are searched as one string, so the message must have the path
    // directly before the reason. The directory row shows that a directory is searched for a drop
    // file and not refused as such.
    EXPECT_NE(std::string(message).find(row.path + row.message), std::string::npos)
        << row.what << ": " << message;
  }
}

// What stands in a node directory under a drop file's name, besides a file of that text.
const std::string kDangling = "<a link to nothing>";
const std::string kDirectory = "<a directory>";
const std::string kFifo = "<a FIFO>";

// Given a directory, the search takes the first usable file in the order BBSDEV.DRP, DOOR32.SYS,
// DOOR.SYS, DORINFO1.DEF. An entry that is no regular file or leads nowhere does not end the
// search. If nothing usable is left, the message tells whether there was no such name at all or
// one that could not be used, with the reason in brackets.
TEST(DropFile, FindsTheNodesDropFileWithoutRegardToCase) {
  const std::string bbsdev = join(bbsdev_drp_lines(), {}, "\r\n");
  const std::string door32 = join(door32_sys_lines(), {}, "\n");
  const std::string door_sys = join(door_sys_lines(), {{21, "10"}}, "\r\n");
  const std::string dorinfo = join(dorinfo1_def_lines(), {}, "\r\n");
  struct Row {
    std::map<std::string, std::string> files;  // the node directory's drop files
    std::string given;                          // what --dropfile names, in the directory
    std::string found;                          // the file read, or "" for none
    const char* message;                        // when none: part of the message
    const char* what;
  } rows[] = {
      {{{"door32.sys", door32}}, "", "door32.sys", "", "WWIV's lower-case name in the directory"},
      {{{"DOOR.SYS", door_sys}, {"DOOR32.SYS", door32}}, "", "DOOR32.SYS", "",
       "DOOR32.SYS before DOOR.SYS"},
      {{{"DOOR.SYS", door_sys}, {"DOOR32.SYS", door32}, {"bbsdev.drp", bbsdev}}, "",
       "bbsdev.drp", "", "BBSDEV.DRP before both"},
      {{{"Door.Sys", door_sys}}, "", "Door.Sys", "", "DOOR.SYS alone, in mixed case"},
      {{{"door.sys", door_sys}}, "DOOR.SYS", "door.sys", "", "a file named in another case"},
      {{{"DOOR32.SYS", kDangling}, {"DOOR.SYS", door_sys}}, "", "DOOR.SYS", "",
       "a dangling DOOR32.SYS link is passed over"},
      {{{"BBSDEV.DRP", kDirectory}, {"DOOR32.SYS", kFifo}, {"DOOR.SYS", door_sys}}, "",
       "DOOR.SYS", "", "a directory and a FIFO are passed over"},
      {{{"dorinfo1.def", dorinfo}, {"DOOR.SYS", door_sys}}, "", "DOOR.SYS", "",
       "DOOR.SYS before DORINFO1.DEF"},
      {{{"dorinfo1.def", dorinfo}}, "", "dorinfo1.def", "", "DORINFO1.DEF alone"},
      {{{"CHAIN.TXT", "x"}}, "", "",
       "holds no BBSDEV.DRP, DOOR32.SYS, DOOR.SYS or DORINFO1.DEF", "a directory with none"},
      {{{"DOOR32.SYS", kDangling}}, "", "",
       "holds no usable BBSDEV.DRP, DOOR32.SYS, DOOR.SYS or DORINFO1.DEF (",
       "only a dangling link"},
      {{{"DOOR.SYS", kDirectory}}, "", "", "/DOOR.SYS is no regular file)",
       "only a directory: the message says why"},
  };
  for (const Row& row : rows) {
    // A new directory for each row, so that files of an earlier row cannot be found by a later
    // one.
    TempDir node;
    for (const auto& [name, text] : row.files) {
      // The three markers ask for something other than a plain file; any other text becomes the
      // content of the file.
      if (text == kDangling) {
        ASSERT_EQ(symlink("nowhere", (node / name).c_str()), 0);
      } else if (text == kDirectory) {
        ASSERT_EQ(mkdir((node / name).c_str(), 0700), 0);
      } else if (text == kFifo) {
        ASSERT_EQ(mkfifo((node / name).c_str(), 0600), 0);
      } else {
        write_file(node / name, text);
      }
    }
    // An empty name stands for the node directory itself, otherwise for a file in it that may be
    // spelt in another case than on disk.
    const std::string given = row.given.empty() ? node.path : node / row.given;
    char found[4096] = "";
    char message[512] = "";
    const bool ok = find_drop_file(given.c_str(), found, sizeof found, message, sizeof message);
    // A row that expects no file has an empty found, so that member also tells whether the search
    // should succeed.
    EXPECT_EQ(ok, !row.found.empty()) << row.what << ": " << message;
    if (!ok) {
      EXPECT_NE(std::string(message).find(row.message), std::string::npos)
          << row.what << ": " << message;
      continue;
    }
    // The path returned carries the spelling on disk: asked for DOOR.SYS, the search must answer
    // door.sys.
    EXPECT_EQ(std::string(found), node / row.found) << row.what;
    DropFile drop;
    // Reads by the path first given, not by the one found, so read_drop_file() has to do the same
    // search by itself.
    EXPECT_TRUE(read_drop_file(given.c_str(), &drop, message, sizeof message)) << message;
  }
}

TEST(DropFile, RefusesAFifoWithoutWaiting) {
  TempDir dir;
  // Nothing ever opens the writing end. An ordinary open for reading would wait for a writer, so a
  // mistake here shows as a test that hangs, not as a failed check.
  ASSERT_EQ(mkfifo((dir / "DOOR.SYS").c_str(), 0600), 0);
  DropFile drop;
  char message[512] = "";
  EXPECT_FALSE(read_drop_file((dir / "DOOR.SYS").c_str(), &drop, message, sizeof message));
  EXPECT_NE(std::string(message).find("is not a regular file"), std::string::npos) << message;
  // A device that gives zero bytes without end must be refused for what it is, before its content
  // is read.
  EXPECT_FALSE(read_drop_file("/dev/zero", &drop, message, sizeof message));
  EXPECT_NE(std::string(message).find("is not a regular file"), std::string::npos) << message;
}

// A drop file of another user's link is read only where it leads to that user's own file:
// named alone, it is refused; in a node directory, passed over with the reason said.
TEST(DropFile, AnotherUsersLinkLeadsOnlyToWhatTheyOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: only root can give a link to another user";
  // A bare number is enough, as chown() needs no account behind it.
  constexpr uid_t kUser = 64001;
  const std::string door_sys = join(door_sys_lines(), {}, "\r\n");
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "node").c_str(), 0755), 0);
  ASSERT_EQ(chown((dir / "node").c_str(), kUser, kUser), 0);
  write_file(dir / "roots.sys", door_sys);
  // The file stays root's and is readable by root alone, so the link to it below would let its
  // owner have a file read that they could not open themselves.
  ASSERT_EQ(chmod((dir / "roots.sys").c_str(), 0600), 0);
  write_file(dir / "node/own.sys", door_sys);
  ASSERT_EQ(chown((dir / "node/own.sys").c_str(), kUser, kUser), 0);
  // Both links belong to kUser and differ only in their target. The refused one is named
  // DOOR32.SYS, which the search looks at before DOOR.SYS, so the search has to pass over it to
  // reach the good one.
  for (const auto& [name, target] : {std::pair{"node/DOOR32.SYS", dir / "roots.sys"},
                                     std::pair{"node/DOOR.SYS", dir / "node/own.sys"}}) {
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
    // lchown() changes the owner of the link itself. chown() would follow it and give roots.sys to
    // kUser, and then the refusal would have nothing to refuse.
    ASSERT_EQ(lchown((dir / name).c_str(), kUser, kUser), 0);
  }
  DropFile drop;
  char message[1024] = "";
  EXPECT_FALSE(read_drop_file((dir / "node/DOOR32.SYS").c_str(), &drop, message, sizeof message));
  EXPECT_EQ(std::string(message), "cannot read drop file " + dir / "node/DOOR32.SYS" +
                                       ": another user's link leads to what that user does not "
                                       "own");
  char found[4096] = "";
  ASSERT_TRUE(find_drop_file((dir / "node").c_str(), found, sizeof found, message,
                             sizeof message))
      << message;
  // The name with the lower rank wins because its link leads to own.sys, which kUser owns.
  EXPECT_EQ(std::string(found), dir / "node/DOOR.SYS");
  EXPECT_TRUE(read_drop_file((dir / "node/DOOR.SYS").c_str(), &drop, message, sizeof message))
      << message;
  // With the good link gone only the refused one is left, so the search must fail and give the
  // reason.
  ASSERT_EQ(unlink((dir / "node/DOOR.SYS").c_str()), 0);
  EXPECT_FALSE(find_drop_file((dir / "node").c_str(), found, sizeof found, message,
                              sizeof message));
  EXPECT_NE(std::string(message).find("/DOOR32.SYS is another user's link to what that user "
                                      "does not own)"),
            std::string::npos)
      << message;
}

// The wait is the shorter of the usual timeout and the time left, turned from minutes into
// milliseconds. kNoTimeLimit is the exception and leaves the usual timeout as it is.
TEST(DropFile, MinutesLeftBoundThePromptTimeout) {
  EXPECT_EQ(prompt_timeout_for(60, 200 * 1000), 200 * 1000);  // plenty of time: the usual wait
  EXPECT_EQ(prompt_timeout_for(3, 200 * 1000), 180 * 1000);   // three minutes are shorter
  EXPECT_EQ(prompt_timeout_for(0, 200 * 1000), 0);            // no time left: no wait
  EXPECT_EQ(prompt_timeout_for(kNoTimeLimit, 200 * 1000), 200 * 1000);  // no limit known
  // INT32_MAX minutes times 60000 is far beyond 32 bits, so the product needs a wider type or a
  // bound before multiplying; a wrapped result could cut the wait short.
  EXPECT_EQ(prompt_timeout_for(INT32_MAX, 200 * 1000), 200 * 1000);  // no overflow
}

TEST(DropFile, TellsCallersWithoutAnsi) {
  struct Row {
    bool door32;
    std::map<size_t, std::string> changes;
    bool no_ansi;
    const char* what;
  } rows[] = {
      {false, {{20, "GR"}}, false, "DOOR.SYS GR: ANSI graphics"},
      {false, {{20, "ng"}}, true, "DOOR.SYS NG: no graphics"},
      {false, {{20, "7E"}}, true, "DOOR.SYS 7E: 7-bit ASCII"},
      {true, {{10, "0"}}, true, "DOOR32.SYS emulation 0: ASCII"},
      {true, {{10, "1"}}, false, "DOOR32.SYS emulation 1: ANSI"},
      {true, {{10, "3"}}, false, "DOOR32.SYS emulation 3: RIP, which takes ANSI too"},
  };
  for (const Row& row : rows) {
    const auto lines = row.door32 ? door32_sys_lines() : door_sys_lines();
    Parsed p = parse(join(lines, row.changes, "\r\n"));
    ASSERT_TRUE(p.ok) << row.what << ": " << p.message;
    // NG is the case where this flag parts from ascii_only: no ANSI, though
    // ReadsDoorSysWithEitherLineEnd expects 8-bit text to be allowed.
    EXPECT_EQ(p.drop.no_ansi, row.no_ansi) << row.what;
  }
}

}  // namespace
