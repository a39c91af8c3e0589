// Unattended runs that fail: whatever goes wrong, the program folder is left as it was (only
// staged copies may stay for reuse), nothing is written outside it, the error is shown and
// logged, and the client is started again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace xel2::e2e {
namespace {

// Stands for the root folder of the test in a row's texts.
constexpr std::string_view kRootMark = "{root}";

std::string WithRoot(std::string text, const TE2eRoot& root) {
  if (const size_t place = text.find(kRootMark); place != std::string::npos) {
    text.replace(place, kRootMark.size(), root.Path());
  }
  return text;
}

std::vector<std::string> WithRoot(std::vector<std::string> texts, const TE2eRoot& root) {
  for (std::string& text : texts) text = WithRoot(text, root);
  return texts;
}

TEST(FailedUpdateTest, LeavesTheFolderAsItWasAndStartsTheClientAgain) {
  struct Case {
    const char* Name;
    std::vector<std::string> ServerOptions;
    std::vector<std::string> Switches;
    const char* Says;  // in the error box and the boot log besides the update error text
    // Paths (below the root) that a run which followed the name would have written.
    std::vector<std::string> Outside;
  };
  const Case cases[] = {
      {"a piece whose part_size is wrong, in the third file",
       {"--fail-part-size", "3"},
       {"/UPDATEMODE"},
       "Assertion failure",
       {}},
      {"a name that climbs out of the folder",
       {"--inject-name", "..\\outside.txt"},
       {"/UPDATEMODE"},
       "",
       {"outside.txt", "outside.txt.~new", "outside.txt.~del"}},
      {"a name below a subfolder that climbs out",
       {"--inject-name", "data\\..\\..\\outside.txt"},
       {"/UPDATEMODE"},
       "",
       {"outside.txt", "outside.txt.~new", "outside.txt.~del"}},
      {"a name with a drive",
       {"--inject-name", "C:\\outside.txt"},
       {"/UPDATEMODE"},
       "",
       {"client/C:", "client/c:"}},
      {"an absolute name",
       {"--inject-name", "{root}/absolute.txt"},
       {"/UPDATEMODE"},
       "",
       {"absolute.txt", "absolute.txt.~new"}},
      {"a root process id that is no number", {}, {"/UPDATEMODE", "/ROOTPROCESS:abc"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eRoot root;
    const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
    WriteRelease(root.ReleaseDir(), scenario);
    TAppServerProcess& server = root.StartServer(WithRoot(c.ServerOptions, root));
    root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
    const TSnapshot before = ReadFolder(root.ClientDir());
    std::vector<std::string> staged;
    for (const auto& [name, print] : scenario.ReleaseSnapshot) staged.push_back(name + ".~new");

    const RunResult run = root.RunUpdater(c.Switches);

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    ExpectFilesKept(before, ReadFolder(root.ClientDir()), staged);
    for (const std::string& path : c.Outside) {
      EXPECT_FALSE(PathExists(root / path)) << path << " was written";
    }
    const std::string bootLog = root.UpdaterBootLog();
    for (const std::string& text : {std::string(kUpdateErrorText), std::string(c.Says)}) {
      EXPECT_NE(run.Err.find(text), std::string::npos) << text << "\n" << Describe(run);
      EXPECT_NE(bootLog.find(text), std::string::npos) << text << "\n" << bootLog;
    }
    EXPECT_NE(root.WaitForClientLog(kStartedAfterUpdate).find(kStartedAfterUpdate),
              std::string::npos);
  }
}

}  // namespace
}  // namespace xel2::e2e
