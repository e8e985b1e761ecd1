#include "dos/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/charset.h"

namespace {

// The console writing into memory; text() is everything written so far.
class ConsoleTest : public ::testing::Test {
 protected:
  void open(bool utf8) {
    close_stream();
    stream_ = open_memstream(&data_, &size_);
    ASSERT_NE(stream_, nullptr);
    console_open(stream_, utf8);
  }

  std::string text() {
    fflush(stream_);
    return std::string(data_, size_);
  }

  void TearDown() override { close_stream(); }

  void close_stream() {
    console_open(stdout, false);
    if (stream_ != nullptr) fclose(stream_);
    free(data_);
    stream_ = nullptr;
    data_ = nullptr;
    size_ = 0;
  }

  FILE* stream_ = nullptr;
  char* data_ = nullptr;
  size_t size_ = 0;
};

TEST_F(ConsoleTest, FormatTextIsCodePage437) {
  open(true);
  console_printf("v.01\xE1 \xC4\xC4!");
  EXPECT_EQ(text(), "v.01\xC3\x9F \xE2\x94\x80\xE2\x94\x80!");  // sharp s, box drawing

  open(false);
  console_printf("v.01\xE1 \xC4\xC4!");
  EXPECT_EQ(text(), "v.01\xE1 \xC4\xC4!");
}

// What a conversion produces is outside text: shown as it is but for control bytes and
// broken UTF-8, escaped in the console's either form.
TEST_F(ConsoleTest, ConvertedTextIsShownSafely) {
  for (bool utf8 : {true, false}) {
    open(utf8);
    // A file name in whatever bytes the file system holds, inside translated text.
    console_printf("\xE1 %s \xE1|%c", "caf\xE1.aph", 0xE1);
    EXPECT_EQ(text(), utf8 ? "\xC3\x9F caf\\xe1.aph \xC3\x9F|\\xe1"
                           : "\xE1 caf\\xe1.aph \xE1|\\xe1")
        << "utf8 " << utf8;
  }
  open(true);
  console_printf("\nProcessing %s \n %ld Cookies were indexed",
                 "A\033]0;OWNED\a\033[2J\nFake line: 999 Cookies were indexed\xC2\x9B" "B.APH", 2L);
  EXPECT_EQ(text(), "\nProcessing A\\x1b]0;OWNED\\x07\\x1b[2J\\x0aFake line: 999 Cookies were "
                    "indexed\\xc2\\x9bB.APH \n 2 Cookies were indexed");
}

// Numbers as printf writes them, in every length the indexer's messages use.
TEST_F(ConsoleTest, NumbersAsPrintfWritesThem) {
  open(true);
  console_printf("%d %u %ld %lu %lld %llu %zu", -1, 2U, -3L, 4UL, -5LL, 6ULL, size_t{7});
  EXPECT_EQ(text(), "-1 2 -3 4 -5 6 7");
  EXPECT_EQ(console_finish(), 0);
}

// A conversion the console does not know is a fault of the program: what comes before it is
// written, and the failure reported.
TEST_F(ConsoleTest, AnUnknownConversionIsReported) {
  open(false);
  console_printf("size %x, then more", 3U);
  EXPECT_EQ(text(), "size ");
  EXPECT_EQ(console_finish(), -1);
}

// A file name as the file system may hold it: UTF-8 letters, code page 437 and Latin-1
// bytes, and bytes that are no character at all.
const std::string kOddName = "K\xC3\xB6ke\xE1\x94\xFF.APH";
// The same as the console shows it.
const std::string kOddShown = "K\xC3\xB6ke\\xe1\\x94\\xff.APH";

// Every message of the indexer, with the formats and arguments it passes.
struct MessageRow {
  const char* what;
  void (*print)();
  std::string in_c;     // under LC_ALL=C
  std::string in_utf8 = {};  // under a UTF-8 locale, where it differs from in_c
};

const MessageRow kMessages[] = {
    {"banner", [] { console_printf("\nVRidx Vandrel indexer program v.01\xE1\n"); },
     "\nVRidx Vandrel indexer program v.01\xE1\n",
     "\nVRidx Vandrel indexer program v.01\xC3\x9F\n"},
    {"authorship", [] { console_printf("Copyright (c) 2026 the Vandrel developers\n"); },
     "Copyright (c) 2026 the Vandrel developers\n"},
    {"usage", [] { console_printf("Vridx <file_to_index1..file_to_indexn> (wildcards ok)\n"); },
     "Vridx <file_to_index1..file_to_indexn> (wildcards ok)\n"},
    {"summary",
     [] { console_printf("\nProcessing %s \n %ld Cookies were indexed", kOddName.c_str(), 2L); },
     "\nProcessing " + kOddShown + " \n 2 Cookies were indexed"},
    {"summary of a large file",
     [] { console_printf("\nProcessing %s \n %ld Cookies were indexed", "E.APH", 536870911L); },
     "\nProcessing E.APH \n 536870911 Cookies were indexed"},
    {"cookie file unreadable", [] { console_printf("\nError Opening %s", kOddName.c_str()); },
     "\nError Opening " + kOddShown},
    {"index not replaceable",
     [] { console_printf("\nError opening Index File %s", kOddName.c_str()); },
     "\nError opening Index File " + kOddShown},
    {"read failed", [] { console_printf("\nError reading %s", kOddName.c_str()); },
     "\nError reading " + kOddShown},
    {"write failed", [] { console_printf("\nError writing Index File %s", kOddName.c_str()); },
     "\nError writing Index File " + kOddShown},
    {"too large",
     [] { console_printf("\nError: %s is too large to index (2 GiB or more)", kOddName.c_str()); },
     "\nError: " + kOddShown + " is too large to index (2 GiB or more)"},
    {"argument too long", [] { console_printf("\nName too long: %s", kOddName.c_str()); },
     "\nName too long: " + kOddShown},
    {"found name too long: the directory by length, then the name",
     [] { console_printf("\nName too long: %.*s%s", 4, "d\xE1r/rest", kOddName.c_str()); },
     "\nName too long: d\\xe1r/" + kOddShown},
    {"file changed during its scan",
     [] {
       console_printf("\nError reading %s: the file changed while it was read", kOddName.c_str());
     },
     "\nError reading " + kOddShown + ": the file changed while it was read"},
    {"pattern matches nothing", [] { console_printf("\nNo cookie file matches %s", "n\xE1*"); },
     "\nNo cookie file matches n\\xe1*"},
    {"pattern cut to 8 characters matches nothing",
     [] {
       console_printf("\nNo cookie file matches %s (read as %s: a name counts to 8 characters, "
                      "as the door cuts it)",
                      "longnam\xE1x", "longnam\xE1.aph");
     },
     "\nNo cookie file matches longnam\\xe1x (read as longnam\\xe1.aph: a name counts to 8 "
     "characters, as the door cuts it)"},
    {"another index of the name",
     [] {
       console_printf("\nthe door reads %s, not %.*s%s: that index is left as it was",
                      "d/K\xE1.idx", 2, "d/K\xE1.idx", "K\xE1.IDX");
     },
     "\nthe door reads d/K\\xe1.idx, not d/K\\xe1.IDX: that index is left as it was"},
    {"name too long for the door",
     [] {
       console_printf("\nthe door names cookie files by at most 8 characters: %.*s cannot be shown",
                      9, "LONGNAM\xC3\xB6.APH");
     },
     "\nthe door names cookie files by at most 8 characters: LONGNAM\xC3\xB6 cannot be shown"},
    {"no separator line", [] { console_printf("\nno line holds exactly **"); },
     "\nno line holds exactly **"},
    {"no cookie after a separator line",
     [] { console_printf("\nno text follows a line of exactly **"); },
     "\nno text follows a line of exactly **"},
    {"a fortune file",
     [] {
       console_printf("\nlines of a single %% separate fortunes: docs/cookies.md tells how to "
                      "turn a fortune file into a cookie file");
     },
     "\nlines of a single % separate fortunes: docs/cookies.md tells how to turn a fortune "
     "file into a cookie file"},
    {"an argument longer than any path",
     [] { console_printf("\nName too long: %s", std::string(100000, '\xE1').c_str()); },
     "\nName too long: " + [] {
       std::string shown;
       for (int i = 0; i < 100000; ++i) shown += "\\xe1";
       return shown;
     }()},
    {"cookie files of one name in two cases",
     [] {
       console_printf("\n%s and %.*s%s differ only in case: the door shows one of them, and "
                      "they share one index: rename one",
                      "d/K\xE1.aph", 2, "d/K\xE1.aph", "K\xE1.APH");
     },
     "\nd/K\\xe1.aph and d/K\\xe1.APH differ only in case: the door shows one of them, and they "
     "share one index: rename one"},
    {"a byte order mark of UTF-8",
     [] {
       console_printf("\nthe file begins with a UTF-8 byte order mark: its first line is no **, "
                      "and the door shows code page 437: convert it with "
                      "iconv -f UTF-8 -t CP437//TRANSLIT");
     },
     "\nthe file begins with a UTF-8 byte order mark: its first line is no **, and the door "
     "shows code page 437: convert it with iconv -f UTF-8 -t CP437//TRANSLIT"},
};

// Each message under the locale itself, not only the console's flag: the C library formats.
TEST_F(ConsoleTest, EveryIndexerMessageByteForByte) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale;
    const bool utf8 = locale_is_utf8();
    EXPECT_EQ(utf8, std::string(locale) != "C");
    for (const MessageRow& row : kMessages) {
      SCOPED_TRACE(std::string(row.what) + " under " + locale);
      open(utf8);
      row.print();
      EXPECT_EQ(text(), utf8 && !row.in_utf8.empty() ? row.in_utf8 : row.in_c);
      EXPECT_EQ(console_finish(), 0);
    }
  }
  setlocale(LC_ALL, "C");
}

TEST_F(ConsoleTest, FinishEndsTheLastLine) {
  struct Case {
    const char* what;
    void (*print)();
    const char* expected;
  } cases[] = {
      // Nothing written: the prompt is already on its own line.
      {"nothing", [] {}, ""},
      {"a line without its end", [] { console_printf("done"); }, "done\n"},  // one is added...
      {"a whole line", [] { console_printf("done\n"); }, "done\n"},  // ... only when needed
      {"two line feeds", [] { console_printf("\n\n"); }, "\n\n"},  // and never a second one
      // A name's line feed is shown escaped: it ends no line.
      {"a name's line feed", [] { console_printf("%s", "done\n"); }, "done\\x0a\n"},
  };
  for (const Case& c : cases) {
    open(false);
    c.print();
    EXPECT_EQ(console_finish(), 0);
    EXPECT_EQ(text(), c.expected) << c.what;
  }

  open(false);
  console_printf("x");
  EXPECT_EQ(console_finish(), 0);
  EXPECT_EQ(console_finish(), 0);  // a second finish adds nothing
  EXPECT_EQ(text(), "x\n");
}

// The program's own formats are short; one too long to translate is a fault of the program,
// written as it stands and reported, never cut.
TEST_F(ConsoleTest, AFormatTooLongToTranslateIsReported) {
  const std::string format(200, '\xC4');  // 600 bytes in UTF-8
  open(true);
  console_printf(format.c_str(), 0);
  EXPECT_EQ(text(), format);
  EXPECT_EQ(console_finish(), -1);

  open(true);  // the next run starts clean
  console_printf("\xC4");
  EXPECT_EQ(console_finish(), 0);
  EXPECT_EQ(text(), "\xE2\x94\x80\n");
}

TEST(ConsoleFailure, FinishReportsAFailedWrite) {
  FILE* full = fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  console_open(full, false);
  console_printf("Processing %s", "jokes.aph");
  EXPECT_EQ(console_finish(), -1);
  console_open(stdout, false);
  fclose(full);
}

}  // namespace
