#include "host/draw/state_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/e2e_support.h"

namespace {

DeckState one_member(uint64_t caller, const char* name, uint64_t position) {
  DeckState s = {};
  s.caller = caller;
  upper_name(name, s.name);
  s.members = 1;
  upper_name(name, s.member[0].name);
  s.member[0].records = 10;
  s.member[0].position = position;
  return s;
}

TEST(StateDir, MakesItsKeyOnceAndKeepsIt) {
  TempDir dir;
  StateDir a;
  StateDir b;
  char message[512] = "";
  ASSERT_TRUE(state_dir_open(dir.path.c_str(), &a, message, sizeof message)) << message;
  ASSERT_TRUE(state_dir_open(dir.path.c_str(), &b, message, sizeof message)) << message;
  EXPECT_EQ(a.key.k0, b.key.k0);
  EXPECT_EQ(a.key.k1, b.key.k1);
  struct stat info = {};
  ASSERT_EQ(stat((dir / kCallersKeyFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 16);
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{kCallersKeyFile});
  state_dir_close(&a);
  state_dir_close(&b);
  TempDir other;
  StateDir c;
  ASSERT_TRUE(state_dir_open(other.path.c_str(), &c, message, sizeof message)) << message;
  EXPECT_NE(c.key.k0, b.key.k0) << "every directory has a key of its own";
  state_dir_close(&c);
}

TEST(StateDir, RefusesADirectoryItCannotUse) {
  TempDir dir;
  char message[512] = "";
  StateDir s;
  EXPECT_FALSE(state_dir_open((dir / "missing").c_str(), &s, message, sizeof message));
  EXPECT_NE(std::string(message).find("No such file"), std::string::npos) << message;
  write_file(dir / kCallersKeyFile, "short");
  EXPECT_FALSE(state_dir_open(dir.path.c_str(), &s, message, sizeof message));
  EXPECT_NE(std::string(message).find("16 bytes"), std::string::npos) << message;
  TempDir linked;
  ASSERT_EQ(symlink((dir / kCallersKeyFile).c_str(), (linked / kCallersKeyFile).c_str()), 0);
  EXPECT_FALSE(state_dir_open(linked.path.c_str(), &s, message, sizeof message));
  EXPECT_NE(std::string(message).find("a link"), std::string::npos) << message;
  TempDir odd;
  ASSERT_EQ(mkdir((odd / kCallersKeyFile).c_str(), 0700), 0);
  EXPECT_FALSE(state_dir_open(odd.path.c_str(), &s, message, sizeof message));
  EXPECT_NE(std::string(message).find("no regular file"), std::string::npos) << message;
  if (geteuid() != 0) {
    TempDir shut;
    chmod(shut.path.c_str(), 0500);
    EXPECT_FALSE(state_dir_open(shut.path.c_str(), &s, message, sizeof message));
    EXPECT_NE(std::string(message).find("cannot make its key"), std::string::npos) << message;
    chmod(shut.path.c_str(), 0700);
  }
}

TEST(StateDir, NamesADeckFileWithoutTheCallersKey) {
  char name[64];
  deck_file_name(0x00ab, "JOKES", name, sizeof name);
  EXPECT_STREQ(name, "00000000000000ab-JOKES.deck");
  deck_file_name(1, "A.B%~", name, sizeof name);
  EXPECT_STREQ(name, "0000000000000001-A%2EB%25%7E.deck");
}

class DeckFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_dir_open(dir.path.c_str(), &state, message, sizeof message)) << message;
  }
  void TearDown() override { state_dir_close(&state); }
  DeckLoad load(const char* file, DeckState* s, uint64_t caller = 7, const char* name = "JOKES") {
    DeckLock lock;
    const DeckLoad result = deck_lock_and_read(&state, file, caller, name, &lock, s, message,
                                               sizeof message);
    deck_unlock(&lock);
    return result;
  }
  TempDir dir;
  StateDir state;
  char message[512] = "";
};

TEST_F(DeckFileTest, ReplacesADeckWholeAndLeavesNothingBeside) {
  DeckState s;
  EXPECT_EQ(load("a.deck", &s), DeckLoad::kNew);
  for (uint64_t position = 1; position <= 3; ++position) {
    DeckLock lock;
    ASSERT_NE(deck_lock_and_read(&state, "a.deck", 7, "JOKES", &lock, &s, message,
                                 sizeof message),
              DeckLoad::kFailed);
    ASSERT_TRUE(deck_write(&state, &lock, "a.deck", one_member(7, "JOKES", position), message,
                           sizeof message))
        << message;
    deck_unlock(&lock);
    ASSERT_EQ(load("a.deck", &s), DeckLoad::kLoaded) << message;
    EXPECT_EQ(s.member[0].position, position);
  }
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.deck", kCallersKeyFile}));
  struct stat info = {};
  ASSERT_EQ(stat((dir / "a.deck").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// What may stand where a deck file belongs: each gives no deck, and what is not a deck file
// of this caller is left as it was.
TEST_F(DeckFileTest, TellsWhatStandsInADecksPlace) {
  DeckState s;
  const DeckState good = one_member(7, "JOKES", 1);
  unsigned char bytes[kLargestDeckFile];
  const size_t size = deck_encode(good, bytes, sizeof bytes);
  const std::string whole(reinterpret_cast<char*>(bytes), size);
  struct Row {
    const char* what;
    std::string file;  // written as the deck file; "" with `link` set: a link to elsewhere
    bool link;
    bool directory;
    DeckLoad load;
    bool kept;  // the file is left as it was
  } rows[] = {
      {"a deck", whole, false, false, DeckLoad::kLoaded, true},
      {"an empty file", "", false, false, DeckLoad::kNew, true},
      {"a torn deck", whole.substr(0, 60), false, false, DeckLoad::kTorn, true},
      {"text", "my notes\n", false, false, DeckLoad::kForeign, true},
      {"a link", "", true, false, DeckLoad::kForeign, true},
      {"a directory", "", false, true, DeckLoad::kForeign, true},
  };
  for (const Row& row : rows) {
    const std::string path = dir / "x.deck";
    unlink(path.c_str());
    rmdir(path.c_str());
    write_file(dir / "elsewhere", "precious\n");
    if (row.link) {
      ASSERT_EQ(symlink("elsewhere", path.c_str()), 0);
    } else if (row.directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
      write_file(path, row.file);
    }
    EXPECT_EQ(load("x.deck", &s), row.load) << row.what << ": " << message;
    if (!row.link && !row.directory) {
      EXPECT_EQ(read_file(path), row.file) << row.what;
    }
    EXPECT_EQ(read_file(dir / "elsewhere"), "precious\n") << row.what;
  }
  unlink((dir / "x.deck").c_str());
  rmdir((dir / "x.deck").c_str());
  write_file(dir / "x.deck", whole);
  EXPECT_EQ(load("x.deck", &s, 8), DeckLoad::kForeign) << "another caller's";
  EXPECT_EQ(load("x.deck", &s, 7, "WISDOM"), DeckLoad::kForeign) << "another name's";
}

TEST_F(DeckFileTest, ALockIsHeldUntilReleased) {
  DeckState s;
  DeckLock first;
  ASSERT_EQ(deck_lock_and_read(&state, "l.deck", 7, "JOKES", &first, &s, message,
                               sizeof message),
            DeckLoad::kNew);
  const pid_t child = fork();
  if (child == 0) {
    // The other run waits, and gives up after kDeckLockWaitMs.
    StateDir again;
    char why[512];
    if (!state_dir_open(dir.path.c_str(), &again, why, sizeof why)) _exit(2);
    DeckLock second;
    DeckState t;
    const DeckLoad got = deck_lock_and_read(&again, "l.deck", 7, "JOKES", &second, &t, why,
                                            sizeof why);
    _exit(got == DeckLoad::kFailed && strstr(why, "another run holds it") != nullptr ? 0 : 1);
  }
  EXPECT_EQ(wait_child(child), 0);
  deck_unlock(&first);
  EXPECT_EQ(load("l.deck", &s), DeckLoad::kNew);
}

// A deck that loses members is shorter: it is written beside and renamed over the old.
TEST_F(DeckFileTest, AShorterDeckReplacesTheFile) {
  DeckState s;
  DeckLock lock;
  ASSERT_EQ(deck_lock_and_read(&state, "g.deck", 7, "G", &lock, &s, message, sizeof message),
            DeckLoad::kNew);
  DeckState two = one_member(7, "G", 1);
  two.members = 2;
  two.member[1] = two.member[0];
  upper_name("B", two.member[1].name);
  ASSERT_TRUE(deck_write(&state, &lock, "g.deck", two, message, sizeof message)) << message;
  deck_unlock(&lock);
  ASSERT_EQ(deck_lock_and_read(&state, "g.deck", 7, "G", &lock, &s, message, sizeof message),
            DeckLoad::kLoaded);
  ASSERT_TRUE(deck_write(&state, &lock, "g.deck", one_member(7, "G", 2), message,
                         sizeof message))
      << message;
  deck_unlock(&lock);
  ASSERT_EQ(load("g.deck", &s, 7, "G"), DeckLoad::kLoaded) << message;
  EXPECT_EQ(s.members, 1u);
  EXPECT_EQ(s.member[0].position, 2u);
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{kCallersKeyFile, "g.deck"}));
}

TEST_F(DeckFileTest, AWriteThatCannotBeMadeLeavesTheOldDeck) {
  DeckState s;
  DeckLock lock;
  ASSERT_EQ(deck_lock_and_read(&state, "w.deck", 7, "JOKES", &lock, &s, message,
                               sizeof message),
            DeckLoad::kNew);
  ASSERT_TRUE(deck_write(&state, &lock, "w.deck", one_member(7, "JOKES", 1), message,
                         sizeof message));
  deck_unlock(&lock);
  if (!make_unwritable(dir / "w.deck", dir.path, true)) {
    GTEST_SKIP() << "the file system makes no file immutable, and root writes any other";
  }
  const DeckLoad got =
      deck_lock_and_read(&state, "w.deck", 7, "JOKES", &lock, &s, message, sizeof message);
  const bool written = got == DeckLoad::kLoaded &&
                       deck_write(&state, &lock, "w.deck", one_member(7, "JOKES", 2), message,
                                  sizeof message);
  deck_unlock(&lock);
  make_unwritable(dir / "w.deck", dir.path, false);
  EXPECT_EQ(got, DeckLoad::kLoaded) << message;
  EXPECT_FALSE(written);
  EXPECT_NE(std::string(message).find("cannot "), std::string::npos) << message;
  ASSERT_EQ(load("w.deck", &s), DeckLoad::kLoaded);
  EXPECT_EQ(s.member[0].position, 1u);
}

}  // namespace
