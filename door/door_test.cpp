// The door against a fake host: command line, fallback, the draw, paging, and the cookie
// file's edge cases. Every test also checks that the door leaves no file open.
#include "door/door.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/text_stream.h"
#include "indexer/cookie_scan.h"
#include "indexer/cookie_scan_reference.h"
#include "testing/cookie_index.h"
#include "testing/fake_host.h"
#include "testing/random_cookie_file.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kBannerText = kBanner;

// A cookie file holding one cookie, "<text>\n", at offset 4, and its index.
void add_single(const std::string& name, const std::string& text) {
  add_pair(name, "**\r\n" + text + "\r\n**\r\n", index_of({4}));
}

// The path of `file` in the fake host's cookie directory.
std::string in_cookies(const std::string& file) { return fake.base_dir + kCookieDirectory + file; }

// The printed texts, one entry per host_print call, and the formats they used.
Strings printed() {
  Strings texts;
  for (const auto& args : calls_of(kServicePrint)) texts.push_back(args[1]);
  return texts;
}
Strings print_formats() {
  Strings formats;
  for (const auto& args : calls_of(kServicePrint)) formats.push_back(args[0]);
  return formats;
}

// The services among `wanted` in the order the door called them.
std::vector<uint8_t> sequence_of(const std::vector<HostService>& wanted) {
  std::vector<uint8_t> seq;
  for (const FakeCall& call : fake.calls) {
    for (HostService s : wanted) {
      if (call.service == s) seq.push_back(call.service);
    }
  }
  return seq;
}

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_on_broken_rule([](const char* message) { ADD_FAILURE() << "fake host: " << message; });
    fake_reset();
  }
  void TearDown() override { EXPECT_EQ(fake.open_handles, 0) << "a file was left open"; }
};

// --- the command line ---------------------------------------------------------------

TEST_F(DoorTest, CommandLineChoosesNameAndOptions) {
  struct Row {
    Strings args;
    std::string shown;  // the name whose cookie is written
    bool quiet;
    int pauses;
    int16_t result;
    const char* proves;
  } rows[] = {
      {{}, "default", false, 0, 0, "entry 0 alone: banner, default cookie"},
      {{"-qpf"}, "default", true, 1, -1, "letters combine in one option argument"},
      {{"-QPF"}, "default", true, 1, -1, "option letters in upper case"},
      {{"-q", "jokes"}, "jokes", true, 0, 0, "an option before the name"},
      {{"jokes", "-q"}, "jokes", true, 0, 0, "an option after the name"},
      {{"jokes", "wisdom"}, "wisdom", false, 0, 0, "a later name replaces an earlier one"},
      {{"-x"}, "default", false, 0, 0, "an unknown letter is ignored silently"},
      {{"-"}, "default", false, 0, 0, "a lone dash is an empty option argument"},
      {{"-jokes"}, "default", false, 0, 0, "an option argument never names a cookie"},
      {{"--q"}, "default", true, 0, 0, "a further dash is just an ignored letter"},
      {{"-p"}, "default", false, 1, 0, "P alone pauses and returns normally"},
      {{"abcdefghij"}, "abcdefgh", false, 0, 0, "a name keeps its first 8 characters"},
      {{"JoKeS.txt"}, "JoKeS.tx", false, 0, 0, "no case change, no extension removed"},
      {{""}, "", false, 0, 0, "an empty argument is a name: the empty one"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proves);
    fake_reset();
    for (const char* name : {"default", "jokes", "wisdom", "abcdefgh", "JoKeS.tx", ""}) {
      add_single(name, std::string("cookie of [") + name + "]");
    }
    EXPECT_EQ(run_door(row.args), row.result);
    std::string expected = row.quiet ? "\n" : kBannerText;
    expected += "cookie of [" + row.shown + "]\n";
    EXPECT_EQ(fake.output, expected);
    EXPECT_EQ(fake.pause_calls, row.pauses);
    ASSERT_FALSE(opened_paths().empty());
    EXPECT_EQ(opened_paths()[0], cookie_path(row.shown, ".APH"));
    EXPECT_EQ(fake.open_handles, 0);
  }
}

TEST_F(DoorTest, BannerIsItsOwnFormat) {
  add_single("default", "x");
  run_door({});
  ASSERT_FALSE(print_formats().empty());
  EXPECT_EQ(print_formats()[0], kBannerText);
  EXPECT_EQ(kBannerText.find('%'), std::string::npos);
  EXPECT_NE(kBannerText.find("Vandrel v0.2\xE1 "), std::string::npos);
  EXPECT_EQ(kBannerText.substr(0, 1), "\n");
  EXPECT_EQ(kBannerText.substr(kBannerText.size() - 2), "\n\n");
}

// Counters wide enough for long command lines: 8-bit ones would wrap at 256.
TEST_F(DoorTest, LongCommandLinesAreReadToTheEnd) {
  add_single("default", "default");
  add_single("jokes", "jokes");
  add_single("wisdom", "wisdom");

  Strings many(298, "jokes");
  many.push_back("wisdom");  // entry 299 of 300
  EXPECT_EQ(run_door(many), 0);
  EXPECT_EQ(fake.output, kBannerText + "wisdom\n");

  fake.calls.clear();
  fake.output.clear();
  std::string long_option(300, 'x');
  long_option.front() = '-';
  long_option.back() = 'q';
  EXPECT_EQ(run_door({long_option}), 0);
  EXPECT_EQ(fake.output, "\ndefault\n");
}

// --- the fallback to "default" --------------------------------------------------------

TEST_F(DoorTest, FallsBackToDefaultWhenThePairCannotBeShown) {
  struct Row {
    Strings files;  // present among JOKES' pair and default's pair
    Strings args;
    Strings opens;  // the names and extensions opened, in order
    std::string cookie;
    const char* proves;
  } rows[] = {
      {{"jokes.APH", "jokes.IDX", "default.APH", "default.IDX"}, {"jokes"},
       {"jokes.APH", "jokes.IDX"}, "jokes\n", "the named pair is shown, default untouched"},
      {{"default.APH", "default.IDX"}, {"jokes"}, {"jokes.APH", "default.APH", "default.IDX"},
       "default\n", "no cookie file: default instead"},
      {{"jokes.APH", "default.APH", "default.IDX"}, {"jokes"},
       {"jokes.APH", "jokes.IDX", "default.APH", "default.IDX"}, "default\n",
       "no index: the cookie file is closed, default instead"},
      {{"default.APH"}, {}, {"default.APH", "default.IDX", "default.APH", "default.IDX"}, "",
       "default without index is tried twice"},
      {{}, {}, {"default.APH", "default.APH"}, "", "nothing at all: banner only"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proves);
    fake_reset();
    add_single("jokes", "jokes");
    add_single("default", "default");
    const std::map<std::string, std::string> pool = fake.files;
    fake.files.clear();
    for (const std::string& file : row.files) {
      fake.files[in_cookies(file)] = pool.at(in_cookies(file));
    }
    EXPECT_EQ(run_door(row.args), 0);
    EXPECT_EQ(fake.output, kBannerText + row.cookie);
    Strings expected_opens;
    for (const std::string& file : row.opens) expected_opens.push_back(in_cookies(file));
    EXPECT_EQ(opened_paths(), expected_opens);
    EXPECT_EQ(fake.open_handles, 0);
  }
}

TEST_F(DoorTest, WithNoCookieAtAllPauseAndExitStillHappen) {
  EXPECT_EQ(run_door({"-p", "-f"}), -1);
  EXPECT_EQ(fake.output, kBannerText);
  EXPECT_EQ(fake.pause_calls, 1);
}

// A name that could reach outside COOKIES\ is never opened; default is shown instead.
TEST_F(DoorTest, NamesThatLeaveTheCookieDirectoryAreRefused) {
  for (const char* name : {"../x", "a/b", "a\\b", "c:x", ".hidden", "."}) {
    SCOPED_TRACE(name);
    fake_reset();
    add_single("default", "default");
    add_single(name, "escaped");  // present, so that opening it would show
    EXPECT_EQ(run_door({name}), 0);
    EXPECT_EQ(fake.output, kBannerText + "default\n");
    EXPECT_EQ(opened_paths(), (Strings{cookie_path("default", ".APH"),
                                       cookie_path("default", ".IDX")}));
  }
}

// --- the host directory -----------------------------------------------------------------

TEST_F(DoorTest, HostDirectoryMustFitTheCookieDirectory) {
  struct Row {
    size_t length;
    Strings args;
    std::string output_after_banner;
    int16_t result;
    const char* proves;
  } rows[] = {
      {72, {}, "default\n", 0, "72 characters and COOKIES\\ fill the 81 bytes exactly"},
      {73, {}, "", 0, "73 characters: no cookie, nothing opened"},
      {73, {"-pf"}, "", -1, "73 characters: P and F are still carried out"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proves);
    std::string dir = "D:\\" + std::string(row.length - 4, 'd') + "\\";
    ASSERT_EQ(dir.size(), row.length);
    fake_reset(dir);
    add_single("default", "default");
    EXPECT_EQ(run_door(row.args), row.result);
    EXPECT_EQ(fake.output, kBannerText + row.output_after_banner);
    if (row.output_after_banner.empty()) {
      EXPECT_TRUE(opened_paths().empty());
      EXPECT_EQ(calls_of(kServiceCopyText).size(), 1u) << "only the name is copied";
    }
    EXPECT_EQ(fake.pause_calls, row.args.empty() ? 0 : 1);
  }
}

// --- drawing a record -----------------------------------------------------------------

// Every record offset points at cookie "A" except record `wanted`, which points at "B".
void add_marked_index(int32_t records, int32_t wanted) {
  std::vector<int32_t> offsets(static_cast<size_t>(records), 4);
  offsets[static_cast<size_t>(wanted)] = 11;
  add_pair("default", "**\r\nA\r\n**\r\nB\r\n**\r\n", index_of(offsets));
}

TEST_F(DoorTest, DrawsEveryRecordWithoutFolding) {
  struct Row {
    int32_t records;
    std::vector<int16_t> draws;
    int32_t wanted;
    const char* proves;
  } rows[] = {
      {3, {7, 912, 3, 1}, 1, "values above the last record are drawn again"},
      {3, {-1, -32768, 2}, 2, "negative values are thrown away"},
      {1, {0}, 0, "one record still takes one draw"},
      {32768, {32767}, 32767, "up to 32768 records one draw covers them all"},
      {40000, {1, 5000}, 37768, "two draws joined reach a record above 32767"},
      {40000, {1, 7232, 1, 7231}, 39999, "a joined value above the last is drawn again"},
      {40000, {3, 5}, 32773, "the joined value is cut to the bits that cover the last"},
      {40000, {-1, 1, 7}, 32775, "a negative half is thrown away"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proves);
    fake_reset();
    add_marked_index(row.records, row.wanted);
    fake.random_values.assign(row.draws.begin(), row.draws.end());
    EXPECT_EQ(run_door({}), 0);
    EXPECT_EQ(fake.output, kBannerText + "B\n");
    EXPECT_EQ(calls_of(kServiceRandom).size(), row.draws.size());
    Strings record_seek = {cookie_path("default", ".IDX"), std::to_string(row.wanted * 4), "0"};
    auto seeks = calls_of(kServiceSeek);
    ASSERT_GE(seeks.size(), 2u);
    EXPECT_EQ(seeks[1], record_seek);
    EXPECT_EQ(fake.open_handles, 0);
  }
}

TEST_F(DoorTest, DrawExampleCountsRecordsAndSeedsFromTheClock) {
  // 14 bytes: three whole records and two bytes that are no record.
  std::string index = index_of({4, 11, 4}) + std::string("\x01\x02", 2);
  add_pair("default", "**\r\nA\r\n**\r\nB\r\n**\r\n", index);
  fake.time = 0x7ABC1234;
  fake.random_values = {7, 912, 3, 1};
  EXPECT_EQ(run_door({}), 0);
  EXPECT_EQ(fake.seeds, (std::vector<uint16_t>{0x1234}));
  auto seeks = calls_of(kServiceSeek);
  ASSERT_EQ(seeks.size(), 3u);
  EXPECT_EQ(seeks[0], (Strings{cookie_path("default", ".IDX"), "0", "2"}));
  EXPECT_EQ(seeks[1], (Strings{cookie_path("default", ".IDX"), "4", "0"}));
  // The cookie file is read from the line end before the record's separator line.
  EXPECT_EQ(seeks[2], (Strings{cookie_path("default", ".APH"), "5", "0"}));
  EXPECT_EQ(calls_of(kServiceRandom).size(), 4u);
  EXPECT_EQ(fake.output, kBannerText + "B\n");
}

// The seed is the clock's low 16 bits, taken for each draw; an index with nothing to
// draw takes none.
TEST_F(DoorTest, SeedsFromTheClockForEachDraw) {
  add_pair("jokes", "**\r\nJ\r\n", std::string("\0\0", 2));
  add_single("default", "default");
  fake.time = 0x00020003;
  EXPECT_EQ(run_door({"jokes"}), 0);
  fake.time = -2;  // a clock before 1970 still gives its low bits
  EXPECT_EQ(run_door({}), 0);
  EXPECT_EQ(fake.seeds, (std::vector<uint16_t>{0x0003, 0xFFFE}));
}

TEST_F(DoorTest, IndexWithoutAWholeRecordFallsBack) {
  for (size_t size : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(size);
    fake_reset();
    add_pair("jokes", "**\r\njokes\r\n", std::string(size, '\0'));
    add_single("default", "default");
    EXPECT_EQ(run_door({"jokes"}), 0);
    EXPECT_EQ(fake.output, kBannerText + "default\n");
    EXPECT_EQ(fake.open_handles, 0);
  }
}

// --- a record that no longer fits its cookie file --------------------------------------

// Offsets (decimal) of the cookie file below: 0 "**", 4 "Rain today.", 17 "Wow**",
// 24 "Sun.", 30 "**", 34 "Keep calm.", 46 its end.
const std::string kEdited =
    "**\r\nRain today.\r\nWow**\r\nSun.\r\n**\r\nKeep calm.\r\n";

TEST_F(DoorTest, OnlyARecordAfterASeparatorLineIsShown) {
  const std::string first = "Rain today.\nWow**\nSun.\n";
  struct Row {
    int32_t offset;
    std::string shown;  // empty: the pair is unusable and default is shown
    const char* proves;
    std::string file = kEdited;
  } rows[] = {
      {4, first, "after the separator line that starts the file"},
      {34, "Keep calm.\n", "after a separator line that follows a line end"},
      {3, "\n" + first, "on the line feed that ends the first separator: still shown, as before"},
      {33, "\nKeep calm.\n", "on the line feed that ends a later separator"},
      {24, "", "after a line that only ends in two stars"},
      {17, "", "a line start inside a cookie"},
      {10, "", "the middle of a line"},
      {31, "", "inside a separator line"},
      {32, "", "on the CR of a separator line"},
      {0, "", "the first byte of the file follows no line"},
      {1, "", "too near the start for a separator line"},
      {2, "", "too near the start for a separator line, again"},
      {46, "", "the end of the file, after a cookie's last line"},
      {5000, "", "past the end of the file"},
      {-4, "", "before the start of the file"},
      {INT32_MIN, "", "the most negative offset"},
      {INT32_MAX, "", "the largest offset"},
      {11, "", "a line that reads x**: its last bytes alone would read as a separator",
       "**\r\nx\r\r**\r\nhalf\r\n**\r\n"},
      {18, "B\n", "after a separator line of eight CRs", "**\r\nA\r\n**\r\r\r\r\r\r\r\r\nB\r\n"},
      {11, "B\n", "after CRs before and between the stars", "**\r\n\r*\r\r*\r\nB\r\n"},
      {12, "", "three stars among CRs", "**\r\n*\r*\r\r*\r\nB\r\n"},
      {7, "A\n", "after a byte order mark and a separator line", "\xEF\xBB\xBF**\r\nA\r\n"},
      {8, "", "a CR among the mark's bytes: no mark, no separator line",
       "\xEF\r\xBB\xBF**\r\nA\r\n"},
      {6, "", "a mark anywhere but at the start is text", "x\r\n\xEF\xBB\xBF**\r\nA\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proves);
    fake_reset();
    add_pair("jokes", row.file, index_of({row.offset}));
    add_single("default", "default");
    EXPECT_EQ(run_door({"-q", "jokes"}), 0);
    EXPECT_EQ(fake.output, "\n" + (row.shown.empty() ? "default\n" : row.shown));
    EXPECT_EQ(opened_paths().size(), row.shown.empty() ? 4u : 2u);
    EXPECT_EQ(fake.paging_begins, 1) << "one display, of one pair";
    EXPECT_EQ(fake.open_handles, 0);
  }
}

// The check reads the line end before the separator line and the separator line itself,
// from a few bytes before the record and farther back only for a separator line with CRs
// more, and positions the cookie file for the display as it goes: no seek is added for a
// record that fits.
TEST_F(DoorTest, TheCheckReadsOnlyTheLinesBeforeTheRecord) {
  struct Row {
    std::string file;
    int32_t offset;
    size_t reads_before_display;
    size_t cookie_seeks;
    std::string shown;
    const char* proves;
  } rows[] = {
      {kEdited, 34, 2, 1, "Keep calm.\n", "CR LF text: the previous line end and the separator"},
      {kEdited, 4, 1, 1, "Rain today.\nWow**\nSun.\n", "a separator that starts the file"},
      {kEdited, 33, 2, 2, "\nKeep calm.\n", "the older record takes one more seek, back to it"},
      {"**\nA\n**\nB\n", 8, 3, 1, "B\n", "line feeds alone: the separator is a shorter line"},
      {"**\r\nA\r\n**\r\r\nB\r\n", 12, 2, 1, "B\n", "a CR more in the separator line"},
      {"**\r\nA\r\n**\r\r\r\r\r\r\r\r\nB\r\n", 18, 3, 2, "B\n",
       "eight CRs: the first reads, within the separator line, send the check farther back"},
      {"\xEF\xBB\xBF**\r\nA\r\n", 7, 1, 3, "A\n",
       "a byte order mark: read again by the byte, to see that no CR stood among it"},
      {"**\r\n", 4, 1, 1, "", "a separator at the very end: an empty cookie, no fallback"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proves);
    fake_reset();
    add_pair("default", row.file, index_of({row.offset}));
    EXPECT_EQ(run_door({"-q"}), 0);
    EXPECT_EQ(fake.output, "\n" + row.shown);
    size_t reads = 0;
    for (const FakeCall& call : fake.calls) {
      if (call.service == kServicePagingBegin) break;
      if (call.service == kServiceReadLine) ++reads;
    }
    EXPECT_EQ(reads, row.reads_before_display);
    size_t cookie_seeks = 0;
    for (const auto& seek : calls_of(kServiceSeek)) {
      if (seek[0] == cookie_path("default", ".APH")) ++cookie_seeks;
    }
    EXPECT_EQ(cookie_seeks, row.cookie_seeks);
  }
}

// The index of a cookie file edited without a new index: a cookie added at the front moves
// every cookie. A record that still follows a separator line shows a whole cookie of the
// file; every other one the default cookie.
TEST_F(DoorTest, AnIndexOfTheFileBeforeAnEditShowsNoPartOfACookie) {
  const std::string before = "**\r\nOne.\r\n**\r\nTwo,\r\nthree.\r\n**\r\nFour.\r\n";
  const std::string added = "**\r\nBrand new.\r\n";
  const std::vector<int32_t> old_records = {4, 14, 32};
  const std::string shown[] = {"Brand new.\n", "default\n", "default\n"};
  for (size_t record = 0; record < old_records.size(); ++record) {
    SCOPED_TRACE(record);
    fake_reset();
    add_pair("jokes", added + before, index_of(old_records));
    add_single("default", "default");
    fake.random_values = {static_cast<int16_t>(record)};
    EXPECT_EQ(run_door({"-q", "jokes"}), 0);
    EXPECT_EQ(fake.output, "\n" + shown[record]);
  }
}

// The records the indexer writes for `cookies`.
std::vector<int32_t> indexer_records(const std::string& cookies) {
  std::vector<int32_t> records;
  static TextStream s;
  stream_open_memory(&s, cookies.data(), cookies.size(), StreamMode::kText);
  scan_cookies(
      &s,
      [](void* context, const int64_t* offsets, size_t count) {
        auto* into = static_cast<std::vector<int32_t>*>(context);
        for (size_t i = 0; i < count; ++i) into->push_back(static_cast<int32_t>(offsets[i]));
        return true;
      },
      &records);
  stream_close(&s);
  return records;
}

// Whether a cookie would start at `offset` by the indexer's own rule: a line read there
// after the text before it is the line after a separator line.
bool follows_separator(const std::string& cookies, int32_t offset) {
  for (int64_t record : reference_cookie_offsets(cookies.substr(0, offset) + "x")) {
    if (record == offset) return true;
  }
  return false;
}

// The door against the indexer over random cookie files: every record the indexer writes
// is shown, whatever CRs its separator line holds and however long the line before it. Of
// all other places, the door shows one only when a separator line ends there, or (as indexers
// before this one recorded a long first line) ends just after it; there is no telling for a
// place behind a 0x1A, which the indexer never records.
TEST_F(DoorTest, EveryRecordTheIndexerWritesIsShownAndNoPlaceInsideACookie) {
  std::mt19937 rng(20);
  size_t records_shown = 0;
  for (int file = 0; file < 150; ++file) {
    const std::string cookies = random_cookie_file(&rng, 30);
    const std::vector<int32_t> records = indexer_records(cookies);
    std::vector<bool> recorded(cookies.size() + 2, false);
    for (int32_t record : records) recorded[static_cast<size_t>(record)] = true;
    const size_t end_of_data = std::min(cookies.find(static_cast<char>(kEndOfData)),
                                        cookies.size());
    for (int32_t offset = 0; offset <= static_cast<int32_t>(cookies.size()) + 1; ++offset) {
      const size_t at = static_cast<size_t>(offset);
      bool shows = recorded[at];
      if (!shows) {
        if (at >= end_of_data) continue;
        shows = follows_separator(cookies, offset) ||
                (at + 1 <= end_of_data && cookies[at] == '\n' &&
                 follows_separator(cookies, offset + 1));
      }
      fake_reset();
      add_pair("jokes", cookies, index_of({offset}));
      add_pair("default", "**\r\nfallback\r\n", index_of({4}));
      run_door({"-q", "jokes"});
      const std::string want = "\n" + (shows ? cookie_shown_at(cookies, offset) : "fallback\n");
      ASSERT_EQ(fake.output, want) << "file " << file << ", offset " << offset
                                   << (recorded[at] ? " (a record of the indexer)" : "");
      records_shown += recorded[at];
    }
  }
  EXPECT_GT(records_shown, 500u);   // the files hold cookies enough to prove something
}

// --- writing the cookie ---------------------------------------------------------------

TEST_F(DoorTest, WorkedExampleShowsEachCookie) {
  const std::string file = "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n";
  struct Row {
    int16_t draw;
    std::string shown;
  } rows[] = {
      {0, "Rain today.\nSun tomorrow.\n"},  // stops at the separator line
      {1, "Keep calm.\n"},                  // stops at the end of the data
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.draw);
    fake_reset();
    add_pair("default", file, index_of({4, 36}));
    fake.random_values = {row.draw};
    EXPECT_EQ(run_door({"-q"}), 0);
    EXPECT_EQ(fake.output, "\n" + row.shown);
    EXPECT_EQ(fake.open_handles, 0);
  }
}

TEST_F(DoorTest, CookieLinesAreNeverTakenAsAFormat) {
  add_single("default", "100%% sure, 5%d off");
  EXPECT_EQ(run_door({"-q"}), 0);
  EXPECT_EQ(fake.output, "\n100%% sure, 5%d off\n");
  EXPECT_EQ(print_formats(), (Strings{"\n", "%s"}));
}

TEST_F(DoorTest, EndOfTheDataEndsTheCookie) {
  struct Row {
    std::string file;
    std::string shown;
    const char* proves;
  } rows[] = {
      {"**\r\nFirst\r\nLast words", "First\nLast words\n",
       "a last line without a line feed gets one"},
      {"**\r\nLast words\x1A\r\nhidden\r\n", "Last words\n",
       "0x1A cuts the line and ends the data"},
      {"**\r\nOne\r\n\x1A", "One\n", "nothing after the end-of-data byte"},
      {"**\r\n", "", "a separator at the very end: an empty cookie"},
      {"**\r\nOne\r\n**", "One\n", "a separator cut off by the end still ends the cookie"},
      {"**\r\nOne\r\n\r\nTwo\r\n", "One\n\nTwo\n", "an empty line is a line, not the end"},
      {std::string("**\r\nnul\0hidden\r\n**\r\nNext\r\n", 26), "nul",
       "a zero byte hides the rest of its line, and the separator after it still separates"},
      {std::string("**\r\nA\0", 6) + std::string(77, 'x') + "**\r\nmore\r\n**\r\n", "A**\nmore\n",
       "a zero byte early in a long line: its last piece is still no separator"},
      {std::string("**\r\n\0gone\r\nkept\r\n", 17), "kept\n",
       "a line that begins with a zero byte shows empty, and the cookie goes on"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proves);
    fake_reset();
    add_pair("default", row.file, index_of({4}));
    EXPECT_EQ(run_door({"-q"}), 0);
    EXPECT_EQ(fake.output, "\n" + row.shown);
    EXPECT_EQ(fake.open_handles, 0);
  }
}

TEST_F(DoorTest, LongLinesArriveInPiecesAndOnlyAWholeLineSeparates) {
  const std::string hundred(100, 'h');
  const std::string ends_in_stars = std::string(79, 's') + "**";  // 81 characters
  add_pair("default",
           "**\r\n" + hundred + "\r\n" + ends_in_stars + "\r\nMore.\r\n**\r\nNext\r\n",
           index_of({4}));
  EXPECT_EQ(run_door({"-q"}), 0);
  EXPECT_EQ(fake.output, "\n" + hundred + "\n" + ends_in_stars + "\nMore.\n");
  EXPECT_EQ(printed(), (Strings{"\n", std::string(79, 'h'), std::string(21, 'h') + "\n",
                                std::string(79, 's'), "**\n", "More.\n"}));
  for (const auto& read : calls_of(kServiceReadLine)) EXPECT_EQ(read[1], "80");

  // Each piece written is followed by the next read and then a paging check.
  // (The read before the display is the separator line, which the record follows.)
  std::vector<uint8_t> expected = {kServicePrint, kServiceReadLine, kServicePagingBegin,
                                   kServiceReadLine};
  for (int piece = 0; piece < 5; ++piece) {
    for (HostService service : {kServicePrint, kServiceReadLine, kServicePagingCheck}) {
      expected.push_back(service);
    }
  }
  EXPECT_EQ(sequence_of({kServicePrint, kServiceReadLine, kServicePagingBegin,
                         kServicePagingCheck}),
            expected);
}

TEST_F(DoorTest, PagingStopEndsTheCookie) {
  add_pair("default", "**\r\nOne\r\nTwo\r\nThree\r\n**\r\n", index_of({4}));
  fake.paging_answers = {1};
  EXPECT_EQ(run_door({"-q"}), 0);
  EXPECT_EQ(fake.output, "\nOne\n");
  auto reads = calls_of(kServiceReadLine);
  ASSERT_EQ(reads.size(), 3u);  // the separator line, and two lines of the cookie
  EXPECT_EQ(reads[2][2], "Two\n") << "the second line is read but not written";
  EXPECT_EQ(calls_of(kServicePagingCheck).size(), 1u);
  EXPECT_EQ(calls_of(kServiceCloseFile).size(), 2u);
}

}  // namespace
