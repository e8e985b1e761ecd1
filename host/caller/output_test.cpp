#include "host/caller/output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "host/caller/hangup.h"

namespace {

// Closes the writing end of pipe `p`, then returns all that was written into it and closes
// the reading end.
std::string read_back(const int p[2]) {
  close(p[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(p[0]);
  return got;
}

// Runs `text` through an output over a pipe and returns what came out of the pipe.
// `rows` gets the rows of an 80-column screen that it took.
std::string translate(const std::string& text, Charset charset, bool crlf, uint32_t* rows,
                      bool no_ansi = false) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  static Output out;
  output_init(&out, p[1], charset, crlf);
  out.no_ansi = no_ansi;
  output_text(&out, text.data(), text.size());
  output_flush(&out);
  *rows = out.rows.rows;
  return read_back(p);
}

TEST(Output, TranslatesForTheCaller) {
  struct Row {
    std::string text;
    Charset charset;
    bool crlf;
    std::string want;
    uint32_t rows;
    const char* what;
  } rows[] = {
      {"v0.2\xE1\n", Charset::kUtf8, false, "v0.2\xC3\x9F\n", 1, "0xE1 becomes sharp s"},
      {"v0.2\xE1\n", Charset::kCp437, false, "v0.2\xE1\n", 1, "cp437 writes bytes as they are"},
      {"\xC9\xCD\xBB", Charset::kUtf8, false, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97",
       0, "box corners take three bytes each"},
      {"\x1b[1;33mhi\x1b[0m", Charset::kUtf8, false, "\x1b[1;33mhi\x1b[0m", 0,
       "ESC and colour sequences pass"},
      {"\a\t\x1A\x7F", Charset::kUtf8, false, "\a\t\x1A\x7F", 0, "control bytes pass"},
      {"caf\x82 \xE1 \xC9\xCD\xBB\xB3\xB0\xDB \xAB \x9E \xFB\n", Charset::kAscii, false,
       "cafe ss +-+|## 1/2 Pts ?\n", 1, "ascii: letters, box, shades, fraction, symbol"},
      {"a\nb\n\n", Charset::kUtf8, true, "a\r\nb\r\n\r\n", 3, "--crlf sends CR LF"},
      {"a\r\nb", Charset::kCp437, false, "a\r\nb", 1, "a CR given stays single"},
      {std::string(10000, 'x') + "\n", Charset::kCp437, false, std::string(10000, 'x') + "\n",
       125, "more than a buffer, on 125 rows"},
  };
  for (const Row& row : rows) {
    uint32_t taken = 0;
    EXPECT_EQ(translate(row.text, row.charset, row.crlf, &taken), row.want) << row.what;
    EXPECT_EQ(taken, row.rows) << row.what;
  }
}

TEST(Output, TelnetDoublesTheByteFFAndEndsLinesInCrLf) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  static Output out;
  output_init(&out, p[1], Charset::kCp437, false);
  output_use_telnet(&out);
  const std::string text = "a\xFF\n\rb\xE1\n";
  output_text(&out, text.data(), text.size());
  output_raw(&out, "\xFF\xFD\x1F", 3);  // a command goes as it is
  ASSERT_TRUE(output_flush(&out));
  EXPECT_EQ(read_back(p), std::string("a\xFF\xFF\r\n\r\0b\xE1\r\n\xFF\xFD\x1F", 14));
  EXPECT_EQ(out.rows.rows, 2u);
}

// A caller whose client stopped reading: a blocking socket whose buffers are full.
TEST(Output, StalledBlockingDescriptorFails) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  static Output out;
  output_init(&out, pair[0], Charset::kCp437, false);
  out.stall_ms = 300;
  const std::string block(kOutputBufferSize, 'x');
  bool ok = true;
  for (int i = 0; i < 4096 && ok; ++i) {  // far more than a socket's buffers hold
    output_text(&out, block.data(), block.size());
    ok = output_flush(&out);
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(out.failed);
  close(pair[0]);
  close(pair[1]);
}

TEST(Output, NoAnsiCallersGetPlainText) {
  struct Row {
    std::string text;
    Charset charset;
    std::string want;
    const char* what;
  } rows[] = {
      {"\x1B[1;33mhi\x1B[0m there\n", Charset::kAscii, "hi there\n", "colour sequences go"},
      {"\x1B[2J\x1B[10;1Htop", Charset::kAscii, "top", "cursor sequences go"},
      {"a\x1B" "7b\x1B" "8c", Charset::kAscii, "abc", "ESC and one byte goes"},
      {"a\x1B[1\n;2mb", Charset::kAscii, "a\nb", "a line feed inside a sequence stays"},
      {"\a\x01\x1A\x7F\x0C|\r\n\t\b|", Charset::kAscii, "|\r\n\t\b|",
       "only CR, LF, tab and backspace of the controls"},
      {"\x1B[0mCaf\x82\n", Charset::kUtf8, "Caf\xC3\xA9\n", "UTF-8 letters stay"},
      {"\x1B[0m\xC9\xCD\n", Charset::kCp437, "\xC9\xCD\n", "code page 437 bytes stay"},
      {"%d %s\n", Charset::kAscii, "%d %s\n", "percent signs are text"},
  };
  for (const Row& row : rows) {
    uint32_t lines = 0;
    EXPECT_EQ(translate(row.text, row.charset, false, &lines, true), row.want) << row.what;
  }
  // A sequence cut between two pieces of the door's text still goes as a whole.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  static Output out;
  output_init(&out, p[1], Charset::kAscii, false);
  out.no_ansi = true;
  output_text(&out, "ab\x1B[1;", 6);
  output_text(&out, "31mcd\n", 6);
  output_flush(&out);
  EXPECT_EQ(read_back(p), "abcd\n");
}

// UTF-8 text holds control characters of its own, the C1 controls U+0080 to U+009F, of which
// U+009B is the 8-bit CSI: a caller without ANSI gets none of them, in either form.
TEST(Output, NoAnsiCallersGetNoC1ControlOfUtf8Text) {
  struct Row {
    std::string text;
    Charset charset;
    std::string want;
    const char* what;
  } rows[] = {
      {"a\xC2\x9B" "2Jb\n", Charset::kUtf8, "a2Jb\n", "the 8-bit CSI goes"},
      {"\xC2\x80\xC2\x85\xC2\x9F|\xC2\xA0|", Charset::kUtf8, "|\xC2\xA0|",
       "the first, NEL and the last go; the no-break space stays"},
      {"a\xC2\x9B" "2Jb\n", Charset::kCp437, "a2Jb\n", "nor in code page 437"},
      {"a\xC2\x9B" "2Jb\n", Charset::kAscii, "a2Jb\n", "nor in ASCII"},
  };
  for (const Row& row : rows) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    static Output out;
    output_init(&out, p[1], row.charset, false);
    out.no_ansi = true;
    output_text_within(&out, row.text.data(), row.text.size(), kNoPageLimit, TextCharset::kUtf8);
    output_flush(&out);
    EXPECT_EQ(read_back(p), row.want) << row.what;
  }
}

// The caller's time bounds the output: a flush past it writes nothing more and says so.
TEST(Output, NoWriteGoesOnPastTheCallersTime) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  static Output out;
  output_init(&out, p[1], Charset::kCp437, false);
  out.ends_ms = monotonic_ms() - 1;
  output_text(&out, "late\n", 5);
  EXPECT_FALSE(output_flush(&out));
  EXPECT_TRUE(out.time_up);
  output_text(&out, "later\n", 6);  // dropped: the output has failed
  output_flush(&out);
  EXPECT_EQ(read_back(p), "");
}

TEST(Output, StopsAtTheEndOfAPage) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  static Output out;
  output_init(&out, p[1], Charset::kAscii, false);
  const std::string text = "one\ntwo\nthree\n";
  EXPECT_EQ(output_text_within(&out, text.data(), text.size(), 2), 8u);  // up to "three"
  EXPECT_EQ(out.rows.rows, 2u);
  // In ascii a byte may take three columns: it waits whole for the next page.
  output_init(&out, p[1], Charset::kAscii, false);
  const std::string half = std::string(78, 'x') + "\xAB";
  EXPECT_EQ(output_text_within(&out, half.data(), half.size(), 1), 78u);
  close(p[0]);
  close(p[1]);
}

// Plain text (printable ASCII and line feeds) is taken in runs: as far as each of its
// characters would be taken alone (rows_take on its form), whatever the page, the width, the
// line ends and where the cursor stood, a run longer than the buffer too.
TEST(Output, PlainTextIsTakenAsEachOfItsCharactersWouldBe) {
  std::string long_text;
  for (int i = 0; i < 10000; ++i) long_text += i % 97 == 96 ? '\n' : static_cast<char>('a' + i % 26);
  struct Row {
    std::string text;
    uint16_t columns;
    uint32_t page_rows;
    bool crlf;
    bool telnet;
    uint16_t start_column;
    uint32_t start_rows;
  } rows[] = {
      {"one\ntwo\nthree\n", 80, 2, false, false, 0, 0},
      {long_text, 80, kNoPageLimit, false, false, 0, 0},
      {long_text, 80, 50, true, false, 0, 0},
      {long_text, 33, 200, false, true, 7, 3},
      {std::string(10, 'a') + "\n" + std::string(10, 'b') + "\nc", 10, 2, false, false, 0, 0},
      {std::string(10, 'a') + "\n" + std::string(10, 'b') + "\nc", 10, 1, false, false, 0, 0},
      {std::string(10, 'a') + std::string(10, 'b') + "c", 10, 2, true, false, 0, 0},
      {"abcdefgh\nij", 8, 2, false, false, 5, 0},
      {"abcdefgh\nij", 8, 2, false, false, 8, 1},
      {"\n\n\n", 8, 2, false, true, 0, 0},
      {std::string(25, 'x'), 10, 3, false, false, 0, 0},
      {std::string(30, 'x') + "\ny", 10, 3, false, false, 0, 0},
      {std::string(30, 'x') + "\ny", 10, 4, false, false, 0, 0},
      {"abc\ndefg\nh", 1, 6, false, false, 1, 0},
      {std::string(17, 'x') + "\n", 8, kNoPageLimit, false, false, 8, 5},
  };
  for (const Row& row : rows) {
    const std::string what = std::to_string(row.text.size()) + " bytes, " +
                             std::to_string(row.columns) + " wide, page " +
                             std::to_string(row.page_rows);
    RowCounter expected_rows;
    rows_init(&expected_rows, row.columns, false);
    expected_rows.column = row.start_column;
    expected_rows.rows = row.start_rows;
    std::string expected;
    size_t expected_taken = 0;
    for (const char c : row.text) {
      const std::string form = c == '\n' && (row.crlf || row.telnet) ? "\r\n" : std::string(1, c);
      if (!rows_take(&expected_rows, form.data(), form.size(), row.page_rows)) break;
      expected += form;
      ++expected_taken;
    }
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    static Output out;
    output_init(&out, p[1], Charset::kCp437, row.crlf);
    if (row.telnet) output_use_telnet(&out);
    rows_set_columns(&out.rows, row.columns);
    out.rows.column = row.start_column;
    out.rows.rows = row.start_rows;
    const size_t taken =
        output_text_within(&out, row.text.data(), row.text.size(), row.page_rows);
    output_flush(&out);
    EXPECT_EQ(taken, expected_taken) << what;
    EXPECT_EQ(out.rows.rows, expected_rows.rows) << what;
    EXPECT_EQ(out.rows.column, expected_rows.column) << what;
    EXPECT_EQ(read_back(p), expected) << what;
  }
}

// Which bytes go as plain text is decided eight at a time: every byte, at every place of a
// word, comes out and is counted as it is written alone, for callers with and without ANSI.
TEST(Output, EachByteComesOutAsItDoesAlone) {
  struct Result {
    std::string bytes;
    uint32_t rows;
    uint16_t column;
  };
  const auto write = [](const std::string& text, bool no_ansi, bool alone) {
    int p[2];
    if (pipe(p) != 0) return Result{"pipe failed", 0, 0};
    static Output out;
    output_init(&out, p[1], Charset::kCp437, true);
    out.no_ansi = no_ansi;
    rows_set_columns(&out.rows, 10);
    if (alone) {
      for (const char c : text) output_text(&out, &c, 1);
    } else {
      output_text(&out, text.data(), text.size());
    }
    output_flush(&out);
    return Result{read_back(p), out.rows.rows, out.rows.column};
  };
  for (const bool no_ansi : {false, true}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (size_t at = 0; at < 17; ++at) {
        std::string text = "0123456789abcdefghijklmnopqrstuv";
        text[at] = static_cast<char>(byte);
        const Result whole = write(text, no_ansi, false);
        const Result alone = write(text, no_ansi, true);
        const std::string what =
            std::to_string(byte) + " at " + std::to_string(at) + (no_ansi ? ", no ANSI" : "");
        EXPECT_EQ(whole.bytes, alone.bytes) << what;
        EXPECT_EQ(whole.rows, alone.rows) << what;
        EXPECT_EQ(whole.column, alone.column) << what;
      }
    }
  }
}

TEST(Output, HungUpCallerFailsQuietly) {
  signal(SIGPIPE, SIG_IGN);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  static Output out;
  output_init(&out, p[1], Charset::kCp437, false);
  output_text(&out, "hello\n", 6);
  EXPECT_FALSE(output_flush(&out));
  EXPECT_TRUE(out.failed);
  output_text(&out, "more\n", 5);  // dropped, no second attempt
  EXPECT_EQ(out.length, 0u);
  EXPECT_FALSE(output_flush(&out));
  close(p[1]);
}

}  // namespace

namespace {

// The rows a count gives are those a write takes, whatever the translation makes of the text:
// spellings of several characters, bytes left out for a caller without ANSI, wide characters.
TEST(Output, CountsTheRowsAWriteWouldTake) {
  struct Row {
    std::string text;
    Charset charset;
    TextCharset text_charset;
    bool no_ansi;
    uint16_t columns;
    const char* what;
    bool telnet = false;  // CR LF line ends, 0xFF doubled
  } rows[] = {
      {"\xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6\n", Charset::kAscii, TextCharset::kUtf8, false, 8,
       "an ellipsis spelt ... three times wraps an ASCII screen of 8"},
      {"\xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6\n", Charset::kUtf8, TextCharset::kUtf8, false, 8,
       "and takes three columns on a UTF-8 one"},
      {"\x1B[1;31m" + std::string(10, 'x') + "\n", Charset::kCp437, TextCharset::kCp437, true,
       10, "an escape sequence left out"},
      {"\xE5\xAF\xBF\xE5\xAF\xBF\xE5\xAF\xBF\n", Charset::kUtf8, TextCharset::kUtf8, false, 5,
       "wide characters"},
      {"caf\x82 \xC9\xCD\xBB\n", Charset::kAscii, TextCharset::kCp437, false, 6,
       "code page 437 for an ASCII caller"},
      // Printable ASCII and line feeds are counted at once: the same rows as written.
      {std::string(25, 'x') + "\n" + std::string(10, 'y') + "\n\n" + std::string(11, 'z'),
       Charset::kCp437, TextCharset::kCp437, false, 10,
       "plain lines wrap, one of exactly the width takes one row"},
      {std::string(7, 'x') + "\n" + std::string(9, 'y') + "\n", Charset::kUtf8,
       TextCharset::kUtf8, false, 8, "plain lines through CR LF and telnet", true},
      {"cafe\xCC\x81\n", Charset::kCp437, TextCharset::kUtf8, false, 4,
       "a letter and the combining mark after it, plain text before them"},
      {"plain \x1B[1;31mred\x1B[0m plain\n", Charset::kCp437, TextCharset::kCp437, true, 6,
       "plain text about an escape sequence left out"},
      {"plain \x1B[1;31mred\x1B[0m plain\n", Charset::kUtf8, TextCharset::kCp437, false, 6,
       "plain text about an escape sequence written"},
      {"a\tb\tc\x08d\re\n", Charset::kCp437, TextCharset::kCp437, false, 9,
       "tabs, a backspace, a carriage return among plain text"},
      {"abc\n" + std::string(12, 'd') + "\x1B[1", Charset::kCp437, TextCharset::kCp437, false,
       5, "plain text after an escape sequence the text before left open"},
  };
  for (const Row& row : rows) {
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    static Output out;
    output_init(&out, null, row.charset, row.telnet);
    if (row.telnet) output_use_telnet(&out);
    out.no_ansi = row.no_ansi;
    rows_set_columns(&out.rows, row.columns);
    // From the top of the screen, and again where the first write left the cursor (within a
    // row, within an escape sequence).
    for (int pass = 0; pass < 2; ++pass) {
      RowCounter counted = out.rows;
      const size_t held = out.length;
      output_count_rows(&out, &counted, row.text.data(), row.text.size(), row.text_charset);
      EXPECT_EQ(out.length, held) << row.what << ": the count wrote";
      output_text_within(&out, row.text.data(), row.text.size(), kNoPageLimit,
                         row.text_charset);
      EXPECT_EQ(counted.rows, out.rows.rows) << row.what << ", pass " << pass;
      EXPECT_EQ(counted.column, out.rows.column) << row.what << ", pass " << pass;
      EXPECT_EQ(counted.escape, out.rows.escape) << row.what << ", pass " << pass;
      EXPECT_GT(counted.rows, 0u) << row.what;
    }
    output_flush(&out);
    close(null);
  }
}

}  // namespace
