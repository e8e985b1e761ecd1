// The telnet input of a handed-over connection against a plain model that reads the whole
// input at once, and the output forms read back through the input.
//
// Input: the bytes a client sends. The model takes commands as whole sequences: IAC IAC is
// the data byte 0xFF, IAC WILL/WONT/DO/DONT takes one option byte, IAC SB runs to IAC SE
// (IAC IAC inside is data; IAC and any other byte ends it and starts a command), IAC and any
// other byte is a command of two; a LF or NUL after a data CR is part of the Enter. The
// window size is that of the last NAWS report of exactly four bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/caller/telnet.h"

namespace {

constexpr unsigned char kIac = 0xFF, kSe = 240, kSb = 250, kWill = 251, kDont = 254;

struct Expected {
  std::string keys;
  bool reported = false;
  uint16_t columns = 0;
  uint16_t rows = 0;
};

Expected model(const uint8_t* data, size_t size) {
  Expected e;
  bool after_cr = false;
  size_t i = 0;
  while (i < size) {
    const unsigned char b = data[i];
    if (b != kIac) {
      ++i;
      if (after_cr && (b == '\n' || b == '\0')) {
        after_cr = false;
        continue;
      }
      after_cr = b == '\r';
      e.keys += static_cast<char>(b);
      continue;
    }
    if (i + 1 >= size) break;
    const unsigned char c = data[i + 1];
    if (c == kIac) {
      e.keys += static_cast<char>(kIac);
      after_cr = false;
      i += 2;
    } else if (c >= kWill && c <= kDont) {
      i += 3;
    } else if (c == kSb) {
      if (i + 2 >= size) break;
      const unsigned char option = data[i + 2];
      std::string sub;
      size_t j = i + 3;
      bool ended = false;
      while (j < size) {
        if (data[j] != kIac) {
          sub += static_cast<char>(data[j++]);
          continue;
        }
        if (j + 1 >= size) {
          j = size;
          break;
        }
        if (data[j + 1] == kIac) {
          sub += static_cast<char>(kIac);
          j += 2;
        } else if (data[j + 1] == kSe) {
          j += 2;
          ended = true;
          break;
        } else {
          break;  // the IAC at j starts a command
        }
      }
      if (ended && option == 31 && sub.size() == 4) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(sub[k]); };
        e.columns = static_cast<uint16_t>(byte(0) << 8 | byte(1));
        e.rows = static_cast<uint16_t>(byte(2) << 8 | byte(3));
        e.reported = true;
      }
      i = j;
    } else {
      i += 2;
    }
  }
  return e;
}

std::string decode(Telnet* telnet, const std::string& bytes) {
  std::string keys;
  for (const char c : bytes) {
    const int key = telnet_input(telnet, static_cast<unsigned char>(c));
    if (key >= 0) keys += static_cast<char>(key);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Telnet telnet;
  telnet_init(&telnet);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string keys = decode(&telnet, input);
  const Expected e = model(data, size);
  if (keys != e.keys) fuzz_fail("%zu keys, expected %zu", keys.size(), e.keys.size());
  if (telnet.size_reported != e.reported || telnet.columns != e.columns ||
      telnet.rows != e.rows) {
    fuzz_fail("window %ux%u (reported %d), expected %ux%u (%d)", telnet.columns, telnet.rows,
              telnet.size_reported, e.columns, e.rows, e.reported);
  }

  // Output read back by a client: each byte as it was, a line feed as the Enter CR.
  std::string sent;
  std::string want;
  for (const char c : input) {
    size_t length = 0;
    const char* form = telnet_output_form(static_cast<unsigned char>(c), &length);
    sent += form != nullptr ? std::string(form, length) : std::string(1, c);
    want += c == '\n' ? '\r' : c;
  }
  Telnet reader;
  telnet_init(&reader);
  if (decode(&reader, sent) != want) fuzz_fail("output forms do not read back");
  return 0;
}
