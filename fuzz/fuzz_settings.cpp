// The settings file's reader (doorhost.conf) on any bytes, against the same text with every
// line end made CR LF, which must read alike: a CR at a line's end never counts.
//
// Input: the settings file, whole. The reader must not read or write past the text and the
// one byte after it, every name it takes must point into the text and end there, and a
// refusal names the file and a line the text holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/board/config.h"

namespace {

constexpr char kName[] = "doorhost.conf";

struct Reading {
  bool ok;
  HostOptions options;
  std::string message;
};

// Reads `text` from a buffer of its exact size and one byte more, as the host's storage has.
Reading read(const std::string& text, std::vector<char>* buffer) {
  buffer->assign(text.begin(), text.end());
  buffer->push_back('\x7f');
  Reading r;
  options_init(&r.options);
  char message[512] = "";
  r.ok = parse_settings(buffer->data(), text.size(), kName, &r.options, message,
                        sizeof message);
  r.message = message;
  return r;
}

// A name taken must lie within the buffer and end at a zero there.
void check_within(const char* name, const char* value, const std::vector<char>& buffer) {
  if (value == nullptr) return;
  const char* begin = buffer.data();
  const char* end = begin + buffer.size();
  if (value < begin || value >= end) fuzz_fail("%s points outside the text", name);
  if (memchr(value, '\0', static_cast<size_t>(end - value)) == nullptr) {
    fuzz_fail("%s does not end within the text", name);
  }
}

std::string text_of(const char* value) { return value != nullptr ? value : "(none)"; }

std::string groups_of(const HostOptions& o) {
  std::string text;
  for (uint16_t i = 0; i < o.groups.count; ++i) text += std::string(o.groups.text[i]) + ';';
  return text;
}

// Every option the reader sets, as text, so that two readings can be compared.
std::string describe(const HostOptions& o) {
  return text_of(o.base_dir) + '|' + std::to_string(o.lines) + '|' +
         std::to_string(o.columns) + '|' + std::to_string(o.timeout) + '|' +
         std::to_string(o.charset_given) + std::to_string(static_cast<int>(o.charset)) + '|' +
         std::to_string(static_cast<int>(o.cookie_charset)) + '|' + text_of(o.dropfile) + '|' +
         std::to_string(o.crlf) + '|' + std::to_string(o.clock_given) +
         std::to_string(o.clock) + '|' + text_of(o.log) + '|' + std::to_string(o.socket_fd) +
         '|' + std::to_string(o.verbose) + std::to_string(o.daily) + std::to_string(o.raw) +
         '|' + std::to_string(o.deck) + std::to_string(o.fit) + '|' + text_of(o.state_dir) +
         '|' + groups_of(o) + '|' + text_of(o.rated) + '|' + std::to_string(o.rated_level_given) +
         std::to_string(o.rated_level) + '|' + text_of(o.caller);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestSettingsFile) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<char> buffer;
  const Reading r = read(text, &buffer);
  if (r.ok) {
    check_within("base-dir", r.options.base_dir, buffer);
    check_within("dropfile", r.options.dropfile, buffer);
    check_within("log", r.options.log, buffer);
    check_within("state-dir", r.options.state_dir, buffer);
    check_within("rated", r.options.rated, buffer);
    check_within("caller", r.options.caller, buffer);
    for (uint16_t i = 0; i < r.options.groups.count; ++i) {
      check_within("group", r.options.groups.text[i], buffer);
    }
  } else {
    const std::string head = std::string(kName) + ':';
    if (r.message.compare(0, head.size(), head) != 0) {
      fuzz_fail("a refusal that does not name the file: %s", r.message.c_str());
    }
    const long line = strtol(r.message.c_str() + head.size(), nullptr, 10);
    long lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    if (line < 1 || line > lines) {
      fuzz_fail("line %ld of %ld lines: %s", line, lines, r.message.c_str());
    }
  }

  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  if (crlf.size() > kLargestSettingsFile) return 0;
  std::vector<char> crlf_buffer;
  const Reading again = read(crlf, &crlf_buffer);
  if (again.ok != r.ok || again.message != r.message) {
    fuzz_fail("CR LF reads otherwise: '%s' against '%s'", again.message.c_str(),
              r.message.c_str());
  }
  if (r.ok && describe(again.options) != describe(r.options)) {
    fuzz_fail("CR LF sets otherwise: %s against %s", describe(again.options).c_str(),
              describe(r.options).c_str());
  }
  return 0;
}
