// The text-mode stream against a plain model of its reading rules, one byte at a time.
//
// Input: a flags byte (bit 0 binary mode; bits 1-2 a filler put before the file, so that its
// bytes fall across the stream's buffer edges; bit 3 a filler of two buffers instead of
// one), the filler's shortfall from whole buffers (a byte), the number of operations (a
// byte, modulo 48), the operations, and then the file. An operation is a byte whose low two
// bits choose a line read, a block read, a seek, or a seek by nothing from the position
// (which keeps the bytes held and clears the indicators), with its arguments in the same
// byte and the bytes after it.
#include <cstring>
#include <string>

#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kLargestCapacity = 200;
constexpr size_t kLargestItem = 8;
constexpr size_t kLargestCount = 31;
constexpr size_t kDestinationSize = 256;  // holds every line or block the operations ask for
constexpr unsigned char kUntouched = 0xA5;
constexpr size_t kLargestOperations = 48;

// The plain rules: the raw offset of the next byte to examine and the two indicators.
struct Model {
  const unsigned char* data;
  int64_t size;
  bool text;
  int64_t position;
  bool at_end;
  bool data_ended;
};

// Examines bytes from the position to the next delivered character and returns it, or -1
// when the data ended first; a CR is dropped and 0x1A ends the data, in text mode only.
int next_character(Model* m) {
  for (;;) {
    if (m->position >= m->size) {
      m->at_end = true;
      return -1;
    }
    const unsigned char c = m->data[m->position];
    if (m->text && c == kEndOfData) {
      m->data_ended = true;
      m->at_end = true;
      return -1;
    }
    ++m->position;
    if (m->text && c == '\r') continue;
    return c;
  }
}

// Every read starts with the end-of-file indicator clear, and meets the end at once once
// the end-of-data byte was seen.
size_t model_deliver(Model* m, unsigned char* dst, size_t want, bool stop_at_newline) {
  m->at_end = false;
  if (m->data_ended) {
    m->at_end = true;
    return 0;
  }
  size_t got = 0;
  while (got < want) {
    const int c = next_character(m);
    if (c < 0) break;
    dst[got++] = static_cast<unsigned char>(c);
    if (stop_at_newline && c == '\n') break;
  }
  return got;
}

bool model_read_line(Model* m, unsigned char* buf, size_t capacity, size_t* delivered) {
  unsigned char line[kDestinationSize];
  const size_t got = model_deliver(m, line, capacity - 1, true);
  // Capacity 1 has room for the zero alone: it stores an empty text and examines nothing.
  if (got == 0 && capacity > 1) return false;
  memcpy(buf, line, got);
  buf[got] = '\0';
  *delivered = got;
  return true;
}

bool model_seek(Model* m, int64_t offset, int origin) {
  int64_t base = 0;
  if (origin == 1) {
    base = m->position;
  } else if (origin == 2) {
    base = m->size;
  } else if (origin != 0) {
    return false;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return false;
  m->position = target;
  m->at_end = false;
  m->data_ended = false;
  return true;
}

void check_state(const TextStream* s, const Model* m, size_t step) {
  if (stream_position(s) != m->position) {
    fuzz_fail("operation %zu: position %lld, expected %lld", step,
              static_cast<long long>(stream_position(s)), static_cast<long long>(m->position));
  }
  if (stream_at_end(s) != m->at_end) {
    fuzz_fail("operation %zu: end-of-file indicator %d, expected %d", step, stream_at_end(s),
              m->at_end);
  }
  if (stream_failed(s)) fuzz_fail("operation %zu: error indicator set over memory", step);
}

// A seek offset: small, small around the filler's end, or near the limits of the type.
int64_t seek_offset(uint8_t op, FuzzInput* in, int64_t filler_length) {
  const int64_t small = static_cast<int16_t>(take_u16(in));
  switch (op >> 4 & 3) {
    case 1:
      return filler_length + small;
    case 2:
      return small < 0 ? INT64_MIN - small : INT64_MAX - small;
    default:
      return small;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in = fuzz_input(data, size);
  const uint8_t flags = take_u8(&in);
  const uint8_t shortfall = take_u8(&in);
  const size_t operations = take_u8(&in) % kLargestOperations;
  const size_t ops_start = in.next;
  // The operations are taken twice: once to find where the file begins, once to run them.
  for (size_t i = 0; i < operations; ++i) {
    const uint8_t op = take_u8(&in);
    if ((op & 3) == 0 || (op & 3) == 1) take_u8(&in);
    if ((op & 3) == 2) take_u16(&in);
  }
  std::string file = buffer_filler(flags >> 1 & 3, (flags >> 3 & 1) + 1u, shortfall);
  const int64_t filler_length = static_cast<int64_t>(file.size());
  file += take_bytes(&in, size);
  in.next = ops_start;

  const bool text = (flags & 1) == 0;
  static TextStream s;
  stream_open_memory(&s, file.data(), file.size(), text ? StreamMode::kText : StreamMode::kBinary);
  Model m{reinterpret_cast<const unsigned char*>(file.data()),
          static_cast<int64_t>(file.size()),
          text,
          0,
          false,
          false};
  check_state(&s, &m, 0);

  for (size_t step = 1; step <= operations; ++step) {
    const uint8_t op = take_u8(&in);
    unsigned char got[kDestinationSize];
    unsigned char expected[kDestinationSize];
    memset(got, kUntouched, sizeof got);
    memset(expected, kUntouched, sizeof expected);
    switch (op & 3) {
      case 0: {
        const size_t capacity = 1 + take_u8(&in) % kLargestCapacity;
        size_t delivered = 0, expected_delivered = 0;
        const bool ok = stream_read_line(&s, reinterpret_cast<char*>(got), capacity, &delivered);
        const bool expected_ok = model_read_line(&m, expected, capacity, &expected_delivered);
        if (ok != expected_ok) fuzz_fail("operation %zu: line read returned %d", step, ok);
        if (ok && delivered != expected_delivered) {
          fuzz_fail("operation %zu: line of %zu characters, expected %zu", step, delivered,
                    expected_delivered);
        }
        if (memcmp(got, expected, sizeof got) != 0) {
          fuzz_fail("operation %zu: line read stored other bytes", step);
        }
        break;
      }
      case 1: {
        const size_t item = 1 + (op >> 2 & (kLargestItem - 1));
        const size_t count = take_u8(&in) % (kLargestCount + 1);
        const size_t items = stream_read_block(&s, got, item, count);
        size_t expected_items = 0;
        // A read of nothing examines nothing and leaves the indicators as they were.
        if (count > 0) expected_items = model_deliver(&m, expected, item * count, false) / item;
        if (items != expected_items) {
          fuzz_fail("operation %zu: block read of %zu x %zu gave %zu items, expected %zu", step,
                    count, item, items, expected_items);
        }
        if (memcmp(got, expected, sizeof got) != 0) {
          fuzz_fail("operation %zu: block read stored other bytes", step);
        }
        break;
      }
      case 2: {
        const int origin = op >> 2 & 3;
        const int64_t offset = seek_offset(op, &in, filler_length);
        const bool ok = stream_seek(&s, offset, origin);
        if (ok != model_seek(&m, offset, origin)) {
          fuzz_fail("operation %zu: seek to %lld from origin %d returned %d", step,
                    static_cast<long long>(offset), origin, ok);
        }
        break;
      }
      default: {
        if (stream_seek(&s, 0, 1) != model_seek(&m, 0, 1)) {
          fuzz_fail("operation %zu: a seek by nothing returned otherwise", step);
        }
        break;
      }
    }
    check_state(&s, &m, step);
  }
  stream_close(&s);
  return 0;
}
