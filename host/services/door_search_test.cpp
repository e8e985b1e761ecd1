#include "host/services/door_search.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "host/services/dos_path.h"
#include "testing/e2e_support.h"

namespace {

TEST(DoorSearch, BareNamesAreLookedUpPathsAreNot) {
  EXPECT_TRUE(is_bare_door_name("vandrel"));
  EXPECT_TRUE(is_bare_door_name("vandrel.so"));
  EXPECT_FALSE(is_bare_door_name("./vandrel.so"));
  EXPECT_FALSE(is_bare_door_name("/usr/lib/vandrel/doors/vandrel.so"));
}

TEST(DoorSearch, FirstFolderThatHoldsTheDoorWins) {
  TempDir root;
  for (const char* dir : {"first", "second", "installed"}) mkdir((root / dir).c_str(), 0700);
  write_file(root / "second/vandrel.so", "door");
  write_file(root / "installed/vandrel.so", "door");
  write_file(root / "installed/other.so", "door");
  write_file(root / "installed/plain.door", "door");
  mkdir((root / "first/dir.so").c_str(), 0700);
  write_file(root / "installed/dir.so", "door");
  const std::string installed = root / "installed";
  const std::string both = root / "first" + ":" + root / "second";
  struct Row {
    const char* name;
    std::string search_path;
    std::string want;
    const char* what;
  } rows[] = {
      {"vandrel", both, root / "second/vandrel.so", "the path's folders come first, in order"},
      {"vandrel", "", root / "installed/vandrel.so", "no path: the installed folder"},
      {"vandrel", "::" + root / "second" + ":", root / "second/vandrel.so",
       "empty entries are skipped, not the working directory"},
      {"vandrel", root / "second/", root / "second/vandrel.so", "a folder ending in '/'"},
      {"vandrel.so", both, root / "second/vandrel.so", "a name with its extension"},
      {"other", both, root / "installed/other.so", "not on the path: the installed folder"},
      {"plain.door", both, root / "installed/plain.door", "another extension is kept as it is"},
      {"dir", both, root / "installed/dir.so", "a directory of that name is no door"},
  };
  for (const Row& row : rows) {
    char out[kHostPathSize];
    char message[512] = "";
    ASSERT_TRUE(find_door_file(row.name, row.search_path.c_str(), installed.c_str(), out,
                               sizeof out, message, sizeof message))
        << row.what << ": " << message;
    EXPECT_EQ(std::string(out), row.want) << row.what;
  }
}

TEST(DoorSearch, DoorFoundNowhereNamesWhereItLooked) {
  TempDir root;
  char out[kHostPathSize];
  char message[512] = "";
  const std::string search_path = root / "a" + ":" + root / "b";
  const std::string installed = root / "doors";
  EXPECT_FALSE(find_door_file("vandrel", search_path.c_str(), installed.c_str(), out,
                              sizeof out, message, sizeof message));
  const std::string want = "door vandrel not found: no vandrel.so in " + root / "a" + ", " +
                           root / "b" + ", " + installed + " (VANDREL_DOOR_PATH";
  EXPECT_EQ(std::string(message).substr(0, want.size()), want) << message;

  EXPECT_FALSE(find_door_file("vandrel", nullptr, nullptr, out, sizeof out, message,
                              sizeof message));
  EXPECT_NE(std::string(message).find("no vandrel.so in any folder"), std::string::npos)
      << message;
}

TEST(DoorSearch, InstalledFolderLiesBesideTheProgram) {
  char dir[kHostPathSize];
  ASSERT_TRUE(installed_door_dir(dir, sizeof dir));
  char program[kHostPathSize];
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  ASSERT_GT(n, 0);
  std::string folder(program, static_cast<size_t>(n));
  folder.erase(folder.rfind('/'));
  EXPECT_EQ(std::string(dir).substr(0, folder.size() + 1), folder + "/") << dir;
  EXPECT_NE(std::string(dir).find("/vandrel/doors"), std::string::npos) << dir;
}

}  // namespace
