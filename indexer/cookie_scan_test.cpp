#include "indexer/cookie_scan.h"
#include "indexer/cookie_scan_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool collect(void* context, const int64_t* offsets, size_t count) {
  auto* collected = static_cast<std::vector<int64_t>*>(context);
  collected->insert(collected->end(), offsets, offsets + count);
  return true;
}

// Every way of scanning that this machine has, each checked against the line-by-line rule.
std::vector<ScanPath> available_paths() {
  std::vector<ScanPath> paths;
  for (ScanPath path : {ScanPath::kWords, ScanPath::kSse2, ScanPath::kAvx2}) {
    if (scan_path_available(path)) paths.push_back(path);
  }
  return paths;
}

// The records that `scan` finds in `bytes`, a scan that must run to the end.
template <typename Scan>
std::vector<int64_t> scanned_with(const std::string& bytes, Scan scan) {
  static TextStream s;
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  std::vector<int64_t> offsets;
  EXPECT_EQ(scan(&s, &offsets), ScanStatus::kDone);
  return offsets;
}

std::vector<int64_t> scanned(const std::string& bytes, ScanPath path) {
  return scanned_with(bytes, [path](TextStream* s, std::vector<int64_t>* offsets) {
    return scan_cookies_by(s, collect, offsets, path);
  });
}

std::vector<int64_t> scanned(const std::string& bytes) {
  return scanned_with(bytes, [](TextStream* s, std::vector<int64_t>* offsets) {
    return scan_cookies(s, collect, offsets);
  });
}

TEST(ScanCookies, PortablePathIsAlwaysThere) {
  EXPECT_TRUE(scan_path_available(ScanPath::kWords));
#if defined(__x86_64__)
  EXPECT_TRUE(scan_path_available(ScanPath::kSse2));
#endif
}

TEST(ScanCookies, AgreesWithTheLineByLineRule) {
  const char* cases[] = {
      "", "**", "**\r\n", "**\r\nA", "**\r\n\r", "**\r\n\r\r\n", "\r\r**\r\n\rA\r\n",
      "x**\r\nA\r\n", "**\r\n**\r\nA\r\n", "***\r\nA\r\n**\r\r\nB", "*\r*\r\nC\r\n",
      "**\nA\n**\n", "**\r\nA\x1A**\r\nB\r\n", "\x1A**\r\nA\r\n", "**\r\n\x1A", "**\r\n**",
      "\xEF\xBB\xBF**\r\nA\r\n", "\xEF\xBB\xBF\r**\r\n\rA", "\xEF\xBB\xBF**", "\xEF\xBB\xBF",
      "\xEF\xBB**\r\nA\r\n", "A\r\n\xEF\xBB\xBF**\r\nB\r\n", "\xEF\xBB\xBF\x1A**\r\nA\r\n",
  };
  for (const char* c : cases) {
    EXPECT_EQ(scanned(c), reference_cookie_offsets(c))
        << "case: " << testing::PrintToString(std::string(c));
    for (ScanPath path : available_paths()) {
      EXPECT_EQ(scanned(c, path), reference_cookie_offsets(c))
          << "path " << static_cast<int>(path) << ", case: "
          << testing::PrintToString(std::string(c));
    }
  }
}

// A UTF-8 byte order mark at the very start of a file is no part of its first line, which
// may then be the first separator; the offsets stay those of the raw bytes. Anywhere else,
// or cut short, the bytes are text like any other.
TEST(ScanCookies, ByteOrderMarkBeforeTheFirstLine) {
  struct Case {
    const char* bytes;
    std::vector<int64_t> offsets;
  } cases[] = {
      {"\xEF\xBB\xBF**\r\nA\r\n**\r\nB\r\n", {7, 14}},  // the first cookie is indexed
      {"\xEF\xBB\xBF**\nA\n", {6}},                      // in LF text too
      {"\xEF\xBB\xBF\r**\r\nA", {8}},                   // CRs around the stars, as anywhere
      {"\xEF\xBB\xBFHi\r\n**\r\nA\r\n", {11}},          // text first: as without the mark
      {"\xEF\xBB\xBF**\r\n", {}},                        // a separator alone gives nothing
      {"A\r\n\xEF\xBB\xBF**\r\nB\r\n", {}},              // past the start it is text
      {"\xEF\xBB**\r\nA\r\n", {}},                      // two of its bytes are no mark
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes;
    EXPECT_EQ(reference_cookie_offsets(bytes), c.offsets) << testing::PrintToString(bytes);
    for (ScanPath path : available_paths()) {
      EXPECT_EQ(scanned(bytes, path), c.offsets)
          << "path " << static_cast<int>(path) << ", case: " << testing::PrintToString(bytes);
    }
  }
}

// Separator lines of every form at every distance from the start, so that each star, CR and
// line feed of them falls on every place in the blocks the paths compare at once, on the
// edges of the 4 KiB chunks whose stars are gathered first, on the edges of the scan's
// reads, and on the last bytes of the data that no whole block covers.
TEST(ScanCookies, AgreesWhereverTheSeparatorsFall) {
  const std::string lines =
      "\r\n**\r\nA\r\n**\r\n**\r\nB\r\n\r**\r\nC\r\n*\r*\r\nD\r\n***\r\nE\r\n** \r\nF\r\n"
      "x**\r\nG\r\n**\nH\n**\r\n\r\n**";
  for (size_t shift = 0; shift < 420; ++shift) {
    const size_t lead = shift < 140   ? shift
                        : shift < 280 ? 4096 - 280 + shift
                                      : kScanRead - 420 + shift;
    const std::string bytes = std::string(lead, 'a') + lines + std::string(shift % 3 * 3000, 'b');
    const std::vector<int64_t> expected = reference_cookie_offsets(bytes);
    for (ScanPath path : available_paths()) {
      ASSERT_EQ(scanned(bytes, path), expected)
          << "path " << static_cast<int>(path) << ", shift " << shift;
    }
  }
}

// `size` random bytes of those that matter to the scan: stars, CRs, line feeds and others.
std::string random_text(std::mt19937* rng, size_t size) {
  const char alphabet[] = {'*', '*', '*', '\r', '\n', '\n', 'a', ' '};
  std::string bytes(size, 'a');
  for (char& c : bytes) c = alphabet[(*rng)() % sizeof alphabet];
  return bytes;
}

// Random text over the bytes that matter, long enough to cross many buffer refills, so that
// separators, CR runs and stars fall across the edges of the runs the scan is handed.
TEST(ScanCookies, AgreesOnRandomTextAcrossBufferEdges) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    std::string bytes = random_text(&rng, 3 * kScanRead + rng() % 1000);
    // The end of the data in the middle of a read, and just after the edge of one.
    if (round % 4 == 0) bytes[bytes.size() / 2] = '\x1A';
    if (round % 4 == 1) bytes[kScanRead + static_cast<size_t>(round)] = '\x1A';
    const std::vector<int64_t> expected = reference_cookie_offsets(bytes);
    for (ScanPath path : available_paths()) {
      ASSERT_EQ(scanned(bytes, path), expected)
          << "path " << static_cast<int>(path) << ", round " << round;
    }
  }
}

bool stop_at_first(void*, const int64_t*, size_t) { return false; }

TEST(ScanCookies, StopsWhenTheSinkRefuses) {
  static TextStream s;
  std::string bytes = "**\r\nA\r\n**\r\nB\r\n";
  for (ScanPath path : available_paths()) {
    stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
    EXPECT_EQ(scan_cookies_by(&s, stop_at_first, nullptr, path), ScanStatus::kStopped);
  }
}

struct Refusing {
  std::vector<int64_t> offsets;
  size_t calls;
  size_t refuse_at_call;  // the call (from 1) that refuses
};

bool refuse_at_call(void* context, const int64_t* offsets, size_t count) {
  auto* refusing = static_cast<Refusing*>(context);
  refusing->offsets.insert(refusing->offsets.end(), offsets, offsets + count);
  return ++refusing->calls != refusing->refuse_at_call;
}

// Far more cookies than the scan hands over at once: every record arrives once, in order,
// and a refusal after several handovers stops the scan with no record after it.
TEST(ScanCookies, HandsOverManyRecordsInOrder) {
  static TextStream s;
  std::string bytes;
  for (int k = 0; k < 5000; ++k) bytes += k % 7 == 0 ? "**\r\n**\r\nAB\r\n" : "**\r\nA\r\n";
  const std::vector<int64_t> expected = reference_cookie_offsets(bytes);
  for (ScanPath path : available_paths()) {
    EXPECT_EQ(scanned(bytes, path), expected) << "path " << static_cast<int>(path);
    stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
    Refusing refusing{{}, 0, 3};
    EXPECT_EQ(scan_cookies_by(&s, refuse_at_call, &refusing, path), ScanStatus::kStopped);
    EXPECT_EQ(refusing.calls, 3u);
    ASSERT_LT(refusing.offsets.size(), expected.size());
    EXPECT_EQ(refusing.offsets,
              std::vector<int64_t>(expected.begin(),
                                   expected.begin() + static_cast<ptrdiff_t>(refusing.offsets.size())));
  }
}

}  // namespace
