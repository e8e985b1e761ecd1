#include "dos/name_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/e2e_support.h"

namespace {

// The choice among a directory's entries, offered in directory order.
TEST(NameChoice, ExactSpellingElseTheFirstInDirectoryOrderButIndexesInByteOrder) {
  struct Row {
    const char* what;
    std::vector<std::string> entries;
    const char* wanted;
    const char* chosen;  // "" for none
  } rows[] = {
      {"none matches", {"jokes.ap", "JOKES.APHX"}, "JOKES.APH", ""},
      {"one in another case", {"jokes.idx", "jokes.aph"}, "JOKES.APH", "jokes.aph"},
      {"the first of several in other cases", {"Jokes.Aph", "jokes.aph"}, "JOKES.APH",
       "Jokes.Aph"},
      {"the exact one, wherever it stands", {"jokes.aph", "Jokes.Aph", "JOKES.APH"},
       "JOKES.APH", "JOKES.APH"},
      {"only ASCII letters fold", {"caf\xc9.aph"}, "CAF\xe9.APH", ""},
      {"other bytes must be equal", {"a_b.aph", "a-b.aph"}, "A-B.APH", "a-b.aph"},
      // An index: however it is asked for and wherever it stands, the first in byte order.
      {"an index: capitals first", {"jokes.idx", "JOKES.IDX"}, "jokes.IDX", "JOKES.IDX"},
      {"an index: not the exact spelling", {"Jokes.idx", "jokes.idx", "JOKES.idx"}, "jokes.idx",
       "JOKES.idx"},
      {"an index alone in another case", {"jokes.aph", "Jokes.Idx"}, "JOKES.IDX", "Jokes.Idx"},
      {"no index", {"jokes.aph", "jokes.idxx"}, "JOKES.IDX", ""},
      {"a name of just the extension is none", {".idx"}, ".IDX", ".idx"},
  };
  for (const Row& row : rows) {
    NameChoice choice;
    name_choice_start(&choice, row.wanted);
    for (size_t i = 0; i < row.entries.size() && !choice.exact; ++i) {
      name_choice_offer(&choice, row.entries[i].c_str());
    }
    EXPECT_EQ(choice.found ? std::string(choice.chosen) : "", row.chosen) << row.what;
  }
}

}  // namespace
