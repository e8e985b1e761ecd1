#include "host/draw/cookie_place.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool starts(const std::string& file, int64_t offset) {
  static TextStream stream;
  stream_open_memory(&stream, file.data(), file.size(), StreamMode::kText);
  const bool result = record_starts_cookie(&stream, offset);
  stream_close(&stream);
  return result;
}

TEST(CookiePlace, KnowsWhereACookieBegins) {
  const std::string crs(5000, '\r');
  struct Row {
    std::string file;
    int64_t offset;
    bool starts;
    const char* what;
  } rows[] = {
      {"**\r\nA\r\n", 4, true, "after the first separator line"},
      {"**\nA\n", 3, true, "LF line ends"},
      {"**\r\nA\r\n**\r\nB\r\n", 11, true, "after a later one"},
      {"**\r\nA\r\n**\r\nB\r\n", 7, false, "on a separator line"},
      {"**\r\nA\r\n**\r\nB\r\n", 5, false, "inside a cookie"},
      {"**\r\nAB\r\n", 5, false, "inside a first line"},
      {"x**\r\nA\r\n", 5, false, "after stars that end a line"},
      {"***\r\nA\r\n", 5, false, "after three stars"},
      {"\r*\r*\r\r\nA\r\n", 7, true, "two stars among CRs"},
      {"\xEF\xBB\xBF**\r\nA\r\n", 7, true, "after the byte order mark"},
      {"**\r\nA\r\n", 3, true, "on the line feed that ends a separator line (old indexes)"},
      {"**\r\nA\r\n", 7, false, "at the end of the file"},
      {"**\r\nA\r\n", 70, false, "past it"},
      {"**\r\nA\r\n", 0, false, "at its start"},
      {"A\r\n**" + crs + "\nB\r\n", static_cast<int64_t>(5 + crs.size() + 1), false,
       "a separator line longer than is looked for"},
      {"A\r\n**" + std::string(500, '\r') + "\nB\r\n", 506, true,
       "one of hundreds of CRs is looked for farther back"},
  };
  for (const Row& row : rows) EXPECT_EQ(starts(row.file, row.offset), row.starts) << row.what;
}

}  // namespace
