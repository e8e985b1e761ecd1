/*
 * Checks the two writers of option entries, for the manual page and for the settings file, against
 * exact expected texts. The helpers page_entry and settings_entry run a writer on a stream in
 * memory and hand back its result, text and message as one Written, so no test touches a file. The
 * tests start from three sample options, or from copies with a field or two changed, and walk
 * tables of rows whose last text labels a failure. The samples are not in the host's own table,
 * yet their texts name --lines and --crlf, which have to stay options there for the entries to be
 * accepted.
 */
#include "host/board/option_docs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Written {
  bool ok;
  std::string text;
  std::string message;
};

// The stream's buffer and size can be relied on after fclose, so the text is copied out after it;
// the buffer comes from malloc and is freed here. The message starts empty, so a writer that
// leaves it alone gives an empty string.
Written page_entry(const HostOption& option) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  char message[256] = "";
  const bool ok = write_page_entry(option, out, message, sizeof message);
  fclose(out);
  Written written{ok, std::string(text, size), message};
  free(text);
  return written;
}

// With `value` left null the entry's line is expected commented out with the sample; with a value
// it is expected set.
Written settings_entry(const HostOption& option, const char* value = nullptr) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  char message[256] = "";
  const bool ok = write_settings_entry(option, value, out, message, sizeof message);
  fclose(out);
  Written written{ok, std::string(text, size), message};
  free(text);
  return written;
}

// Options as a maintainer might add them: a number with a range, one with choices for the
// command line alone, and a flag.
constexpr HostOption kMaxLines = {
    .name = "max-lines",
    .value = "N",
    .doc = {.help = "lines of a cookie, {range}, as --lines counts N",
            .defaults_to = "0, any length",
            .sample = "40",
            .manual = R"roff(
                .B \-\-max\-lines
                keeps its markup,
                    and what is indented further.
            )roff"},
    .kind = OptionKind::kValued,
    .number = &HostOptions::lines,
    .lowest = 0,
    .highest = 500,
    .what = "a number from {range}"};

// The help has a word that begins with a dot and a backslash, both of which mean something to roff
// and must come out escaped. The default ends a sentence inside a bracket, to show that the next
// one still begins a new line.
constexpr HostOption kTint = {
    .name = "tint",
    .value = "red|green|blue",
    .doc = {.help = "the colour of .BAT files and C:\\DOS",
            .defaults_to = "green (--crlf.) Else red"},
    .kind = OptionKind::kValued,
    .command_line_only = true};

// Sets neither a value nor a kind, so it relies on HostOption's own defaults making it a flag.
constexpr HostOption kShout = {.name = "shout", .doc = {.help = "write in capitals"}};

TEST(OptionDocs, APageEntryMarksUpThePlainTextsAndKeepsTheManualText) {
  struct Row {
    const HostOption* option;
    std::string want;
    const char* what;
  } rows[] = {
      {&kMaxLines,
       ".TP\n"
       ".BI \\-\\-max\\-lines \" n\"\n"
       "Lines of a cookie, 0 to 500, as \\fB\\-\\-lines\\fP counts \\fIn\\fP.\n"
       "Default: 0, any length.\n"
       ".B \\-\\-max\\-lines\n"
       "keeps its markup,\n"
       "    and what is indented further.\n",
       "a placeholder in italics, an option in bold, the range and the indentation gone"},
      {&kTint,
       ".TP\n"
       ".BR \"\\-\\-tint red\" | green | blue\n"
       "The colour of \\&.BAT files and C:\\eDOS.\n"
       "Default: \\fBgreen\\fP (\\fB\\-\\-crlf\\fP.)\n"
       "Else \\fBred\\fP.\n"
       "The settings file does not take it.\n",
       "choices in bold, no request begun, a sentence a line, an option of the command line"},
      {&kShout, ".TP\n.B \\-\\-shout\nWrite in capitals.\n", "a flag"},
  };
  // ASSERT ends the test at the first refused entry and shows the writer's message, since
  // comparing the text of a failed entry would tell nothing.
  for (const Row& row : rows) {
    const Written w = page_entry(*row.option);
    ASSERT_TRUE(w.ok) << row.what << ": " << w.message;
    EXPECT_EQ(w.text, row.want) << row.what;
  }
}

// The page is the reference: the build stops when an option's texts break a rule, rather
// than leave a range untold or name an option that is not there.
TEST(OptionDocs, APageEntryRefusesTextsThatBreakARule) {
  // The manual text goes too, but `what` still holds {range}: a range told in the refusal message
  // alone does not count as told.
  HostOption untold = kMaxLines;
  untold.doc.help = "lines of a cookie";
  untold.doc.manual = nullptr;
  HostOption text_with_range = kShout;
  text_with_range.doc.help = "shout {range} times";
  HostOption unbounded = kMaxLines;
  unbounded.highest = INT32_MAX;  // no range to tell, as a descriptor's
  unbounded.doc.help = "lines of a cookie";
  unbounded.doc.manual = nullptr;
  // The name is looked up in the host's real table, so this row holds as long as no option is
  // called whisper.
  HostOption no_such_option = kShout;
  no_such_option.doc.help = "not with --whisper";
  struct Row {
    const HostOption* option;
    const char* message;
  } rows[] = {
      {&untold, "--max-lines: its range is told neither"},
      {&text_with_range, "--shout: {range} in an option without a range"},
      {&unbounded, "--max-lines: {range} in an option without a range"},  // in `what`
      {&no_such_option, "--shout: --whisper names no option"},
  };
  for (const Row& row : rows) {
    const Written w = page_entry(*row.option);
    EXPECT_FALSE(w.ok) << row.message;
    // A part of the message is enough here, so its wording can grow after the part that names the
    // option and the rule.
    EXPECT_NE(w.message.find(row.message), std::string::npos) << w.message;
  }
}

TEST(OptionDocs, ASettingsEntryIsACommentAndItsLine) {
  // With the range filled in, the first comment line ends after "500; a" at column 86; "longer"
  // would take it to 93, past 90, and so begins the second line.
  HostOption long_help = kMaxLines;
  long_help.doc.help =
      "the most lines of a cookie that the door shows to a caller of the board, {range}; a "
      "longer cookie is passed over for the next";
  // The copy is still for the command line alone, yet its entry is written: leaving such options
  // out is the task of the loop in option_docs_main.cpp, not of the writer.
  HostOption choices = kTint;
  choices.doc.sample = "blue";
  choices.doc.defaults_to = nullptr;
  struct Row {
    const HostOption* option;
    const char* value;
    std::string want;
    const char* what;
  } rows[] = {
      {&kMaxLines, nullptr,
       "# Lines of a cookie, 0 to 500, as --lines counts N. Default: 0, any length.\n"
       "#max-lines = 40\n",
       "the plain texts as they are, the line commented out with its sample"},
      {&long_help, "12",
       "# The most lines of a cookie that the door shows to a caller of the board, 0 to 500; a\n"
       "# longer cookie is passed over for the next. Default: 0, any length.\n"
       "max-lines = 12\n",
       "lines of at most 90 columns, and the line set"},
      {&choices, nullptr, "# The colour of .BAT files and C:\\DOS: red, green or blue.\n"
                          "#tint = blue\n",
       "the choices told"},
      {&kShout, nullptr, "# Write in capitals.\n#shout = no\n", "a flag, off"},
  };
  for (const Row& row : rows) {
    const Written w = settings_entry(*row.option, row.value);
    ASSERT_TRUE(w.ok) << row.what << ": " << w.message;
    EXPECT_EQ(w.text, row.want) << row.what;
  }
  // Neither a value nor a sample leaves nothing to put on the line. A flag does without a sample,
  // as the last row above shows with its "no".
  HostOption no_sample = kMaxLines;
  no_sample.doc.sample = nullptr;
  const Written w = settings_entry(no_sample);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.message, "--max-lines: it has no sample");
}

}  // namespace
