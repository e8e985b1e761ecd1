#include "formats/text_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The cookie file of the worked example: 48 bytes, five CR LF lines.
const std::string kJokes = "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n";

struct Read {
  bool ok;
  std::string text;
  int64_t position;  // after the read
  bool at_end;
};

// Reads lines with `capacity` until a read fails (that read included).
std::vector<Read> read_all(const std::string& bytes, size_t capacity) {
  static TextStream s;
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  std::vector<Read> reads;
  for (;;) {
    char buf[512] = "untouched";
    bool ok = stream_read_line(&s, buf, capacity);
    reads.push_back({ok, buf, stream_position(&s), stream_at_end(&s)});
    if (!ok || reads.size() > 100) break;
  }
  stream_close(&s);
  return reads;
}

TEST(TextStream, WorkedExampleLinesPositionsAndEnd) {
  std::vector<Read> expected = {
      {true, "**\n", 4, false},
      {true, "Rain today.\n", 17, false},
      {true, "Sun tomorrow.\n", 32, false},
      {true, "**\n", 36, false},
      {true, "Keep calm.\n", 48, false},  // a read that stops after a line feed leaves the indicator clear
      {false, "untouched", 48, true},     // only the next read meets the end, and stores nothing
  };
  std::vector<Read> got = read_all(kJokes, 90);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].ok, expected[i].ok) << i;
    EXPECT_EQ(got[i].text, expected[i].text) << i;
    EXPECT_EQ(got[i].position, expected[i].position) << i;
    EXPECT_EQ(got[i].at_end, expected[i].at_end) << i;
  }
}

TEST(TextStream, ReadingRules) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t capacity;
    std::vector<Read> reads;
  };
  std::string long_line(100, 'x');
  std::vector<Case> cases = {
      {"a last line without line end sets the indicator while it is delivered",
       "ab\r\ncd", 90, {{true, "ab\n", 4, false}, {true, "cd", 6, true}, {false, "untouched", 6, true}}},
      {"0x1A ends the data and every later read stops there again",
       "ab\r\nc\x1A" "d\r\n", 90,
       {{true, "ab\n", 4, false}, {true, "c", 5, true}, {false, "untouched", 5, true}}},
      {"0x1A after the last line is harmless", "ab\r\n\x1A", 90,
       {{true, "ab\n", 4, false}, {false, "untouched", 4, true}}},
      {"a long line comes in pieces of capacity - 1, its line feed with the last",
       long_line + "\r\n", 80,
       {{true, long_line.substr(0, 79), 79, false},
        {true, long_line.substr(79) + "\n", 102, false},
        {false, "untouched", 102, true}}},
      {"a piece that ends exactly before the CR LF", std::string(79, 'y') + "\r\n", 80,
       {{true, std::string(79, 'y'), 79, false}, {true, "\n", 81, false}, {false, "untouched", 81, true}}},
      {"line feeds alone: positions stay the exact raw offsets", "**\nab\n", 90,
       {{true, "**\n", 3, false}, {true, "ab\n", 6, false}, {false, "untouched", 6, true}}},
      {"every CR is dropped, also one without a line feed", "a\rb\r\r\n", 90,
       {{true, "ab\n", 6, false}, {false, "untouched", 6, true}}},
      {"capacity 1 stores an empty text and delivers nothing", "ab\r\n", 1,
       {{true, "", 0, false}, {true, "", 0, false}}},
      {"an empty file fails at once", "", 90, {{false, "untouched", 0, true}}},
  };
  for (const Case& c : cases) {
    std::vector<Read> got = read_all(c.bytes, c.capacity);
    if (c.capacity == 1) got.resize(2);  // capacity 1 never meets the end
    ASSERT_EQ(got.size(), c.reads.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ok, c.reads[i].ok) << c.what << " read " << i;
      EXPECT_EQ(got[i].text, c.reads[i].text) << c.what << " read " << i;
      EXPECT_EQ(got[i].position, c.reads[i].position) << c.what << " read " << i;
      EXPECT_EQ(got[i].at_end, c.reads[i].at_end) << c.what << " read " << i;
    }
  }
}

TEST(TextStream, SeekClearsTheEndAndTheEndOfData) {
  static TextStream s;
  std::string bytes = "ab\r\n\x1A" "cd\r\n";
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  char buf[90];
  ASSERT_TRUE(stream_read_line(&s, buf, sizeof buf));
  ASSERT_FALSE(stream_read_line(&s, buf, sizeof buf));
  EXPECT_TRUE(stream_at_end(&s));

  ASSERT_TRUE(stream_seek(&s, 0, 0));
  EXPECT_FALSE(stream_at_end(&s));
  ASSERT_TRUE(stream_read_line(&s, buf, sizeof buf));
  EXPECT_STREQ(buf, "ab\n");

  ASSERT_TRUE(stream_seek(&s, 5, 0));  // behind the end-of-data byte
  ASSERT_TRUE(stream_read_line(&s, buf, sizeof buf));
  EXPECT_STREQ(buf, "cd\n");

  ASSERT_TRUE(stream_seek(&s, 0, 2));
  EXPECT_EQ(stream_position(&s), 9);
  ASSERT_TRUE(stream_seek(&s, -5, 1));
  EXPECT_EQ(stream_position(&s), 4);
  EXPECT_FALSE(stream_seek(&s, -1, 0));
  EXPECT_EQ(stream_position(&s), 4);  // a refused seek leaves the position
  ASSERT_TRUE(stream_seek(&s, 1000, 0));
  EXPECT_FALSE(stream_read_line(&s, buf, sizeof buf));
  EXPECT_TRUE(stream_at_end(&s));
  stream_close(&s);
}

TEST(TextStream, BlockReads) {
  static TextStream s;
  const unsigned char index[] = {0x04, 0x00, 0x00, 0x00, 0x24, 0x0D, 0x0A, 0x1A, 0xFF};
  stream_open_memory(&s, index, sizeof index, StreamMode::kBinary);
  unsigned char got[8];
  ASSERT_TRUE(stream_seek(&s, 4, 0));
  EXPECT_EQ(stream_read_block(&s, got, 4, 1), 1u);
  EXPECT_EQ(0, memcmp(got, index + 4, 4));  // binary mode keeps CR and 0x1A
  EXPECT_EQ(stream_read_block(&s, got, 4, 1), 0u);  // one byte left: no whole item
  stream_close(&s);

  stream_open_memory(&s, index, sizeof index, StreamMode::kText);
  EXPECT_EQ(stream_read_block(&s, got, 1, 8), 6u);  // CR dropped, data ends at 0x1A
  EXPECT_EQ(0, memcmp(got, "\x04\0\0\0\x24\x0A", 6));
  stream_close(&s);
}

// A file larger than the buffer: lines that straddle a refill keep exact positions.
// The reads a stream makes: small after an open and after a seek, then growing to the
// buffer, each ending at a multiple of the buffer size at the latest.
TEST(TextStream, ReadsGrowFromASmallFirstRead) {
  const std::string bytes(3 * kStreamBufferSize, 'a');
  static TextStream s;
  // The size of each read, seen as the buffer is filled anew, byte by byte from the position.
  auto reads = [](size_t bytes_read) {
    std::vector<size_t> sizes;
    int64_t start = -1;
    char c;
    for (size_t k = 0; k < bytes_read && stream_read_block(&s, &c, 1, 1) == 1; ++k) {
      if (s.buffer_start != start) sizes.push_back(s.buffer_length);
      start = s.buffer_start;
    }
    return sizes;
  };
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  const std::vector<size_t> sizes = reads(bytes.size());
  ASSERT_GE(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], kStreamFirstRead);
  EXPECT_EQ(sizes[1], 2 * kStreamFirstRead);
  EXPECT_EQ(sizes.back(), kStreamBufferSize);
  size_t total = 0;
  for (size_t size : sizes) {
    EXPECT_LE(total % kStreamBufferSize + size, kStreamBufferSize) << "a read crosses an edge";
    total += size;
  }
  EXPECT_EQ(total, bytes.size());

  ASSERT_TRUE(stream_seek(&s, static_cast<int64_t>(kStreamBufferSize) - 100, 0));
  // Up to the buffer edge, then twice the first read.
  EXPECT_EQ(reads(101), (std::vector<size_t>{100, 2 * kStreamFirstRead}));
  ASSERT_TRUE(stream_seek(&s, 10, 0));
  EXPECT_EQ(reads(1), (std::vector<size_t>{kStreamFirstRead}));
}

// Raw reads at an offset leave the stream alone.
TEST(TextStream, ReadsAtAnOffset) {
  static TextStream s;
  stream_open_memory(&s, kJokes.data(), kJokes.size(), StreamMode::kText);
  char line[64];
  ASSERT_TRUE(stream_read_line(&s, line, sizeof line));  // "**"
  unsigned char raw[8];
  EXPECT_EQ(stream_read_at(&s, 44, raw, sizeof raw), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 4), "m.\r\n");
  EXPECT_EQ(stream_read_at(&s, 48, raw, sizeof raw), 0);
  EXPECT_EQ(stream_position(&s), 4);
  ASSERT_TRUE(stream_read_line(&s, line, sizeof line));
  EXPECT_STREQ(line, "Rain today.\n");
  EXPECT_EQ(stream_position(&s), 17);
}

// A view reads ahead of its stream without moving it: the bytes the stream holds from its
// buffer (here the file is changed after they were read, to tell the two apart), the rest
// from the file, and no further than its bound, counted in raw bytes.
TEST(TextStream, AViewReadsAheadOfItsStream) {
  std::string tmpl = testing::TempDir() + "vandrel-view-XXXXXX";
  char* path = tmpl.data();
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string tail = "\r\nlate line\r\n";
  std::string bytes = kJokes + std::string(kStreamFirstRead - kJokes.size() - 2, 'x') + tail;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  static TextStream s;
  ASSERT_TRUE(stream_open(&s, path, StreamMode::kText));
  char line[64];
  ASSERT_TRUE(stream_read_line(&s, line, sizeof line));  // "**": the stream holds 4 KiB
  ASSERT_EQ(s.buffer_length, kStreamFirstRead);
  ASSERT_EQ(pwrite(fd, "RAIN", 4, 4), 4);
  ASSERT_EQ(pwrite(fd, "LATE", 4, static_cast<off_t>(kStreamFirstRead)), 4);
  close(fd);

  static TextStream view;
  stream_open_view(&view, &s, 4, INT64_MAX, StreamMode::kText);
  ASSERT_TRUE(stream_read_line(&view, line, sizeof line));
  EXPECT_STREQ(line, "Rain today.\n");  // held by the stream: not read again
  std::string last;
  while (stream_read_line(&view, line, sizeof line)) last = line;
  EXPECT_EQ(last, "LATE line\n");  // beyond what the stream held: read from the file
  EXPECT_EQ(stream_position(&view), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(stream_close(&view));

  // The bound cuts the line "Sun tomorrow." CR LF before its CR, 12 raw bytes on.
  stream_open_view(&view, &s, 17, 12, StreamMode::kText);
  ASSERT_TRUE(stream_read_line(&view, line, sizeof line));
  EXPECT_STREQ(line, "Sun tomorrow");
  EXPECT_TRUE(stream_at_end(&view));
  EXPECT_FALSE(stream_read_line(&view, line, sizeof line));
  EXPECT_EQ(stream_position(&view), 29);
  EXPECT_TRUE(stream_close(&view));

  // The stream reads on where it was, its file still open.
  EXPECT_EQ(stream_position(&s), 4);
  ASSERT_TRUE(stream_read_line(&s, line, sizeof line));
  EXPECT_STREQ(line, "Rain today.\n");
  EXPECT_TRUE(stream_close(&s));
  unlink(path);

  // A view of a stream over memory reads that memory.
  stream_open_memory(&s, kJokes.data(), kJokes.size(), StreamMode::kText);
  stream_open_view(&view, &s, 36, 100, StreamMode::kText);
  ASSERT_TRUE(stream_read_line(&view, line, sizeof line));
  EXPECT_STREQ(line, "Keep calm.\n");
  EXPECT_FALSE(stream_read_line(&view, line, sizeof line));
  EXPECT_EQ(stream_position(&s), 0);
}

TEST(TextStream, FileLargerThanTheBuffer) {
  std::string tmpl = testing::TempDir() + "vandrel-stream-XXXXXX";
  char* path = tmpl.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string bytes;
  std::vector<int64_t> starts;
  for (int i = 0; bytes.size() < 3 * kStreamBufferSize; ++i) {
    starts.push_back(static_cast<int64_t>(bytes.size()));
    bytes += std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)) + "\r\n";
  }
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);

  static TextStream s;
  ASSERT_TRUE(stream_open(&s, path, StreamMode::kText));
  EXPECT_EQ(stream_size(&s), static_cast<int64_t>(bytes.size()));
  char buf[128];
  for (size_t i = 0; i < starts.size(); ++i) {
    ASSERT_EQ(stream_position(&s), starts[i]) << "line " << i;
    ASSERT_TRUE(stream_read_line(&s, buf, sizeof buf));
    ASSERT_EQ(strlen(buf), i % 97 + 1) << "line " << i;
  }
  EXPECT_FALSE(stream_read_line(&s, buf, sizeof buf));
  EXPECT_TRUE(stream_close(&s));
  unlink(path);

  EXPECT_FALSE(stream_open(&s, path, StreamMode::kText));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(stream_open(&s, "/", StreamMode::kText));
  EXPECT_EQ(errno, EISDIR);
  ASSERT_EQ(mkfifo(path, 0600), 0);  // refused at once, not waited on for a writer
  EXPECT_FALSE(stream_open(&s, path, StreamMode::kText));
  EXPECT_EQ(errno, EINVAL);
  unlink(path);
}

}  // namespace
