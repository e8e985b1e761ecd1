// The door's record check against the indexer, as a sysop meets them: vridx indexes random
// cookie files (separator lines of 0 to 8 CRs, long lines, 0x1A, no final line end), and
// doorhost shows each record of the index vridx wrote, never the default cookie.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "formats/cookie_format.h"
#include "testing/random_cookie_file.h"
#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

TEST(RecordCheck, EveryRecordVridxWritesIsShown) {
  if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
  TempDir board;
  mkdir((board / "COOKIES").c_str(), 0755);
  write_file(board / "COOKIES/DEFAULT.APH", "**\r\nThe default cookie.\r\n");
  write_file(board / "COOKIES/DEFAULT.IDX", index_of({4}));
  // A file that begins with a byte order mark, which the host's reads pass over, and then
  // random ones.
  std::vector<std::string> files = {
      "\xEF\xBB\xBF**\r\r\nFirst\r\n**\r\r\r\r\r\r\r\r\nSecond\r\n"};
  std::mt19937 rng(6598);
  while (files.size() < 13) files.push_back(random_cookie_file(&rng, 40));
  size_t records = 0;
  for (size_t file = 0; file < files.size(); ++file) {
    SCOPED_TRACE("file " + std::to_string(file));
    const std::string& cookies = files[file];
    write_file(board / "COOKIES/JOKES.APH", cookies);
    const RunResult indexed = run_program({VRIDX_PATH, "jokes"}, board / "COOKIES");
    ASSERT_EQ(indexed.status, 0) << indexed.out;
    const std::string index = read_file(board / "COOKIES/JOKES.idx");
    ASSERT_EQ(index.size() % kRecordSize, 0u);
    // One record at a time, in the index's place, so that each is drawn.
    for (size_t at = 0; at < index.size(); at += kRecordSize) {
      const std::string record = index.substr(at, kRecordSize);
      write_file(board / "COOKIES/JOKES.idx", record);
      const CookieOffset offset =
          decode_cookie_offset(reinterpret_cast<const unsigned char*>(record.data()));
      const RunResult shown = pick(board.path, "jokes", kFixedClock);
      EXPECT_EQ(shown.status, 0) << shown.err;
      ASSERT_EQ(shown.out, "\n" + cookie_shown_at(cookies, offset)) << "record " << offset;
      ++records;
    }
  }
  EXPECT_GT(records, 60u);  // the files hold cookies enough to prove something
}

}  // namespace
