// The door against the scripted host over arbitrary cookie files, indexes, command lines,
// generator values and paging answers. Each run must end, within a bounded number of host
// calls, with every file closed, and write after its banner exactly the pieces of the drawn
// cookie as the text-mode reads deliver them, cut short only where a paging check said stop;
// a drawn record that follows no separator line shows nothing and sends the door to the
// "default" pair.
//
// Input, field by field: flags (bits 0-3 leave out the "default" cookie file, its index,
// the other cookie file, its index; bit 4 no host directory; bit 5 a host directory of the
// length in the next byte); that length; the other pair's name (a length byte modulo 10, then
// the bytes); the arguments (a count byte modulo 6, then per argument a kind byte and its
// bytes); the clock (4 bytes); the generator's values (a count byte modulo 65, 2 bytes each);
// the paging answers (a count byte modulo 17, 1 byte each); the two indexes (a mode byte
// each, then its bytes); the "default" cookie file (a 2-byte length, then the bytes); and
// the other cookie file (the rest).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "door/door.h"
#include "testing/cookie_index.h"
#include "testing/fake_host.h"
#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "fuzz/fuzz_support.h"
#include "indexer/cookie_scan.h"

namespace {

constexpr size_t kLargestFuzzedFile = 4096;  // keeps every run far below the call limit
constexpr size_t kLargestArguments = 6;
constexpr size_t kLargestRandomValues = 65;
constexpr size_t kLargestPagingAnswers = 17;
constexpr size_t kLargestRecords = 17;
constexpr size_t kManyRecords = 32769;
constexpr size_t kPieceLength = kLineCapacity - 1;

// How an index is made from the input (the low two bits of its mode byte): 0 its own bytes;
// 1 records of small offsets; 2 the records the scanner finds in its cookie file; 3 more
// than 32768 records (so that a draw joins two values) that repeat a few small offsets.
// Bits 2-3 of the mode add 1 to 3 stray bytes after the records.
struct IndexSpec {
  uint8_t mode;
  std::string bytes;
  std::vector<int32_t> offsets;
  size_t records;  // mode 3
};

IndexSpec take_index_spec(FuzzInput* in) {
  IndexSpec spec{take_u8(in), {}, {}, 0};
  switch (spec.mode & 3) {
    case 0:
      spec.bytes = take_bytes(in, take_u8(in) % 64);
      break;
    case 1:
      spec.offsets.resize(take_u8(in) % kLargestRecords);
      break;
    case 3:
      spec.records = kManyRecords + take_u16(in);
      spec.offsets.resize(take_u8(in) % kLargestRecords + 1);
      break;
  }
  for (int32_t& offset : spec.offsets) offset = static_cast<int32_t>(take_u16(in)) - 4;
  return spec;
}

// Where a record stands in its cookie file, from the raw bytes: directly after a separator
// line, on the line feed that ends one, or elsewhere (the index does not fit the file). A
// separator line is two stars among any number of CRs and a line feed, on a whole line: one
// that follows a line feed, or the first line of the file, which begins after a byte order
// mark. The door reads from 6 bytes before the record, and from twice as far back each time
// that start lies inside the separator line, up to the start of the file; a 0x1A between
// that start and the record ends its reads there, and the record is then elsewhere.
enum class Place { kElsewhere, kAfterSeparator, kOnSeparatorEnd };

Place record_place(const std::string& cookies, int32_t offset) {
  if (offset < 2) return Place::kElsewhere;
  const size_t first_line = has_byte_order_mark(cookies.data(), cookies.size()) ? 3 : 0;
  for (const size_t end : {static_cast<size_t>(offset), static_cast<size_t>(offset) + 1}) {
    if (end > cookies.size() || cookies[end - 1] != '\n') continue;
    size_t start = end - 1;
    while (start > first_line && cookies[start - 1] != '\n') --start;
    int stars = 0;
    bool others = false;
    for (size_t i = start; i + 1 < end; ++i) {
      stars += cookies[i] == '*';
      others = others || (cookies[i] != '*' && cookies[i] != '\r');
    }
    if (stars != 2 || others) continue;
    int64_t from = 0;
    for (int64_t window = 6;; window *= 2) {
      from = offset - window > 3 ? offset - window : 0;
      if (from < static_cast<int64_t>(start) || from == 0) break;
    }
    if (cookies.find(static_cast<char>(kEndOfData), static_cast<size_t>(from)) < end) {
      return Place::kElsewhere;
    }
    return end == static_cast<size_t>(offset) ? Place::kAfterSeparator : Place::kOnSeparatorEnd;
  }
  return Place::kElsewhere;
}

bool collect(void* context, const int64_t* offsets, size_t count) {
  auto* collected = static_cast<std::vector<int32_t>*>(context);
  for (size_t k = 0; k < count; ++k) collected->push_back(static_cast<int32_t>(offsets[k]));
  return true;
}

std::string make_index(const IndexSpec& spec, const std::string& cookies) {
  std::vector<int32_t> offsets = spec.offsets;
  if ((spec.mode & 3) == 0) return spec.bytes;
  if ((spec.mode & 3) == 2) {
    static TextStream s;
    stream_open_memory(&s, cookies.data(), cookies.size(), StreamMode::kText);
    scan_cookies(&s, collect, &offsets);
    // Every record the indexer writes is one the door shows.
    for (const int32_t offset : offsets) {
      if (record_place(cookies, offset) != Place::kAfterSeparator)
        fuzz_fail("the indexer's record %d follows no separator line the door sees", offset);
    }
  }
  const size_t records = (spec.mode & 3) == 3 ? spec.records : offsets.size();
  std::vector<int32_t> stored;
  for (size_t i = 0; i < records; ++i) stored.push_back(offsets[i % offsets.size()]);
  return index_of(stored) + std::string(spec.mode >> 2 & 3, '\xEE');
}

// Argument kinds: option letters, the other pair's name (alone or with more after it),
// "default", or any bytes.
std::string take_argument(FuzzInput* in, const std::string& other) {
  static const char kLetters[] = "qpfQPFx-";
  const uint8_t kind = take_u8(in);
  std::string arg;
  switch (kind % 5) {
    case 0:
      arg = "-";
      for (char c : take_bytes(in, take_u8(in) % 6)) arg += kLetters[static_cast<uint8_t>(c) % 8];
      break;
    case 1:
      arg = other;
      break;
    case 2:
      arg = kDefaultCookieName;
      break;
    case 3:
      arg = take_bytes(in, take_u8(in) % 12);
      break;
    default:
      arg = other + take_bytes(in, take_u8(in) % 4);
      break;
  }
  return arg.substr(0, arg.find('\0'));  // the door sees C strings
}

std::string pair_path(const std::string& dir, const std::string& name, const char* extension) {
  return dir + kCookieDirectory + name + extension;
}

bool stays_in_directory(const std::string& name) {
  return name.empty() || (name[0] != '.' && name.find_first_of("/\\:") == std::string::npos);
}

// The pieces the door writes of the cookie at `offset`: the text-mode reads from there
// (every CR dropped, the data ending at the next 0x1A), in pieces of at most 79 characters
// that end after a line feed, up to a piece that is a whole separator line, "**" with or
// without its line feed. A piece is written as a C string: a zero byte ends its text. Only
// a piece of the full length without a line feed leaves its line unfinished, whatever
// zero bytes it holds. *open_line tells whether the data ends the cookie inside a line (its
// last text that is not empty has no line feed): the door then ends the line itself.
std::vector<std::string> expected_pieces(const std::string& cookies, int32_t offset,
                                         bool* open_line) {
  std::vector<std::string> pieces;
  *open_line = false;
  if (offset < 0 || static_cast<size_t>(offset) >= cookies.size()) return pieces;
  std::string data;
  for (size_t i = static_cast<size_t>(offset); i < cookies.size(); ++i) {
    if (static_cast<unsigned char>(cookies[i]) == kEndOfData) break;
    if (cookies[i] != '\r') data += cookies[i];
  }
  bool at_line_start = true;
  for (size_t at = 0; at < data.size();) {
    size_t length = std::min(kPieceLength, data.size() - at);
    const size_t line_feed = data.find('\n', at);
    if (line_feed != std::string::npos && line_feed - at < length) length = line_feed - at + 1;
    const std::string piece = data.substr(at, length);
    at += length;
    const std::string text = piece.substr(0, piece.find('\0'));
    if (at_line_start && (text == "**\n" || text == "**")) return pieces;
    pieces.push_back(text);
    at_line_start = piece.back() == '\n' || piece.size() < kPieceLength;
  }
  for (size_t i = pieces.size(); i-- > 0;) {
    if (pieces[i].empty()) continue;
    *open_line = pieces[i].back() != '\n';
    break;
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in = fuzz_input(data, size);
  fake_on_broken_rule([](const char* message) { fuzz_fail("%s", message); });

  const uint8_t flags = take_u8(&in);
  const uint8_t dir_length = take_u8(&in);
  std::string dir = "C:\\BBS\\";
  if (flags & 0x20) dir = "C:\\" + std::string(dir_length % 96, 'D') + "\\";
  const bool has_dir = (flags & 0x10) == 0;
  fake_reset(dir);
  fake.no_base_dir = !has_dir;

  std::string other = take_bytes(&in, take_u8(&in) % 10);
  other = other.substr(0, other.find('\0'));
  std::vector<std::string> args(take_u8(&in) % kLargestArguments);
  for (std::string& arg : args) arg = take_argument(&in, other);
  fake.time = static_cast<int32_t>(take_u32(&in));
  fake.random_values.resize(take_u8(&in) % kLargestRandomValues);
  for (int16_t& value : fake.random_values) value = static_cast<int16_t>(take_u16(&in));
  fake.paging_answers.resize(take_u8(&in) % kLargestPagingAnswers);
  for (uint8_t& answer : fake.paging_answers) answer = take_u8(&in);
  const IndexSpec default_spec = take_index_spec(&in);
  const IndexSpec other_spec = take_index_spec(&in);
  const std::string default_cookies = take_bytes(&in, take_u16(&in) % (kLargestFuzzedFile + 1));
  const std::string other_cookies = take_bytes(&in, kLargestFuzzedFile);

  // The other pair comes second: a name that reads "default" replaces the default pair.
  const std::string names[] = {kDefaultCookieName, other};
  const std::string cookie_files[] = {default_cookies, other_cookies};
  const IndexSpec* specs[] = {&default_spec, &other_spec};
  for (int pair = 0; pair < 2; ++pair) {
    if ((flags >> (2 * pair) & 1) == 0) {
      fake.files[pair_path(dir, names[pair], kCookieExtension)] = cookie_files[pair];
    }
    if ((flags >> (2 * pair + 1) & 1) == 0) {
      fake.files[pair_path(dir, names[pair], kIndexExtension)] =
          make_index(*specs[pair], cookie_files[pair]);
    }
  }

  const int16_t result = run_door(args);

  // The command line: option letters anywhere, the last name wins, 8 characters of it.
  bool quiet = false, pause = false, exit_early = false;
  std::string name = kDefaultCookieName;
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] != '-') {
      name = arg.substr(0, kLongestName);
      continue;
    }
    quiet = quiet || arg.find_first_of("qQ", 1) != std::string::npos;
    pause = pause || arg.find_first_of("pP", 1) != std::string::npos;
    exit_early = exit_early || arg.find_first_of("fF", 1) != std::string::npos;
  }

  if (result != (exit_early ? -1 : 0)) fuzz_fail("door_kit_entry gave %d", result);
  if (fake.open_handles != 0) fuzz_fail("the door left %d files open", fake.open_handles);
  if (fake.pause_calls != (pause ? 1 : 0)) fuzz_fail("the door paused %d times", fake.pause_calls);

  // The pairs tried: the one named, then "default" when the first could not be shown. A
  // pair is drawn from when its files open, its name stays in the directory and its index
  // holds a whole record; it is shown when the drawn record follows a separator line.
  auto can_draw = [&](const std::string& n) {
    const auto index = fake.files.find(pair_path(dir, n, kIndexExtension));
    return stays_in_directory(n) &&
           fake.files.count(pair_path(dir, n, kCookieExtension)) != 0 &&
           index != fake.files.end() && index->second.size() >= kRecordSize;
  };
  const bool dir_fits = has_dir && dir.size() <= kLongestBaseDir;
  std::string shown;
  bool shows = false;
  int32_t offset = 0;
  size_t record_reads = 0;
  for (const std::string& tried : {name, std::string(kDefaultCookieName)}) {
    if (!dir_fits || shows) break;
    if (!can_draw(tried)) continue;
    // The record drawn: one whole record of the tried index.
    const std::string& index = fake.files[pair_path(dir, tried, kIndexExtension)];
    if (record_reads == fake.block_reads.size())
      fuzz_fail("no record read of \"%s\"", tried.c_str());
    const BlockRead& read = fake.block_reads[record_reads++];
    if (read.path != pair_path(dir, tried, kIndexExtension))
      fuzz_fail("a record read from %s", read.path.c_str());
    if (read.position % kRecordSize != 0 || read.position + kRecordSize > index.size() ||
        read.items != 1) {
      fuzz_fail("record read at %lld of an index of %zu bytes",
                static_cast<long long>(read.position), index.size());
    }
    offset =
        decode_cookie_offset(reinterpret_cast<const unsigned char*>(index.data() + read.position));
    if (record_place(fake.files[pair_path(dir, tried, kCookieExtension)], offset) !=
        Place::kElsewhere) {
      shown = tried;
      shows = true;
    }
  }
  if (record_reads != fake.block_reads.size())
    fuzz_fail("%zu record reads, expected %zu", fake.block_reads.size(), record_reads);
  if (fake.paging_begins != (shows ? 1 : 0)) fuzz_fail("%d paging starts", fake.paging_begins);

  std::string expected = quiet ? "\n" : kBanner;
  if (shows) {
    bool open_line = false;
    const std::vector<std::string> pieces =
        expected_pieces(fake.files[pair_path(dir, shown, kCookieExtension)], offset, &open_line);
    // One paging check follows each piece written; a stop ends the cookie there.
    size_t written = pieces.size();
    if (fake.paging_stop != 0) {
      if (fake.paging_stop > pieces.size())
        fuzz_fail("paging check %zu of %zu pieces", fake.paging_stop, pieces.size());
      written = fake.paging_stop;
    }
    if (fake.paging_checks != written)
      fuzz_fail("%zu paging checks for %zu pieces", fake.paging_checks, written);
    for (size_t i = 0; i < written; ++i) expected += pieces[i];
    // The door's own line feed after a last line without one comes only when no stop came
    // before it, and no paging check follows it.
    if (open_line && fake.paging_stop == 0) expected += '\n';
  } else if (fake.paging_checks != 0) {
    fuzz_fail("%zu paging checks without a cookie", fake.paging_checks);
  }
  if (fake.output != expected) {
    fuzz_fail("the door wrote %zu bytes, expected %zu (pair \"%s\")", fake.output.size(),
              expected.size(), shown.c_str());
  }
  return 0;
}
