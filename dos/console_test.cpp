#include "dos/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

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

TEST_F(ConsoleTest, ConvertedTextIsWrittenAsItIs) {
  for (bool utf8 : {true, false}) {
    open(utf8);
    // A file name in whatever bytes the file system holds, inside translated text.
    console_printf("\xE1 %s \xE1|%c", "caf\xE1.aph", 0xE1);
    EXPECT_EQ(text(), utf8 ? "\xC3\x9F caf\xE1.aph \xC3\x9F|\xE1" : "\xE1 caf\xE1.aph \xE1|\xE1")
        << "utf8 " << utf8;
  }
}

TEST_F(ConsoleTest, Conversions) {
  open(true);
  console_printf("%ld|%ld|%lu|%d|%u|%%|%5d|%-5d|%05ld|%x|%zu", LONG_MAX, -42L, ULONG_MAX, INT_MIN,
                 UINT_MAX, 7, 7, -7L, 255u, static_cast<size_t>(3));
  EXPECT_EQ(text(), "9223372036854775807|-42|18446744073709551615|-2147483648|4294967295|%|"
                    "    7|7    |-0007|ff|3");

  open(true);
  // The indexer prints a directory part of a path by length, then the found name.
  console_printf("[%.*s%s] [%6s] [%-6s] [%.2s] [%*d]", 3, "abcdef", "x", "ab", "ab", "abc", -4, 1);
  EXPECT_EQ(text(), "[abcx] [    ab] [ab    ] [ab] [1   ]");

  open(false);
  std::string long_name(100000, 'n');
  console_printf("<%s>", long_name.c_str());
  EXPECT_EQ(text(), "<" + long_name + ">");

  open(false);
  console_printf("[%300d]", 5);
  EXPECT_EQ(text(), "[" + std::string(299, ' ') + "5]");
}

TEST_F(ConsoleTest, UnsupportedConversionIsWrittenLiterallyAndFails) {
  open(false);
  console_printf("a %f b %d", 1.5, 2);
  EXPECT_EQ(text(), "a %f b %d");
  EXPECT_EQ(console_finish(), -1);
}

TEST_F(ConsoleTest, FinishEndsTheLastLine) {
  struct Case {
    const char* written;
    const char* expected;
  } cases[] = {
      {"", ""},                   // nothing written: the prompt is already on its own line
      {"done", "done\n"},         // a line feed is added...
      {"done\n", "done\n"},       // ... only when the last byte is not one
      {"\n\n", "\n\n"},           // and never a second one
  };
  for (const Case& c : cases) {
    open(false);
    console_printf("%s", c.written);  // a line feed from an argument counts as well
    EXPECT_EQ(console_finish(), 0);
    EXPECT_EQ(text(), c.expected) << '"' << c.written << '"';
  }

  open(false);
  console_printf("x");
  EXPECT_EQ(console_finish(), 0);
  EXPECT_EQ(console_finish(), 0);  // a second finish adds nothing
  EXPECT_EQ(text(), "x\n");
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
