#include "host/caller/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds `input` to a fresh connection in two reads, split after `split` bytes, and returns
// the keys it gave.
std::string keys_of(const std::string& input, size_t split, Telnet* telnet) {
  telnet_init(telnet);
  std::string keys;
  for (const std::string& read : {input.substr(0, split), input.substr(split)}) {
    for (const char c : read) {
      const int key = telnet_input(telnet, static_cast<unsigned char>(c));
      if (key >= 0) keys += static_cast<char>(key);
    }
  }
  return keys;
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr int NOP = 241, GA = 249, AYT = 246, NAWS = 31;

TEST(Telnet, CommandsAreNeverKeys) {
  struct Row {
    std::string input;
    std::string keys;
    const char* what;
  } rows[] = {
      {bytes({'y', IAC, WILL, 3, 'n'}), "yn", "WILL SGA: its 03 is no Ctrl-C"},
      {bytes({IAC, WONT, 1, IAC, DO, 3, IAC, DONT, 34}) + "=", "=", "WONT, DO and DONT"},
      {bytes({IAC, NOP, IAC, GA, IAC, AYT}) + "q", "q", "two-byte commands"},
      {bytes({IAC, SB, 24, 0}) + "xterm" + bytes({IAC, SE}) + "y", "y",
       "a terminal-type report"},
      {bytes({IAC, SB, NAWS, 0, 80, 0, IAC, IAC, IAC, SE}) + "y", "y",
       "a sub-negotiation with a data 0xFF inside"},
      {bytes({IAC, IAC}) + "a", "\xFF" "a", "IAC IAC is the data byte 0xFF"},
      {"\r\n\r" + std::string(1, '\0') + "\rx", "\r\r\rx", "CR LF and CR NUL are one Enter"},
      {bytes({'\r', IAC, NOP, '\n'}), "\r", "a command between CR and LF"},
      {"\n\n", "\n\n", "a bare line feed is a key"},
      {bytes({IAC, SB, 24}) + "ab" + bytes({IAC, WILL, 1}) + "z", "z",
       "a sub-negotiation cut short by a command ends there"},
      {bytes({3}), "\x03", "Ctrl-C typed by the caller stays a key"},
  };
  for (const Row& row : rows) {
    for (size_t split = 0; split <= row.input.size(); ++split) {
      Telnet telnet;
      EXPECT_EQ(keys_of(row.input, split, &telnet), row.keys) << row.what << ", split " << split;
    }
  }
}

TEST(Telnet, WindowSizeReports) {
  struct Row {
    std::string input;
    bool reported;
    uint16_t columns;
    uint16_t rows;
    const char* what;
  } rows[] = {
      {bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 10, IAC, SE}), true, 80, 10,
       "the answer to DO NAWS"},
      {bytes({IAC, SB, NAWS, 1, 44, 0, 50, IAC, SE}), true, 300, 50, "a wide window"},
      {bytes({IAC, SB, NAWS, 0, 80, 0, 10, IAC, SE, IAC, SB, NAWS, 0, 132, 0, 43, IAC, SE}), true,
       132, 43, "the last report counts"},
      {bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 25, IAC, SE}), true, 255, 25,
       "a width of 255 sent as IAC IAC"},
      {bytes({IAC, SB, NAWS, 0, 80, 0, IAC, SE}), false, 0, 0, "a report too short"},
      {bytes({IAC, SB, NAWS, 0, 80, 0, 24, 0, IAC, SE}), false, 0, 0, "a report too long"},
      {bytes({IAC, SB, 24, 0, 80, 0, 10, IAC, SE}), false, 0, 0, "another option"},
  };
  for (const Row& row : rows) {
    for (size_t split = 0; split <= row.input.size(); ++split) {
      Telnet telnet;
      EXPECT_EQ(keys_of(row.input, split, &telnet), "") << row.what;
      EXPECT_EQ(telnet.size_reported, row.reported) << row.what << ", split " << split;
      EXPECT_EQ(telnet.columns, row.columns) << row.what;
      EXPECT_EQ(telnet.rows, row.rows) << row.what;
    }
  }
  Telnet telnet;
  keys_of(bytes({IAC, WONT, NAWS}), 1, &telnet);
  EXPECT_TRUE(telnet.naws_refused);
}

TEST(Telnet, OutputForms) {
  struct Row {
    unsigned char c;
    std::string form;  // empty: the byte as it is
  } rows[] = {
      {0xFF, "\xFF\xFF"}, {'\n', "\r\n"}, {'\r', std::string("\r\0", 2)},
      {'a', ""},          {0xE1, ""},     {0x00, ""},
  };
  for (const Row& row : rows) {
    size_t length = 0;
    const char* form = telnet_output_form(row.c, &length);
    EXPECT_EQ(form != nullptr ? std::string(form, length) : "", row.form) << int{row.c};
  }
}

}  // namespace
