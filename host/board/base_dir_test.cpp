#include "host/board/base_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "kit/door_kit.h"

namespace {

TEST(BaseDir, EndsInASeparatorAndFitsTheDoor) {
  char out[kLongestBaseDir + 1];
  char message[256];
  ASSERT_TRUE(make_base_dir("/board", out, sizeof out, message, sizeof message));
  EXPECT_STREQ(out, "/board/");
  ASSERT_TRUE(make_base_dir("/board/", out, sizeof out, message, sizeof message));
  EXPECT_STREQ(out, "/board/");  // a separator given is not doubled

  const std::string longest = "/" + std::string(kLongestBaseDir - 2, 'a');  // '/' added: 72
  ASSERT_TRUE(make_base_dir(longest.c_str(), out, sizeof out, message, sizeof message));
  EXPECT_EQ(std::string(out), longest + "/");
  const std::string too_long = longest + "b";  // 73 with its separator
  EXPECT_FALSE(make_base_dir(too_long.c_str(), out, sizeof out, message, sizeof message));
  EXPECT_NE(std::string(message).find("73 characters"), std::string::npos) << message;

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string want = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/");
  const bool fits = want.size() <= kLongestBaseDir;  // the working directory is the default
  EXPECT_EQ(make_base_dir(nullptr, out, sizeof out, message, sizeof message), fits);
  if (fits) {
    EXPECT_EQ(std::string(out), want);
  }
}

}  // namespace
