// Writes a benchmark corpus of made-up cookies, the same from the same seed:
//   make_corpus SEED BYTES COOKIE_FILE [FORTUNE_FILE]
//   make_corpus SEED BYTES --files COUNT DIR
//   make_corpus SEED BYTES --same COOKIE_FILE
//   make_corpus SEED BYTES --short COOKIE_FILE [FORTUNE_FILE]
//   make_corpus SEED BYTES --utf8 COOKIE_FILE
// The cookie file is CR LF text with "**" separator lines; the fortune twin holds the same
// cookies as LF text between "%" lines. Cookies have 1 to 20 lines; with --short they are
// shaped like those of fortune collections: most of 1 to 4 lines of prose width, about 150
// bytes at the median, so that a separator comes every few lines. With --files, DIR
// receives COUNT cookie files C00000.APH ... of about BYTES each. With --same, every cookie
// of the file is one and the same, so that whichever is picked, the same text is shown.
// With --utf8, the cookies are UTF-8 text, each holding letters and signs beyond ASCII, as
// today's editors write them.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kWords[] = {
    "the", "modem", "caller", "sysop", "board", "door", "message", "file", "upload",
    "download", "baud", "line", "night", "coffee", "disk", "echo", "mail", "node", "chat",
    "ratio", "menu", "prompt", "quiet", "bright", "slow", "fast", "of", "and", "to", "a",
    "is", "was", "every", "never", "always", "under", "over", "before", "after", "with",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Words of UTF-8 cookies: accented letters, dashes, quotes and signs code page 437 has or
// spells near.
const char* const kUtf8Words[] = {
    "café", "crème", "brûlée", "naïve", "façade", "résumé", "über", "Ölkanne", "señor",
    "—", "–", "“quoted”", "‘so’", "…", "½", "€5", "ß", "caller", "sysop", "board",
    "the", "modem", "night", "coffee", "and", "of", "a", "is", "never", "always",
};
constexpr size_t kUtf8WordCount = sizeof kUtf8Words / sizeof kUtf8Words[0];

struct Rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

// Line lengths: most under 80 characters, one in fifty over 200.
size_t line_length(Rng* rng) {
  uint32_t roll = rng->below(100);
  if (roll < 2) return 200 + rng->below(200);
  if (roll < 10) return 80 + rng->below(60);
  return 1 + rng->below(79);
}

// Lines of a short cookie: prose wrapped near 75 columns, the last line of a paragraph shorter.
size_t short_line_length(Rng* rng) {
  uint32_t roll = rng->below(100);
  if (roll < 70) return 58 + rng->below(18);
  return 5 + rng->below(50);
}

// Lines of a short cookie: 1 to 4 in most, up to 12 in a few.
uint32_t short_line_count(Rng* rng) {
  uint32_t roll = rng->below(100);
  if (roll < 14) return 1;
  if (roll < 52) return 2;
  if (roll < 75) return 3;
  if (roll < 88) return 4;
  return 5 + rng->below(8);
}

enum class Shape : uint8_t { kLong, kSame, kShort, kUtf8 };

std::string make_line(Rng* rng, Shape shape) {
  size_t want = shape == Shape::kShort ? short_line_length(rng) : line_length(rng);
  const bool utf8 = shape == Shape::kUtf8;
  const char* const* words = utf8 ? kUtf8Words : kWords;
  const auto word_count = static_cast<uint32_t>(utf8 ? kUtf8WordCount : kWordCount);
  std::string line;
  while (line.size() < want) {
    if (!line.empty()) line += ' ';
    line += words[rng->below(word_count)];
  }
  if (!utf8) line.resize(want);  // UTF-8 lines hold whole words, so that no character is cut
  if (line == "**" || line[0] == '%') line[0] = 'x';  // never a separator by accident
  return line;
}

struct Sinks {
  FILE* cookies;
  FILE* fortunes;
  Shape shape;
};

// Appends one cookie; returns the bytes added to the cookie file.
size_t write_cookie(Rng* rng, Sinks* out) {
  size_t written = 4;
  fputs("**\r\n", out->cookies);
  uint32_t lines = out->shape == Shape::kShort ? short_line_count(rng) : 1 + rng->below(20);
  for (uint32_t i = 0; i < lines; ++i) {
    std::string line = make_line(rng, out->shape);
    fputs(line.c_str(), out->cookies);
    fputs("\r\n", out->cookies);
    if (out->fortunes) {
      fputs(line.c_str(), out->fortunes);
      fputc('\n', out->fortunes);
    }
    written += line.size() + 2;
  }
  if (out->fortunes) fputs("%\n", out->fortunes);
  return written;
}

bool write_corpus(Rng* rng, uint64_t bytes, const char* cookie_path, const char* fortune_path,
                  Shape shape = Shape::kLong) {
  Sinks out{fopen(cookie_path, "wb"), fortune_path ? fopen(fortune_path, "wb") : nullptr, shape};
  if (!out.cookies || (fortune_path && !out.fortunes)) {
    perror(cookie_path);
    return false;
  }
  static char buffers[2][1 << 20];
  setvbuf(out.cookies, buffers[0], _IOFBF, sizeof buffers[0]);
  if (out.fortunes) setvbuf(out.fortunes, buffers[1], _IOFBF, sizeof buffers[1]);
  uint64_t written = 0;
  const Rng start = *rng;
  do {
    if (shape == Shape::kSame) *rng = start;
    written += write_cookie(rng, &out);
  } while (written < bytes);
  bool ok = fclose(out.cookies) == 0;
  if (out.fortunes) ok = fclose(out.fortunes) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: make_corpus SEED BYTES COOKIE_FILE [FORTUNE_FILE]\n"
                    "       make_corpus SEED BYTES --files COUNT DIR\n"
                    "       make_corpus SEED BYTES --same COOKIE_FILE\n"
                    "       make_corpus SEED BYTES --short COOKIE_FILE [FORTUNE_FILE]\n"
                    "       make_corpus SEED BYTES --utf8 COOKIE_FILE\n");
    return 2;
  }
  Rng rng{strtoull(argv[1], nullptr, 10)};
  uint64_t bytes = strtoull(argv[2], nullptr, 10);
  if (strcmp(argv[3], "--files") == 0 && argc == 6) {
    long count = strtol(argv[4], nullptr, 10);
    for (long i = 0; i < count; ++i) {
      char path[4096];
      snprintf(path, sizeof path, "%s/C%05ld.APH", argv[5], i);
      if (!write_corpus(&rng, bytes, path, nullptr)) return 1;
    }
    return 0;
  }
  if (strcmp(argv[3], "--same") == 0 && argc == 5) {
    return write_corpus(&rng, bytes, argv[4], nullptr, Shape::kSame) ? 0 : 1;
  }
  if (strcmp(argv[3], "--utf8") == 0 && argc == 5) {
    return write_corpus(&rng, bytes, argv[4], nullptr, Shape::kUtf8) ? 0 : 1;
  }
  if (strcmp(argv[3], "--short") == 0 && argc >= 5) {
    return write_corpus(&rng, bytes, argv[4], argc > 5 ? argv[5] : nullptr, Shape::kShort) ? 0 : 1;
  }
  return write_corpus(&rng, bytes, argv[3], argc > 4 ? argv[4] : nullptr) ? 0 : 1;
}
