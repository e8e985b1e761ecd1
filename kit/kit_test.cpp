// The kit's binding and run rules, with a door_main of the test's own.
#include "kit/door_kit.h"

#include <gtest/gtest.h>

namespace {

HostServiceTable empty_table = {};

int16_t seen_argc = -1;
char** seen_argv = nullptr;
bool exit_early = false;
bool reached_after_exit = false;
int16_t nested_result = 0;
bool run_nested = false;

}  // namespace

void door_main(int16_t argc, char** argv) {
  seen_argc = argc;
  seen_argv = argv;
  if (run_nested) {
    run_nested = false;
    exit_early = true;
    nested_result = door_kit_entry(0, nullptr);  // ends through door_exit
    exit_early = false;
    return;
  }
  if (exit_early) {
    door_exit();
    reached_after_exit = true;
  }
}

// Runs first: the kit starts unbound, and a refused bind leaves it so.
TEST(KitTest, RefusesToRunUntilBoundToAHostOfItsOwnVersion) {
  EXPECT_EQ(door_kit_version, kKitVersion);
  EXPECT_EQ(door_kit_entry(0, nullptr), -2);
  EXPECT_EQ(seen_argc, -1) << "door_main must not run unbound";

  struct Row {
    uint16_t version;
    const HostServiceTable* table;
    const char* proves;
  } rows[] = {
      {0x0209, &empty_table, "an older minor version is another version"},
      {0x030A, &empty_table, "another major version"},
      {0x0A02, &empty_table, "the bytes swapped"},
      {kKitVersion, nullptr, "no table to bind"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(door_kit_bind(row.version, row.table), -1) << row.proves;
    EXPECT_EQ(door_kit_entry(0, nullptr), -2) << row.proves;
  }
  EXPECT_EQ(seen_argc, -1);
}

TEST(KitTest, RunsDoorMainAndReportsHowItEnded) {
  ASSERT_EQ(door_kit_bind(kKitVersion, &empty_table), 0);
  EXPECT_EQ(kit_services, &empty_table);

  char arg0[] = "VANDREL";
  char arg1[] = "jokes";
  char* argv[] = {arg0, arg1, nullptr};
  EXPECT_EQ(door_kit_entry(2, argv), 0);
  EXPECT_EQ(seen_argc, 2);
  EXPECT_EQ(seen_argv, argv);

  exit_early = true;
  EXPECT_EQ(door_kit_entry(1, argv), -1);
  EXPECT_FALSE(reached_after_exit);
  exit_early = false;

  // After an exit the kit runs normally again.
  EXPECT_EQ(door_kit_entry(1, argv), 0);

  // A refused bind leaves the earlier binding in place.
  HostServiceTable other = {};
  EXPECT_EQ(door_kit_bind(0x0101, &other), -1);
  EXPECT_EQ(kit_services, &empty_table);
}

TEST(KitTest, ExitFromANestedRunEndsOnlyThatRun) {
  ASSERT_EQ(door_kit_bind(kKitVersion, &empty_table), 0);
  run_nested = true;
  EXPECT_EQ(door_kit_entry(1, nullptr), 0);
  EXPECT_EQ(nested_result, -1);
}
