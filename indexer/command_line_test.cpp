#include "indexer/command_line.h"

#include <gtest/gtest.h>

#include <string>

TEST(SearchPattern, FromArguments) {
  struct Case {
    const char* argument;
    const char* pattern;
  } cases[] = {
      {"jokes", "jokes.aph"},
      {"jokes.txt", "jokes.aph"},      // a typed extension is replaced
      {"jokes.aph", "jokes.aph"},
      {"*", "*.aph"},
      {"*.*", "*.aph"},
      {"j*.bak", "j*.aph"},
      {"..\\jokes", "..\\jokes.aph"},  // the cut is made in the last component only
      {"../jokes", "../jokes.aph"},
      {"../my.dir/*", "../my.dir/*.aph"},
      {"-x", "-x.aph"},                // no options: a pattern like any other
      {"a.b", "a.aph"},
  };
  for (const Case& c : cases) {
    char out[64];
    ASSERT_TRUE(make_search_pattern(c.argument, out, sizeof out)) << c.argument;
    EXPECT_STREQ(out, c.pattern) << c.argument;
  }
  char small[10];
  EXPECT_TRUE(make_search_pattern("12345", small, sizeof small));
  EXPECT_FALSE(make_search_pattern("123456", small, sizeof small));
}
