#include "dos/find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A temporary directory, made the working directory for the test:
//   jokes.aph  Wisdom.APH  readonly.aph (mode 0444)  .hidden.aph  notes.txt  jokes.aph.bak
//   x.aph/ (a directory)  link.aph -> notes.txt  dangling.aph -> missing  dirlink.aph -> x.aph
//   cookies/ with more.aph and Other.Aph
class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/dos_find_test.XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    root_ = buffer.data();
    ASSERT_EQ(chdir(root_.c_str()), 0);

    for (const char* name : {"jokes.aph", "Wisdom.APH", "readonly.aph", ".hidden.aph",
                             "notes.txt", "jokes.aph.bak", "cookies/more.aph",
                             "cookies/Other.Aph"}) {
      if (std::string(name).rfind("cookies/", 0) == 0) mkdir("cookies", 0755);
      make_file(name);
    }
    ASSERT_EQ(chmod("readonly.aph", 0444), 0);
    ASSERT_EQ(mkdir("x.aph", 0755), 0);
    ASSERT_EQ(symlink("notes.txt", "link.aph"), 0);
    ASSERT_EQ(symlink("missing", "dangling.aph"), 0);
    ASSERT_EQ(symlink("x.aph", "dirlink.aph"), 0);
  }

  void TearDown() override {
    EXPECT_EQ(chdir(saved_cwd_), 0);
    std::error_code error;
    std::filesystem::remove_all(root_, error);
    EXPECT_FALSE(error) << error.message();
  }

  static void make_file(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }

  // Every name the search for `pattern` finds, sorted (the search gives directory order).
  static std::vector<std::string> find_all(const char* pattern) {
    std::vector<std::string> names;
    FindData f{};
    for (int r = find_first(pattern, &f); r == 0; r = find_next(&f)) names.push_back(f.name);
    find_close(&f);
    std::sort(names.begin(), names.end());
    return names;
  }

  // find_read_directory over the directory at `path`, opened for it and closed again: the
  // listing keeps an open of its own.
  static bool read_directory(const char* path, FindData* f) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool read = find_read_directory(fd, f);
    if (fd >= 0) close(fd);
    return read;
  }

  char saved_cwd_[PATH_MAX];
  std::string root_;
};

using Names = std::vector<std::string>;

TEST_F(FindTest, FindsRegularFilesOnly) {
  // Not found: the hidden file, the directory, the dangling link, the link to a directory,
  // the other extensions and the files in the subdirectory.
  EXPECT_EQ(find_all("*.aph"),
            (Names{"Wisdom.APH", "jokes.aph", "link.aph", "readonly.aph"}));
}

TEST_F(FindTest, Patterns) {
  struct Case {
    const char* pattern;
    Names expected;
  } cases[] = {
      {"JOKES.APH", {"jokes.aph"}},                  // case ignored, name as stored
      {"*.*", {"Wisdom.APH", "jokes.aph", "jokes.aph.bak", "link.aph", "notes.txt",
               "readonly.aph"}},                     // all regular, non-hidden files
      {"cookies/*.aph", {"Other.Aph", "more.aph"}},  // directory part with '/'
      {"cookies\\*.aph", {"Other.Aph", "more.aph"}}, // directory part with '\'
      {"cookies\\..\\cookies\\m*.*", {"more.aph"}},   // '\' throughout, with ".."
      {"./j*", {}},                                  // "j*" has an empty extension
      {"*.idx", {}},                                 // a pattern that matches nothing
      {"missing/*.aph", {}},                         // a directory that does not exist
      {"jokes.aph/*.*", {}},                         // a "directory" that is a file
      {"cookies/", {}},                              // an empty name part
  };
  for (const Case& c : cases) EXPECT_EQ(find_all(c.pattern), c.expected) << c.pattern;
}

TEST_F(FindTest, AbsoluteDirectoryWithBackslashes) {
  std::string pattern = root_ + "/cookies/*.APH";
  std::replace(pattern.begin(), pattern.end(), '/', '\\');
  EXPECT_EQ(find_all(pattern.c_str()), (Names{"Other.Aph", "more.aph"}));
}

TEST_F(FindTest, OversizedPatternsFindNothing) {
  std::string long_name(NAME_MAX + 1, 'a');
  make_file(std::string(NAME_MAX, 'a').c_str());
  make_file("aaaaaaaa");
  // A name part of NAME_MAX bytes fits, and reads as its first 8; one more does not fit, even
  // as "*" would match.
  EXPECT_EQ(find_all(std::string(NAME_MAX, 'a').c_str()), (Names{"aaaaaaaa"}));
  EXPECT_EQ(find_all("a*"), (Names{"aaaaaaaa", std::string(NAME_MAX, 'a')}));
  EXPECT_EQ(find_all(long_name.c_str()), Names{});
  std::string long_directory(PATH_MAX, 'd');
  EXPECT_EQ(find_all((long_directory + "/*.*").c_str()), Names{});
}

TEST_F(FindTest, CloseIsSafeAfterFailureAndTwice) {
  FindData f{};
  EXPECT_NE(find_first("missing/*.aph", &f), 0);
  EXPECT_STREQ(f.name, "");
  find_close(&f);
  find_close(&f);

  ASSERT_EQ(find_first("jokes.aph", &f), 0);
  EXPECT_STREQ(f.name, "jokes.aph");
  EXPECT_NE(find_next(&f), 0);   // the end of the search keeps the listing for lookups
  EXPECT_NE(f.dir, nullptr);
  EXPECT_NE(find_next(&f), 0);   // and stays ended
  find_close(&f);

  ASSERT_EQ(find_first("*.aph", &f), 0);   // closed in the middle of a search
  find_close(&f);
  EXPECT_EQ(f.dir, nullptr);
  find_close(&f);
}

// A search in a directory already open reads that directory, wherever its name has gone.
TEST_F(FindTest, ASearchInAnOpenDirectoryReadsThatOne) {
  const int fd = open("cookies", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(rename("cookies", "moved"), 0);
  ASSERT_EQ(mkdir("cookies", 0755), 0);
  make_file("cookies/planted.aph");
  FindData f{};
  Names names;
  for (int r = find_first_in(fd, "*.APH", &f); r == 0; r = find_next(&f)) names.push_back(f.name);
  EXPECT_NE(find_directory_fd(&f), fd);  // an open of its own
  find_close(&f);
  close(fd);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"Other.Aph", "more.aph"}));
}

// The lookups over the listing that one read of the directory made.
TEST_F(FindTest, LookupsWithoutRegardToCase) {
  for (const char* name : {"JOKES.IDX", "jokes.idx", ".jokes.idx.Ab12Cd", ".jokes.idx.short",
                           ".jokes.idx.ab-12c"}) {
    make_file(name);
  }
  FindData f{};
  ASSERT_TRUE(read_directory(".", &f));
  EXPECT_NE(find_next(&f), 0);  // a listing for lookups alone finds nothing
  auto collect = [](void* context, const char* name) {
    static_cast<Names*>(context)->push_back(name);
    return true;
  };
  Names twins;
  find_each_without_case(&f, "Jokes.Idx", collect, &twins);
  std::sort(twins.begin(), twins.end());
  EXPECT_EQ(twins, (Names{"JOKES.IDX", "jokes.idx"}));
  Names temporaries;
  find_each_temporary(&f, collect, &temporaries);
  EXPECT_EQ(temporaries, (Names{".jokes.idx.Ab12Cd"}));  // "." and six letters or digits

  // A name this run made is found by the lookups, not by a search.
  ASSERT_TRUE(find_add_name(&f, "New.idx"));
  Names added;
  find_each_without_case(&f, "NEW.IDX", collect, &added);
  EXPECT_EQ(added, (Names{"New.idx"}));
  find_close(&f);

  ASSERT_TRUE(read_directory("cookies/", &f));
  Names other;
  find_each_without_case(&f, "other.aph", collect, &other);
  EXPECT_EQ(other, (Names{"Other.Aph"}));
  find_close(&f);
  EXPECT_FALSE(read_directory("missing", &f));
}

}  // namespace
