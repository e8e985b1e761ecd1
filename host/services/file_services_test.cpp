/*
 * Drives the host's file services as a door would, on real files in a temporary directory, and
 * checks the text, positions and results that come back. The pool of records and the host state's
 * cookie text outlast a single test, so the FileServices fixture sets up the cookie text before
 * each test and empties the pool after it. CookieDecision builds on that fixture and looks at the
 * character set a line read leaves in the cookie text. Offsets are raw bytes of the file, carriage
 * returns included, while lines read in text mode come back without them.
 */
#include "host/services/file_services.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "formats/text_stream.h"
#include "host/services/services.h"
#include "testing/cookie_index.h"
#include "testing/e2e_support.h"

namespace {

// 48 bytes in all. Its lines start at offsets 0, 4, 17, 32 and 36, so the two cookies begin at 4
// and 36, just after their separator lines.
constexpr char kWorkedExample[] = "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n";

class FileServices : public ::testing::Test {
 protected:
  // Only under kAuto does a line read decide the cookie from its bytes, which the CookieDecision
  // tests depend on.
  void SetUp() override { cookie_text_init(&host_state()->cookie, CookieCharset::kAuto); }
  // A failed ASSERT leaves its test before the close, and some tests leave files open on purpose.
  // Without this their records would stay taken, and the test that fills the whole pool would run
  // out early.
  void TearDown() override { close_all_host_files(); }
  TempDir dir;
};

// Whether the text the door prints now is taken for UTF-8, as the file services left it.
bool text_read_is_utf8() { return host_state()->cookie.utf8; }

TEST_F(FileServices, WorkedExampleReadsAsTheIndexerReadsIt) {
  write_file(dir / "JOKES.APH", kWorkedExample);
  HostFile f = service_open_file((dir / "JOKES.APH").c_str(), "rt");
  ASSERT_NE(f, nullptr);
  // Offset 36 is the first byte after the second separator line. The line there takes 12 raw bytes
  // with its CR LF, hence the position of 48 below, though only 11 characters are delivered.
  EXPECT_EQ(service_seek(f, 36, 0), 0);
  char line[80];
  ASSERT_EQ(service_read_line(line, sizeof line, f), line);
  EXPECT_STREQ(line, "Keep calm.\n");
  EXPECT_EQ(service_tell(f), 48);
  EXPECT_EQ(service_at_end(f), 0);  // the read stopped after a line feed
  EXPECT_EQ(service_read_line(line, sizeof line, f), nullptr);
  EXPECT_NE(service_at_end(f), 0);
  EXPECT_EQ(service_close_file(f), 0);
}

// Every read through the service gives what the text-mode stream gives for the same bytes:
// the same pieces, positions and end-of-file indicator after each one.
TEST_F(FileServices, LineReadsMatchTheStream) {
  // A small capacity splits lines: with 5, a piece holds at most 4 characters and the zero, so
  // "Rain today." and its line feed come in three pieces.
  struct Row {
    std::string bytes;
    int16_t capacity;
    const char* what;
  } rows[] = {
      {kWorkedExample, 80, "CR LF lines"},
      {kWorkedExample, 5, "lines longer than the buffer come in pieces"},
      {"**\nUnix lines\n**\nlast without end", 80, "LF lines and a last line without LF"},
      {"**\r\nbefore\r\n\x1A" "after\r\n", 80, "0x1A ends the data"},
      {"a\r\rb\r\n\r\n", 3, "stray CRs are dropped"},
      {"", 80, "an empty file"},
  };
  for (const Row& row : rows) {
    write_file(dir / "case.aph", row.bytes);
    HostFile f = service_open_file((dir / "case.aph").c_str(), "rt");
    ASSERT_NE(f, nullptr) << row.what;
    static TextStream reference;
    ASSERT_TRUE(stream_open(&reference, (dir / "case.aph").c_str(), StreamMode::kText));
    // The bound only keeps a read that never ends from hanging the test; the rows need far fewer
    // steps.
    for (int step = 0; step < 40; ++step) {
      char got[80];
      char want[80];
      const bool want_ok = stream_read_line(&reference, want, static_cast<size_t>(row.capacity));
      const char* got_ok = service_read_line(got, row.capacity, f);
      ASSERT_EQ(got_ok != nullptr, want_ok) << row.what << " step " << step;
      if (want_ok) {
        EXPECT_STREQ(got, want) << row.what << " step " << step;
      }
      EXPECT_EQ(service_tell(f), stream_position(&reference)) << row.what;
      EXPECT_EQ(service_at_end(f) != 0, stream_at_end(&reference)) << row.what;
      // Leaving here, after the position and end checks, compares the state behind the failed read
      // as well.
      if (!want_ok) break;
    }
    stream_close(&reference);
    EXPECT_EQ(service_close_file(f), 0);
  }
}

TEST_F(FileServices, BinaryIndexReadsAsStored) {
  write_file(dir / "JOKES.IDX", index_of({4, 36}));
  // The name is asked for in lower case while the file on disk is in upper case, so the open also
  // has to match names whatever their case.
  HostFile f = service_open_file((dir / "jokes.idx").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(service_seek(f, 0, 2), 0);
  EXPECT_EQ(service_tell(f), 8);
  // From position 8, a move of -9 would land on -1.
  EXPECT_NE(service_seek(f, -9, 1), 0);  // before the start: refused, position kept
  EXPECT_EQ(service_tell(f), 8);
  EXPECT_NE(service_seek(f, 0, 3), 0);  // no such origin
  // Records are 4 bytes, so offset 4 is the second one. It holds 36, stored low byte first, which
  // makes its first byte 0x24.
  EXPECT_EQ(service_seek(f, 4, 0), 0);
  unsigned char record[4] = {};
  EXPECT_EQ(service_read_block(record, 4, 1, f), 1);
  EXPECT_EQ(record[0], 0x24);
  EXPECT_EQ(service_read_block(record, 4, 1, f), 0);
  EXPECT_NE(service_at_end(f), 0);
  char line[8];
  // The capacity is checked before anything is read, so these calls return null whatever the
  // position.
  EXPECT_EQ(service_read_line(line, 0, f), nullptr);   // no room even for the zero
  EXPECT_EQ(service_read_line(line, -1, f), nullptr);  // a negative capacity
}

TEST_F(FileServices, TellPastTwoGigabytesReportsMinusOne) {
  const std::string path = dir / "huge.aph";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // The size is 2^31 + 10, so that the position 2^31 reached below still lies inside the file.
  const bool sized = ftruncate(fd, (int64_t{1} << 31) + 10) == 0;  // sparse: no disk used
  close(fd);
  if (!sized) GTEST_SKIP() << "the file system takes no file this large";
  HostFile f = service_open_file(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(service_seek(f, INT32_MAX, 0), 0);
  EXPECT_EQ(service_tell(f), INT32_MAX);
  // One byte on from INT32_MAX is a valid position that no int32_t can hold: the seek succeeds and
  // only the tell reports -1.
  ASSERT_EQ(service_seek(f, 1, 1), 0);
  EXPECT_EQ(service_tell(f), -1);
}

TEST_F(FileServices, EveryFailureGivesTheNullHandle) {
  write_file(dir / "JOKES.APH", kWorkedExample);
  mkdir((dir / "folder.aph").c_str(), 0700);
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever and
  // hang the test.
  mkfifo((dir / "pipe.aph").c_str(), 0600);
  struct Row {
    std::string path;
    const char* mode;
    const char* what;
  } rows[] = {
      {dir / "missing.aph", "rt", "a missing file"},
      {dir / "folder.aph", "rt", "a directory"},
      {dir / "pipe.aph", "rb", "a FIFO, which would block the open"},
      {dir / "JOKES.APH", "r", "a mode without t or b"},
      {dir / "JOKES.APH", "wt", "a write mode"},
      {dir / "JOKES.APH", "r+b", "an update mode"},
      {dir / "JOKES.APH", "rtb", "a mode with extra letters"},
      {dir / "JOKES.APH", "", "an empty mode"},
      {dir / "JOKES.APH", nullptr, "no mode"},
  };
  // A mode has to equal "rt" or "rb" as a whole string; a correct beginning, as in "rtb", is not
  // enough.
  for (const Row& row : rows) {
    EXPECT_EQ(service_open_file(row.path.c_str(), row.mode), nullptr) << row.what;
  }
  EXPECT_EQ(read_file(dir / "JOKES.APH"), kWorkedExample);  // no mode wrote to the file
}

TEST_F(FileServices, PoolRunsOutAndRefills) {
  write_file(dir / "JOKES.APH", kWorkedExample);
  const std::string path = dir / "JOKES.APH";
  std::vector<HostFile> files;
  for (size_t i = 0; i < kHostFileCount; ++i) {
    files.push_back(service_open_file(path.c_str(), "rt"));
    ASSERT_NE(files.back(), nullptr) << i;
  }
  EXPECT_EQ(service_open_file(path.c_str(), "rt"), nullptr);
  // Record 3 is now the only free one, so the next open can take no other.
  EXPECT_EQ(service_close_file(files[3]), 0);
  HostFile again = service_open_file(path.c_str(), "rb");
  EXPECT_EQ(again, files[3]);  // the record given back serves the next open
  // The reopened record counts too, so all of the pool is open again. The second call finds
  // nothing left to close.
  EXPECT_EQ(close_all_host_files(), kHostFileCount);
  EXPECT_EQ(close_all_host_files(), 0u);
}

TEST_F(FileServices, RefusesHandlesNotOpenInThePool) {
  write_file(dir / "JOKES.APH", kWorkedExample);
  HostFile closed = service_open_file((dir / "JOKES.APH").c_str(), "rt");
  ASSERT_NE(closed, nullptr);
  ASSERT_EQ(service_close_file(closed), 0);
  int elsewhere = 0;
  // Handles are compared with the addresses of the pool's records and not followed, so even a
  // pointer to a plain int may be passed.
  const HostFile handles[] = {
      closed,                                   // closed already
      reinterpret_cast<HostFile>(&elsewhere),  // never from the pool
      nullptr,                                  // the null handle itself
  };
  for (HostFile f : handles) {
    char line[16] = "untouched";
    EXPECT_NE(service_close_file(f), 0);
    EXPECT_NE(service_seek(f, 0, 0), 0);
    EXPECT_EQ(service_tell(f), -1);
    EXPECT_EQ(service_read_line(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "untouched");
    EXPECT_EQ(service_read_block(line, 1, 4, f), 0);
    EXPECT_NE(service_at_end(f), 0);
  }
  // Still zero, so no service wrote through the foreign handle.
  EXPECT_EQ(elsewhere, 0);
}

}  // namespace

namespace {

class CookieDecision : public FileServices {
 protected:
  // Opens `bytes` as a cookie file and reads its line pieces, of at most 79 bytes, up to and
  // including the `lines`-th; returns whether the cookie being read is taken for UTF-8.
  bool after_lines(const std::string& bytes, int lines) {
    write_file(dir / "case.aph", bytes);
    HostFile f = service_open_file((dir / "case.aph").c_str(), "rt");
    EXPECT_NE(f, nullptr);
    char piece[80];
    for (int i = 0; i < lines; ++i) EXPECT_NE(service_read_line(piece, sizeof piece, f), nullptr);
    // Taken before the close, because closing the file turns the cookie text back to code page 437
    // and the answer would be lost.
    const bool utf8 = text_read_is_utf8();
    service_close_file(f);
    return utf8;
  }
};

TEST_F(CookieDecision, EachCookieIsDecidedOnItsOwnBytes) {
  const std::string two = "**\r\nCaf\xC3\xA9\r\n**\r\nCaf\x82\r\n";
  // A cookie past the look-ahead: UTF-8 at its start, code page 437 beyond the bound.
  const std::string long_line(100, 'x');
  // Whole lines of 102 bytes are added until there are 65,790. After the 7 bytes of the accented
  // line, the stray 0x82 stands 65,797 bytes into the cookie, beyond the 65,536 that are looked
  // at.
  std::string past;
  while (past.size() < kCookieLookAhead + 200) past += long_line + "\r\n";
  struct Row {
    std::string bytes;
    int lines;
    bool utf8;
    const char* what;
  } rows[] = {
      {two, 2, true, "the first cookie: up to its separator line, UTF-8"},
      {two, 4, false, "the second, after the separator line: code page 437"},
      {"**\nCaf\xC3\xA9\n**\r\r\nCaf\x82\n", 2, true, "a separator among CRs ends the cookie"},
      {"**\nCaf\xC3\xA9\n**x\nCaf\x82\n", 2, false, "a line **x ends nothing"},
      {"**\nCaf\xC3\xA9\n\x1A" "Caf\x82\n", 2, true, "0x1A ends the data"},
      {"**\r\nCaf\xC3\xA9\r\n" + past + "\x82\r\n", 2, true,
       "a longer cookie is decided on what was read"},
      {"**\r\nPlain\r\n", 2, false, "ASCII: code page 437"},
  };
  for (const Row& row : rows) EXPECT_EQ(after_lines(row.bytes, row.lines), row.utf8) << row.what;
}

TEST_F(CookieDecision, ASeekBeginsAnotherCookie) {
  write_file(dir / "two.aph", "**\r\nCaf\xC3\xA9\r\n**\r\nCaf\x82\r\n");
  HostFile f = service_open_file((dir / "two.aph").c_str(), "rt");
  ASSERT_NE(f, nullptr);
  char piece[80];
  // The cookies' texts start at 4 and 15: 4 bytes of separator, 7 of text, 4 of separator.
  ASSERT_EQ(service_seek(f, 4, 0), 0);
  ASSERT_NE(service_read_line(piece, sizeof piece, f), nullptr);
  EXPECT_TRUE(text_read_is_utf8());
  // The position was 11, before the second separator line. The seek jumps over that line, so the
  // seek alone has to end the first cookie's decision.
  ASSERT_EQ(service_seek(f, 15, 0), 0);
  ASSERT_NE(service_read_line(piece, sizeof piece, f), nullptr);
  EXPECT_STREQ(piece, "Caf\x82\n");
  EXPECT_FALSE(text_read_is_utf8());
  service_close_file(f);
  EXPECT_FALSE(text_read_is_utf8());  // nothing is being read
}

TEST_F(FileServices, AByteOrderMarkIsNoPartOfTheFirstLine) {
  write_file(dir / "mark.aph", "\xEF\xBB\xBF**\r\nA\r\n");
  HostFile f = service_open_file((dir / "mark.aph").c_str(), "rt");
  ASSERT_NE(f, nullptr);
  char line[80];
  ASSERT_EQ(service_read_line(line, sizeof line, f), line);
  EXPECT_STREQ(line, "**\n");
  // 3 bytes of mark and 4 of "**" with its CR LF: the position still counts the mark that the line
  // left out.
  EXPECT_EQ(service_tell(f), 7);
  // Nor after a seek back to the start.
  ASSERT_EQ(service_seek(f, 0, 0), 0);
  ASSERT_EQ(service_read_line(line, sizeof line, f), line);
  EXPECT_STREQ(line, "**\n");
  // A binary read gives the file as stored.
  HostFile raw = service_open_file((dir / "mark.aph").c_str(), "rb");
  // Both handles are open on the same file at once, each with its own mode and position; TearDown
  // closes them.
  ASSERT_NE(raw, nullptr);
  unsigned char first = 0;
  EXPECT_EQ(service_read_block(&first, 1, 1, raw), 1);
  EXPECT_EQ(first, 0xEF);
}

}  // namespace
