/*
 * Checks snapshots first as bytes in memory, then as files in a real state directory. The tests in
 * memory pass `sample` through snapshot_encode and snapshot_decode: whole, damaged after encoding,
 * or changed before it, so that the check still matches and only the values can be refused. Those
 * on disk share a fixture that opens a state directory and works out the file's name, then write,
 * cut or replace that file between calls.
 */
#include "host/draw/dir_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/e2e_support.h"

namespace {

// Holds one member that can be shown and two that cannot, for different reasons. Those two have
// zero records and identity, as snapshot_decode demands; WISDOM keeps the name of an index though
// its cookie file is missing, which is valid.
DirSnapshot sample() {
  DirSnapshot s = {};
  s.directory = 0x1122334455667788ull;
  snprintf(s.name, sizeof s.name, "MIX");
  s.shadow_case = name_case("mix.APH");
  s.count = 3;
  s.member[0] = {"JOKES", MemberFiles::kUsable, name_case("Jokes.APH"), name_case("Jokes.idx"),
                 40, 0xABCDEF};
  s.member[1] = {"WISDOM", MemberFiles::kMissing, kNoFile, name_case("WISDOM.idx"), 0, 0};
  s.member[2] = {"LINUX", MemberFiles::kEmpty, name_case("LINUX.APH"), name_case("linux.idx"),
                 0, 0};
  return s;
}

std::vector<unsigned char> encoded(const DirSnapshot& s) {
  std::vector<unsigned char> bytes(kLargestSnapshotFile);
  bytes.resize(snapshot_encode(s, bytes.data(), bytes.size()));
  return bytes;
}

// Compares field by field and only up to `count`, since decoding does not fill the members past
// it. The count is asserted before the loop; a failure there ends this helper, not the test that
// called it.
void expect_same(const DirSnapshot& a, const DirSnapshot& b) {
  EXPECT_EQ(a.directory, b.directory);
  EXPECT_STREQ(a.name, b.name);
  EXPECT_EQ(a.shadow_case, b.shadow_case);
  ASSERT_EQ(a.count, b.count);
  for (uint16_t i = 0; i < a.count; ++i) {
    EXPECT_STREQ(a.member[i].name, b.member[i].name) << i;
    EXPECT_EQ(a.member[i].files, b.member[i].files) << i;
    EXPECT_EQ(a.member[i].cookie_case, b.member[i].cookie_case) << i;
    EXPECT_EQ(a.member[i].index_case, b.member[i].index_case) << i;
    EXPECT_EQ(a.member[i].records, b.member[i].records) << i;
    EXPECT_EQ(a.member[i].identity, b.member[i].identity) << i;
  }
}

TEST(DirSnapshot, IsReadAsItWasWritten) {
  const DirSnapshot s = sample();
  const std::vector<unsigned char> bytes = encoded(s);
  ASSERT_EQ(bytes.size(), kSnapshotHeaderSize + 3 * kSnapshotEntrySize + 8);
  DirSnapshot read;
  ASSERT_TRUE(snapshot_decode(bytes.data(), bytes.size(), &read));
  expect_same(s, read);
}

TEST(DirSnapshot, NoFileCutShortOrChangedByOneByteIsOne) {
  const std::vector<unsigned char> bytes = encoded(sample());
  DirSnapshot read;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(snapshot_decode(bytes.data(), cut, &read)) << "cut to " << cut;
  }
  std::vector<unsigned char> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(snapshot_decode(longer.data(), longer.size(), &read)) << "a byte more";
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<unsigned char> changed = bytes;
    // One bit flipped in each byte in turn reaches the mark, the reserved bytes, the entries and
    // the check itself.
    changed[at] ^= 0x10;
    EXPECT_FALSE(snapshot_decode(changed.data(), changed.size(), &read)) << "byte " << at;
  }
}

// Values no run writes are refused even where the check holds.
TEST(DirSnapshot, HoldsNothingASnapshotCannotHold) {
  struct Row {
    const char* what;
    void (*change)(DirSnapshot*);
  } rows[] = {
      {"a member that can be shown without records",
       [](DirSnapshot* s) { s->member[0].records = 0; }},
      {"one that cannot, with records", [](DirSnapshot* s) { s->member[1].records = 3; }},
      {"one that cannot, with an identity", [](DirSnapshot* s) { s->member[2].identity = 9; }},
      {"one that can be shown without its cookie file",
       [](DirSnapshot* s) { s->member[0].cookie_case = kNoFile; }},
      {"a case past 12 bytes", [](DirSnapshot* s) { s->member[2].index_case = 1u << 12; }},
      {"a shadowed file's case past 12 bytes", [](DirSnapshot* s) { s->shadow_case = 0x8000; }},
      {"what its files are, unknown",
       [](DirSnapshot* s) { s->member[1].files = static_cast<MemberFiles>(9); }},
      {"a name in lower case", [](DirSnapshot* s) { s->member[1].name[0] = 'w'; }},
  };
  for (const Row& row : rows) {
    DirSnapshot s = sample();
    row.change(&s);
    const std::vector<unsigned char> bytes = encoded(s);
    // snapshot_encode looks only at the count and the buffer's size, so these snapshots still
    // become bytes. Without this line an empty result would be refused for its length, and the row
    // would pass for the wrong reason.
    ASSERT_FALSE(bytes.empty()) << row.what;
    DirSnapshot read;
    EXPECT_FALSE(snapshot_decode(bytes.data(), bytes.size(), &read)) << row.what;
  }
}

TEST(DirSnapshot, ANameComesBackInTheCaseItWasFoundIn) {
  for (const char* found : {"JOKES.APH", "jokes.aph", "JoKeS.ApH", "C00009.idx", "a-b_1.IDX",
                            "ABCDEFGH.aph", "abcdefgh.idx", "X.APH"}) {
    std::string upper = found;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    char out[16];
    name_in_case(upper.c_str(), name_case(found), out);
    EXPECT_STREQ(out, found);
  }
  EXPECT_EQ(name_case("JOKES.APH"), 0u);
  // Byte 0 is the J and byte 1 the dot; i, d and x set bits 2, 3 and 4, so 4 + 8 + 16 = 28, or
  // 0x1C.
  EXPECT_EQ(name_case("J.idx"), 0x1Cu);
}

TEST(DirSnapshot, ADirectoryIsSettledTwoSecondsAfterItsChange) {
  struct stat info = {};
  info.st_mtim.tv_sec = 1000;
  EXPECT_FALSE(dir_settled(info, 1000));
  EXPECT_FALSE(dir_settled(info, 1001));
  EXPECT_TRUE(dir_settled(info, 1002));
  EXPECT_TRUE(dir_settled(info, 5000));
  // Any of its times moves its identity.
  const uint64_t identity = dir_identity(info);
  for (int field = 0; field < 5; ++field) {
    struct stat other = info;
    switch (field) {
      case 0: other.st_dev += 1; break;
      case 1: other.st_ino += 1; break;
      case 2: other.st_mtim.tv_nsec += 1; break;
      case 3: other.st_ctim.tv_sec += 1; break;
      case 4: other.st_ctim.tv_nsec += 1; break;
    }
    EXPECT_NE(dir_identity(other), identity) << field;
  }
}

// Gives each test a state directory and a snapshot name to work with. TearDown runs before the
// fixture's members are destroyed, and so closes the state directory while `dir` still stands.
class SnapshotFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char message[512];
    ASSERT_TRUE(state_dir_open(dir.path.c_str(), &state, message, sizeof message)) << message;
    // The cookie directory need not exist, as its path only goes into the hash at the front of the
    // name.
    snapshot_file_name(state.key, "/srv/bbs/COOKIES/", "MIX", name, sizeof name);
  }
  void TearDown() override { state_dir_close(&state); }

  TempDir dir;
  StateDir state = {-1, {}};
  char name[128];
};

TEST_F(SnapshotFileTest, IsWrittenAndReadInPlace) {
  // The first 16 characters are the hash, which depends on the key, so only the rest is compared.
  EXPECT_EQ(std::string(name).substr(16), "-MIX.dir");
  char other[128];
  snapshot_file_name(state.key, "/srv/other/COOKIES/", "MIX", other, sizeof other);
  EXPECT_STRNE(name, other) << "each cookie directory has its own";

  DirSnapshot read;
  EXPECT_FALSE(snapshot_read(state, name, &read)) << "none yet";
  DirSnapshot s = sample();
  ASSERT_TRUE(snapshot_write(state, name, s));
  ASSERT_TRUE(snapshot_read(state, name, &read));
  expect_same(s, read);
  // A smaller one after it leaves no bytes of the larger behind.
  s.count = 1;
  ASSERT_TRUE(snapshot_write(state, name, s));
  ASSERT_TRUE(snapshot_read(state, name, &read));
  expect_same(s, read);
  EXPECT_EQ(read_file(dir / name).size(), kSnapshotHeaderSize + kSnapshotEntrySize + 8);
  // One torn is none, and is written over.
  write_file(dir / name, read_file(dir / name).substr(0, 40));
  // Forty bytes keep the mark but not the length, so reading refuses the file while writing still
  // knows it for a snapshot and may replace it.
  EXPECT_FALSE(snapshot_read(state, name, &read));
  ASSERT_TRUE(snapshot_write(state, name, s));
  EXPECT_TRUE(snapshot_read(state, name, &read));
  EXPECT_EQ(list_dir(dir.path).size(), 2u) << "the key and the snapshot, nothing beside";
}

TEST_F(SnapshotFileTest, AFileOfItsNameThatIsNoSnapshotIsLeftAlone) {
  write_file(dir / name, "the sysop's notes\n");
  EXPECT_FALSE(snapshot_write(state, name, sample()));
  EXPECT_EQ(read_file(dir / name), "the sysop's notes\n");
  unlink((dir / name).c_str());
  write_file(dir / "elsewhere", "");
  // The link leads to an empty regular file, which snapshot_write would accept under its own name,
  // so it is the link alone that stops the write.
  ASSERT_EQ(symlink("elsewhere", (dir / name).c_str()), 0);
  EXPECT_FALSE(snapshot_write(state, name, sample())) << "a link is not written through";
  EXPECT_EQ(read_file(dir / "elsewhere"), "");
  DirSnapshot read;
  EXPECT_FALSE(snapshot_read(state, name, &read)) << "nor read through";
}

}  // namespace
