// The main of every test binary: GoogleTest's own, and for each case that skips, its reason
// kept where the test run's summary shows it (testing/skip_reasons.cmake): a file named by
// the case's CTest name ("BINARY.Suite.Case") in the folder that $VANDREL_SKIPPED names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

class SkipRecorder : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& info) override {
    const testing::TestResult* result = info.result();
    const char* folder = getenv("VANDREL_SKIPPED");
    if (!result->Skipped() || folder == nullptr || *folder == '\0') return;
    std::string reason;
    for (int i = 0; i < result->total_part_count(); ++i) {
      const testing::TestPartResult& part = result->GetTestPartResult(i);
      if (part.skipped()) reason = part.message();
    }
    if (reason.empty()) reason = "no reason given";
    const std::string name = std::string(program_invocation_short_name) + "." +
                             info.test_suite_name() + "." + info.name();
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) return;
    FILE* file = fopen((std::string(folder) + "/" + name).c_str(), "w");
    if (file == nullptr) return;
    fprintf(file, "%s: %s\n", name.c_str(), reason.c_str());
    fclose(file);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder);
  return RUN_ALL_TESTS();
}
