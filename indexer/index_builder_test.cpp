#include "indexer/index_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "dos/console.h"
#include "indexer/cookie_scan_reference.h"
#include "testing/cookie_index.h"
#include "testing/e2e_support.h"

namespace {

// Console output of one call, with its result.
struct Indexed {
  int result;
  std::string output;
};

Indexed index_file(const std::string& path) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  console_open(out, false);
  int result = index_cookie_file(path.c_str());
  fclose(out);
  std::string output(buffer, size);
  free(buffer);
  return {result, output};
}

TEST(IndexCookieFile, RecordsForEachForm) {
  std::string l88(88, 'a'), l89(89, 'b'), l91_stars = std::string(89, 'c') + "**";
  struct Case {
    const char* what;
    std::string cookie_file;
    std::string index;
  } cases[] = {
      {"the worked example", "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n",
       index_of({4, 36})},
      {"five lines", "**\r\nFirst\r\n**\r\nSecond\r\nline\r\n", index_of({4, 15})},
      {"a last line without line end gets its exact offset",
       "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.", index_of({4, 36})},
      {"an empty file", "", ""},
      {"no separator line", "just text\r\nmore\r\n", ""},
      {"consecutive separators give one record", "**\r\n**\r\n**\r\nA\r\n", index_of({12})},
      {"a separator as the last line starts no cookie", "**\r\nA\r\n**\r\n", index_of({4})},
      {"stars without a line end are no separator", "**\r\nA\r\n**", index_of({4})},
      {"text before the first separator gets no record", "intro\r\n**\r\nA\r\n", index_of({11})},
      {"an empty first line is the cookie's first line", "**\r\n\r\nA\r\n", index_of({4})},
      {"a first line of 88 characters", "**\r\n" + l88 + "\r\n**\r\nx\r\n", index_of({4, 98})},
      {"a first line of 89 characters is exact too", "**\r\n" + l89 + "\r\n**\r\nx\r\n",
       index_of({4, 99})},
      {"a long line's last piece reading ** is no separator",
       "**\r\n" + l91_stars + "\r\nnext\r\n", index_of({4})},
      {"stars with a blank, a blank with stars, three stars: no separator",
       "**\r\nA\r\n** \r\nB\r\n **\r\nC\r\n***\r\nD\r\n", index_of({4})},
      {"0x1A after the last line changes nothing", "**\r\nA\r\n**\r\nB\r\n\x1A",
       index_of({4, 11})},
      {"0x1A in the middle hides the rest", "**\r\nA\r\n\x1A**\r\nB\r\n", index_of({4})},
      {"line feeds alone give exact offsets", "**\nRain\n**\nSun\n", index_of({3, 11})},
      {"a CR without a line feed is dropped, offsets stay raw",
       "**\r\na\rb\r\n*\r*\r\nc\r\n", index_of({4, 14})},
      {"a zero byte in the first line does not move the record",
       std::string("**\r\na\0b\r\n**\r\nc\r\n", 17), index_of({4, 13})},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir / "T.APH";
    write_file(path, c.cookie_file);
    Indexed got = index_file(path);
    EXPECT_EQ(got.result, 0) << c.what;
    EXPECT_EQ(read_file(dir / "T.idx"), c.index) << c.what;
  }
}

TEST(IndexCookieFile, SummaryAndRerun) {
  TempDir dir;
  write_file(dir / "JOKES.APH", "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n");
  std::string path = dir / "JOKES.APH";
  Indexed first = index_file(path);
  EXPECT_EQ(first.output, "\nProcessing " + path + " \n 2 Cookies were indexed");
  Indexed second = index_file(path);
  EXPECT_EQ(second.output, first.output);
  EXPECT_EQ(read_file(dir / "JOKES.idx"), index_of({4, 36}));  // rewritten, not appended
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"JOKES.APH", "JOKES.idx"}));
}

// The new records are compared with the old index first: an unchanged index is left as it
// is, and one that differs only late gets its equal part copied over.
TEST(IndexCookieFile, ComparesWithTheOldIndexBeforeWriting) {
  TempDir dir;
  std::string path = dir / "MANY.APH";
  auto cookies = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "**\r\nCookie " + std::to_string(i % 10) + "\r\n";
    return text;
  };
  auto expected = [](int count) {
    std::vector<int32_t> offsets;
    for (int i = 0; i < count; ++i) offsets.push_back(14 * i + 4);
    return index_of(offsets);
  };
  struct Case {
    const char* what;
    int before;
    int after;
    bool newer;  // the cookie file's time is later than its index's (else set before it)
    bool kept;   // the old index is left as it is
  } cases[] = {
      {"unchanged", 9000, 9000, false, true},
      // An index older than its cookie file is written anew, so that doorhost, which
      // compares their times, takes it for current.
      {"unchanged, but written after its index", 9000, 9000, true, false},
      {"one more cookie after two whole batches", 9000, 9001, false, false},
      {"one cookie fewer", 9000, 8999, false, false},
      {"a cookie added in the first batch", 10, 11, false, false},
      {"all cookies gone", 9000, 0, false, false},
      {"a large file unchanged", 700000, 700000, false, true},
      {"a large file with one more cookie", 700000, 700001, false, false},
  };
  for (const Case& c : cases) {
    write_file(path, cookies(c.before));
    ASSERT_EQ(index_file(path).result, 0) << c.what;
    struct stat old_index;
    ASSERT_EQ(stat((dir / "MANY.idx").c_str(), &old_index), 0);
    write_file(path, cookies(c.after));
    // One file a second older than the other: the index, or the cookie file.
    struct stat cookie;
    ASSERT_EQ(stat(path.c_str(), &cookie), 0);
    const std::string older = c.newer ? dir / "MANY.idx" : path;
    struct timespec times[2] = {c.newer ? cookie.st_mtim : old_index.st_mtim,
                                c.newer ? cookie.st_mtim : old_index.st_mtim};
    times[0].tv_sec -= 1;
    times[1].tv_sec -= 1;
    ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), times, 0), 0);
    EXPECT_EQ(index_file(path).result, 0) << c.what;
    EXPECT_TRUE(read_file(dir / "MANY.idx") == expected(c.after)) << c.what;
    struct stat new_index;
    ASSERT_EQ(stat((dir / "MANY.idx").c_str(), &new_index), 0);
    EXPECT_EQ(new_index.st_ino == old_index.st_ino, c.kept) << c.what;
    // The index written is no older than its cookie file.
    EXPECT_FALSE(new_index.st_mtim.tv_sec < cookie.st_mtim.tv_sec && !c.kept) << c.what;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"MANY.APH", "MANY.idx"})) << c.what;
  }
}

// A large file whose data ends at a 0x1A byte part way, as a DOS editor may leave it, and
// whose lines cross the scan's reads: records up to that byte only.
TEST(IndexCookieFile, LargeFileEndsAtTheEndOfDataByte) {
  TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 10'000'000; ++i) {
    text += "**\r\n" + std::string(static_cast<size_t>(i % 700), 'x') + "\r\nline\r\n";
  }
  text[6'000'001] = '\x1A';
  write_file(dir / "BIG.APH", text);
  ASSERT_EQ(index_file(dir / "BIG.APH").result, 0);
  std::vector<int32_t> offsets;
  for (int64_t offset : reference_cookie_offsets(text)) {
    offsets.push_back(static_cast<int32_t>(offset));
  }
  const std::string expected = index_of(offsets);
  ASSERT_GT(expected.size(), 4u * 1000);
  EXPECT_TRUE(read_file(dir / "BIG.idx") == expected);
}

TEST(IndexCookieFile, ReplacesTheIndexOfAnotherCase) {
  TempDir dir;
  write_file(dir / "JOKES.APH", "**\r\nA\r\n");
  write_file(dir / "JOKES.IDX", "stale");
  chmod((dir / "JOKES.IDX").c_str(), 0640);
  EXPECT_EQ(index_file(dir / "JOKES.APH").result, 0);
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"JOKES.APH", "JOKES.IDX"}));
  EXPECT_EQ(read_file(dir / "JOKES.IDX"), index_of({4}));
  struct stat st;
  ASSERT_EQ(stat((dir / "JOKES.IDX").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old index's permissions carry over
}

TEST(IndexCookieFile, FailuresLeaveTheOldIndex) {
  TempDir dir;
  write_file(dir / "A.APH", "**\r\nA\r\n");
  write_file(dir / "A.idx", "old!");
  chmod((dir / "A.idx").c_str(), 0444);
  Indexed read_only = index_file(dir / "A.APH");
  EXPECT_EQ(read_only.result, -1);
  EXPECT_EQ(read_only.output, "\nError opening Index File " + (dir / "A.idx"));
  EXPECT_EQ(read_file(dir / "A.idx"), "old!");

  mkdir((dir / "B.idx").c_str(), 0755);
  write_file(dir / "B.APH", "**\r\nB\r\n");
  Indexed directory = index_file(dir / "B.APH");
  EXPECT_EQ(directory.result, -1);
  EXPECT_EQ(directory.output, "\nError opening Index File " + (dir / "B.idx"));

  Indexed missing = index_file(dir / "C.APH");
  EXPECT_EQ(missing.result, -1);
  EXPECT_EQ(missing.output, "\nError Opening " + (dir / "C.APH"));
  EXPECT_FALSE(file_exists(dir / "C.idx"));

  mkdir((dir / "D.APH").c_str(), 0755);
  EXPECT_EQ(index_file(dir / "D.APH").output, "\nError Opening " + (dir / "D.APH"));

  EXPECT_EQ(list_dir(dir.path),
            (std::vector<std::string>{"A.APH", "A.idx", "B.APH", "B.idx", "D.APH"}));
}

// A new index takes the cookie file's name up to the last '.' of its last component, and
// ".idx".
TEST(IndexCookieFile, IndexNames) {
  struct Case {
    const char* cookie;
    const char* index;
  } cases[] = {
      {"JOKES.APH", "JOKES.idx"},
      {"A.APH", "A.idx"},
      {"NOEXT", "NOEXT.idx"},                 // a name without '.' gets it appended
      {"my.dir/JOKES", "my.dir/JOKES.idx"},   // a '.' in the directory is not the cut
      {"sub/../my.dir/JOKES", "sub/../my.dir/JOKES.idx"},  // nor one in a ".." before it
      {"a.b.aph", "a.b.idx"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    mkdir((dir / "my.dir").c_str(), 0755);
    mkdir((dir / "sub").c_str(), 0755);
    write_file(dir / c.cookie, "**\r\nA\r\n");
    EXPECT_EQ(index_file(dir / c.cookie).result, 0) << c.cookie;
    EXPECT_EQ(read_file(dir / c.index), index_of({4})) << c.cookie;
  }
}

// Twins, cookie files whose names differ only in case, with no index yet: a run on one
// that comes while a run on the other makes the index waits for it, and then replaces that
// index instead of making one of its own name.
TEST(IndexCookieFile, TwinsWithoutAnIndexGetOne) {
  TempDir dir;
  std::string slow;
  for (int i = 0; i < 5000; ++i) slow += "**\r\nA\r\n";  // enough records to start writing
  write_file(dir / "JOKES.APH", slow);
  ASSERT_EQ(truncate((dir / "JOKES.APH").c_str(), 512L * 1024 * 1024), 0);  // a long scan
  write_file(dir / "jokes.aph", "**\r\nA\r\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(index_file(dir / "JOKES.APH").result == 0 ? 0 : 1);
  bool writing = false;  // the child's temporary file stands: it holds the lock
  while (!writing && waitpid(child, nullptr, WNOHANG) == 0) {
    for (const std::string& name : list_dir(dir.path)) writing |= name.rfind(".JOKES.idx.", 0) == 0;
    usleep(500);
  }
  ASSERT_TRUE(writing);
  Indexed twin = index_file(dir / "jokes.aph");
  EXPECT_EQ(twin.result, 0) << twin.output;
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"JOKES.APH", "JOKES.idx", "jokes.aph"}));
  EXPECT_TRUE(read_file(dir / "JOKES.idx") == index_of({4}));  // the later run's
}

}  // namespace
