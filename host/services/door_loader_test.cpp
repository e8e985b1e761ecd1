#include "host/services/door_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "host/run.h"
#include "host/services/services.h"
#include "testing/e2e_support.h"

namespace {

TEST(KitVersion, FormatsMajorDotMinor) {
  struct Row {
    uint16_t version;
    const char* text;
  } rows[] = {
      {0x020A, "2.10"},  // the minor is decimal, not a hex digit
      {0x0209, "2.9"},   // no leading zero
      {0x0300, "3.0"},   // the major lies in the high byte
  };
  for (const Row& row : rows) {
    char text[16];
    format_kit_version(row.version, text, sizeof text);
    EXPECT_STREQ(text, row.text);
  }
}

TEST(DoorLoader, ReportsTheStageThatFailed) {
  TempDir dir;
  write_file(dir / "notes.so", "not a shared object\n");
  HostServiceTable table;
  fill_service_table(&table);
  char message[kLoaderMessageSize];
  LoadedDoor door;

  const std::string text_file = dir / "notes.so";
  EXPECT_FALSE(open_door(&door, text_file.c_str(), message, sizeof message));
  EXPECT_NE(std::string(message).find("cannot load door file " + text_file), std::string::npos)
      << message;
  EXPECT_EQ(door.handle, nullptr);

  ASSERT_TRUE(open_door(&door, FAKE_DOOR_OLD_KIT, message, sizeof message)) << message;
  EXPECT_FALSE(bind_door(&door, FAKE_DOOR_OLD_KIT, &table, message, sizeof message));
  EXPECT_NE(std::string(message).find("kit version 2.9, this host speaks 2.10"),
            std::string::npos)
      << message;
  close_door(&door);
  EXPECT_EQ(door.handle, nullptr);
  close_door(&door);  // a second close does nothing

  ASSERT_TRUE(open_door(&door, FAKE_DOOR_NO_ENTRY, message, sizeof message)) << message;
  EXPECT_FALSE(bind_door(&door, FAKE_DOOR_NO_ENTRY, &table, message, sizeof message));
  EXPECT_NE(std::string(message).find("missing entry door_kit_entry"), std::string::npos)
      << message;
  close_door(&door);
}

TEST(DoorLoader, BareNameIsTakenFromTheWorkingDirectory) {
  // "libc.so.6" would load from the library path if the loader passed the name on as it is.
  char message[kLoaderMessageSize];
  LoadedDoor door;
  EXPECT_FALSE(open_door(&door, "libc.so.6", message, sizeof message));
}

#ifdef VANDREL_PATH
TEST(DoorLoader, BindsTheDoorFile) {
  HostServiceTable table;
  fill_service_table(&table);
  char message[kLoaderMessageSize];
  LoadedDoor door;
  ASSERT_TRUE(open_door(&door, VANDREL_PATH, message, sizeof message)) << message;
  ASSERT_TRUE(bind_door(&door, VANDREL_PATH, &table, message, sizeof message)) << message;
  EXPECT_EQ(*door.kit_version, kKitVersion);
  EXPECT_NE(door.entry, nullptr);
  EXPECT_NE(door.variables, nullptr);
  close_door(&door);
}
#endif

TEST(DoorName, IsTheBaseNameWithoutSo) {
  struct Row {
    const char* path;
    const char* name;
  } rows[] = {
      {"/board/doors/vandrel.so", "vandrel"},  // directory and ".so" go
      {"vandrel.so", "vandrel"},               // a bare file name
      {"vandrel", "vandrel"},                  // no extension to take off
      {"libx.so.1", "libx.so.1"},              // only a final ".so" is taken off
      {".so", ".so"},                          // nothing would be left of the name
  };
  for (const Row& row : rows) {
    char name[64];
    door_name_of(row.path, name, sizeof name);
    EXPECT_STREQ(name, row.name) << row.path;
  }
}

TEST(Doorhost, RefusesDoorFilesThatFailAStage) {
  struct Row {
    const char* door;
    const char* message;  // what standard error must hold
  } rows[] = {
      {FAKE_DOOR_OLD_KIT, "kit version 2.9, this host speaks 2.10"},  // the version stage
      {FAKE_DOOR_NO_ENTRY, "missing entry door_kit_entry"},           // the entry stage
  };
  for (const Row& row : rows) {
    RunResult r = run_program({DOORHOST_PATH, "--lines", "0", row.door});
    EXPECT_EQ(r.status, kExitCannotRun) << row.door;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
