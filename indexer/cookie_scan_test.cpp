#include "indexer/cookie_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool collect(void* context, int64_t offset) {
  static_cast<std::vector<int64_t>*>(context)->push_back(offset);
  return true;
}

// The plain rule, line by line through the text-mode reads: the position before the read
// of each line that follows a whole separator line.
std::vector<int64_t> reference(const std::string& bytes) {
  static TextStream s;
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  std::vector<int64_t> offsets;
  char line[90];
  bool at_line_start = true, pending = false;
  for (;;) {
    int64_t start = stream_position(&s);
    size_t n = 0;
    if (!stream_read_line(&s, line, sizeof line, &n)) break;
    if (at_line_start && n == 3 && memcmp(line, "**\n", 3) == 0) {
      pending = true;
    } else if (pending) {
      offsets.push_back(start);
      pending = false;
    }
    at_line_start = line[n - 1] == '\n';
    if (stream_at_end(&s)) break;
  }
  return offsets;
}

std::vector<int64_t> scanned(const std::string& bytes) {
  static TextStream s;
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  std::vector<int64_t> offsets;
  EXPECT_EQ(scan_cookies(&s, collect, &offsets), ScanStatus::kDone);
  return offsets;
}

TEST(ScanCookies, AgreesWithTheLineByLineRule) {
  const char* cases[] = {
      "", "**", "**\r\n", "**\r\nA", "**\r\n\r", "**\r\n\r\r\n", "\r\r**\r\n\rA\r\n",
      "x**\r\nA\r\n", "**\r\n**\r\nA\r\n", "***\r\nA\r\n**\r\r\nB", "*\r*\r\nC\r\n",
      "**\nA\n**\n", "**\r\nA\x1A**\r\nB\r\n", "\x1A**\r\nA\r\n", "**\r\n\x1A", "**\r\n**",
  };
  for (const char* c : cases) {
    EXPECT_EQ(scanned(c), reference(c)) << "case: " << testing::PrintToString(std::string(c));
  }
}

// Random text over the bytes that matter, long enough to cross many buffer refills, so that
// separators, CR runs and stars fall across the edges of the runs the scan is handed.
TEST(ScanCookies, AgreesOnRandomTextAcrossBufferEdges) {
  std::mt19937 rng(12345);
  const char alphabet[] = {'*', '*', '*', '\r', '\n', '\n', 'a', ' '};
  for (int round = 0; round < 20; ++round) {
    std::string bytes(3 * kStreamBufferSize + rng() % 1000, 'a');
    for (char& c : bytes) c = alphabet[rng() % sizeof alphabet];
    if (round % 4 == 0) bytes[bytes.size() / 2] = '\x1A';
    ASSERT_EQ(scanned(bytes), reference(bytes)) << "round " << round;
  }
}

bool stop_at_first(void*, int64_t) { return false; }

TEST(ScanCookies, StopsWhenTheSinkRefuses) {
  static TextStream s;
  std::string bytes = "**\r\nA\r\n**\r\nB\r\n";
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  EXPECT_EQ(scan_cookies(&s, stop_at_first, nullptr), ScanStatus::kStopped);
}

}  // namespace
