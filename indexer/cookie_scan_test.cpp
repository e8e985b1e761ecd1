#include "indexer/cookie_scan.h"
#include "indexer/cookie_scan_reference.h"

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
    EXPECT_EQ(scanned(c), reference_cookie_offsets(c))
        << "case: " << testing::PrintToString(std::string(c));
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
    ASSERT_EQ(scanned(bytes), reference_cookie_offsets(bytes)) << "round " << round;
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
