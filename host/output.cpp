#include "host/output.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "formats/charset.h"
#include "host/cp437_ascii.h"

namespace {

// How long a caller's connection may refuse more output before the caller counts as gone.
constexpr int kWriteStallMilliseconds = 200 * 1000;

// Waits until a descriptor left non-blocking by whoever started the host takes bytes again.
bool wait_writable(int fd) {
  pollfd p = {fd, POLLOUT, 0};
  for (;;) {
    const int n = poll(&p, 1, kWriteStallMilliseconds);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & POLLOUT) != 0;
  }
}

void put(Output* out, const char* bytes, size_t length) {
  if (out->length + length > sizeof out->buffer) output_flush(out);
  if (out->failed) return;
  memcpy(out->buffer + out->length, bytes, length);
  out->length += length;
}

}  // namespace

void output_init(Output* out, int fd, Charset charset, bool crlf) {
  out->fd = fd;
  out->charset = charset;
  out->crlf = crlf;
  out->failed = false;
  out->line_feeds = 0;
  out->length = 0;
}

void output_text(Output* out, const char* text, size_t length) {
  for (size_t i = 0; i < length && !out->failed; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++out->line_feeds;
      put(out, out->crlf ? "\r\n" : "\n", out->crlf ? 2 : 1);
    } else if (c >= 0x80 && out->charset != Charset::kCp437) {
      size_t form_length = 0;
      const char* form = out->charset == Charset::kUtf8 ? cp437_to_utf8(c, &form_length)
                                                        : cp437_to_ascii(c, &form_length);
      put(out, form, form_length);
    } else {
      put(out, &text[i], 1);
    }
  }
}

bool output_flush(Output* out) {
  if (out->failed) {
    out->length = 0;
    return false;
  }
  size_t done = 0;
  while (done < out->length) {
    const ssize_t n = write(out->fd, out->buffer + done, out->length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(out->fd)) continue;
    if (n <= 0) {
      out->failed = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  out->length = 0;
  return !out->failed;
}
