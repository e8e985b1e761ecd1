// The cookie scanner over arbitrary bytes: every record it hands out must be the first line
// of a cookie, and the records must be those a line-by-line read of the file finds.
//
// Input: a flags byte (bits 0-1 a filler put before the file, so that separators fall
// across the edges of the scan's reads; bit 2 a filler of two reads instead of one; bit 3
// the file alone, so that a byte order mark at its start counts), the filler's shortfall
// from whole reads (a byte), the record after which a second scan's sink refuses (a byte),
// and then the file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "fuzz/fuzz_support.h"
#include "indexer/cookie_scan.h"
#include "indexer/cookie_scan_reference.h"

// The filler is cut to whole buffers of the stream, which are whole reads of the scan.
static_assert(kScanRead == kStreamBufferSize);

namespace {

struct Collected {
  std::vector<int64_t> offsets;
  size_t refuse_after;  // the sink refuses the record of this number (from 1); 0 never
};

bool collect(void* context, const int64_t* offsets, size_t count) {
  auto* collected = static_cast<Collected*>(context);
  for (size_t k = 0; k < count; ++k) {
    collected->offsets.push_back(offsets[k]);
    if (collected->offsets.size() == collected->refuse_after) return false;
  }
  return true;
}

std::string without_crs(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r') kept += c;
  }
  return kept;
}

// Checks each record against the file itself, without any stream: it lies inside the data,
// begins a line, and that line follows a whole line reading "**" once its CRs are dropped
// (the first line without a UTF-8 byte order mark before it).
void check_records(const std::string& bytes, const std::vector<int64_t>& offsets) {
  const size_t end_of_data = std::min(bytes.find(static_cast<char>(kEndOfData)), bytes.size());
  int64_t previous = -1;
  for (int64_t offset : offsets) {
    if (offset <= previous)
      fuzz_fail("record %lld does not follow %lld", static_cast<long long>(offset),
                static_cast<long long>(previous));
    previous = offset;
    const size_t at = static_cast<size_t>(offset);
    if (offset < 0 || at >= end_of_data) {
      fuzz_fail("record %lld lies outside the data (%zu bytes)", static_cast<long long>(offset),
                end_of_data);
    }
    if (at < 3 || bytes[at - 1] != '\n') fuzz_fail("record %zu does not begin a line", at);
    const size_t line_start = bytes.rfind('\n', at - 2);
    size_t from = line_start == std::string::npos ? 0 : line_start + 1;
    if (from == 0 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) from = 3;
    if (without_crs(bytes.substr(from, at - from)) != "**\n") {
      fuzz_fail("record %zu does not follow a separator line", at);
    }
    if (without_crs(bytes.substr(at, end_of_data - at)).empty()) {
      fuzz_fail("record %zu begins a line that delivers nothing", at);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in = fuzz_input(data, size);
  const uint8_t flags = take_u8(&in);
  const uint8_t shortfall = take_u8(&in);
  const size_t refuse_after = take_u8(&in);
  const std::string file = take_bytes(&in, size);
  const std::string bytes =
      flags & 8 ? file : buffer_filler(flags & 3, (flags >> 2 & 1) + 1u, shortfall) + file;

  static TextStream s;
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  Collected all{{}, 0};
  if (scan_cookies(&s, collect, &all) != ScanStatus::kDone) fuzz_fail("the scan did not finish");
  check_records(bytes, all.offsets);
  if (all.offsets != reference_cookie_offsets(bytes)) {
    fuzz_fail("the scan and the line-by-line read disagree");
  }
  // Every way of finding the separators gives the same records.
  for (ScanPath path : {ScanPath::kWords, ScanPath::kSse2, ScanPath::kAvx2}) {
    if (!scan_path_available(path)) continue;
    stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
    Collected by_path{{}, 0};
    if (scan_cookies_by(&s, collect, &by_path, path) != ScanStatus::kDone ||
        by_path.offsets != all.offsets) {
      fuzz_fail("the scan by path %d and the line-by-line read disagree", static_cast<int>(path));
    }
  }

  // A sink that refuses a record ends the scan there, with nothing handed out after it.
  const bool refused = refuse_after != 0 && refuse_after <= all.offsets.size();
  const size_t kept = refused ? refuse_after : all.offsets.size();
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  Collected some{{}, refuse_after};
  if (scan_cookies(&s, collect, &some) != (refused ? ScanStatus::kStopped : ScanStatus::kDone)) {
    fuzz_fail("a refused record did not stop the scan");
  }
  if (some.offsets != std::vector<int64_t>(all.offsets.begin(),
                                           all.offsets.begin() + static_cast<ptrdiff_t>(kept))) {
    fuzz_fail("the stopped scan handed out other records");
  }
  return 0;
}
