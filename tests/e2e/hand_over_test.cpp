// The whole road: the stand-in client finds updates, hands over to updater.exe and ends; the
// updater waits for it, updates the folder and starts the client of the new release. The
// client asks about every required resource, the updater's own included, and brings that one
// up to date itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace xel2::e2e {
namespace {

TEST(HandOverTest, ClientHandsOverAndComesBackInTheNewVersion) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.1.0.0");
  WriteRelease(root.ReleaseDir(), scenario);
  root.PlaceUpdater(root.ReleaseDir());
  TAppServerProcess& server = root.StartServer();
  root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root.ClientDir());

  // Returns once the client, the updater it started and the client the updater started have
  // all ended: they share its standard output. The new client is the one large file of these
  // tests (some 40 MB under the sanitizers, 400 pieces): about 13 s on an idle machine and
  // several times that while other builds share the cores, so the bound only stops a hang.
  const RunResult run = root.RunClient({}, std::chrono::seconds(120));

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find("MainController.exe 1.1.0.0: started after update"), std::string::npos)
      << Describe(run);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
  ExpectNoStagedFiles(root.ClientDir());
  EXPECT_TRUE(IsExecutable(root.ClientDir() + "/MainController.exe"))
      << "the new client must stay executable";

  const std::string clientLog = root.WaitForClientLog("Argument 3");
  size_t from = 0;
  for (const char* line :
       {"MainController 1.0.0.0 is starting..", "Updates found, starting the updater",
        "MainController 1.1.0.0 started after update"}) {
    const size_t place = clientLog.find(line, from);
    EXPECT_NE(place, std::string::npos) << line << " (in this order)\n" << clientLog;
    if (place != std::string::npos) from = place;
  }
  const std::vector<std::string> arguments = root.RestartedClientArguments();
  ASSERT_EQ(arguments.size(), 3u) << clientLog;
  EXPECT_EQ(arguments[0], "/ROOTPROCESS:" + std::to_string(run.Pid));
  EXPECT_EQ(arguments[1], "/UPDATEKIND:3");
  EXPECT_EQ(arguments[2], "/AFTERUPDATE");

  const std::string updaterLog = root.UpdaterBootLog();
  for (const std::string& line : std::vector<std::string>{
           "Update kind: 3", "Changed files: " + std::to_string(scenario.Changes)}) {
    EXPECT_EQ(CountLines(updaterLog, line), 1u) << line << "\n" << updaterLog;
  }
}

// The updater's own run never replaces updater.exe; the client brings it up to date before it
// hands over, so one start brings the whole release, the new updater included.
TEST(HandOverTest, OneStartBringsTheWholeReleaseTheNewUpdaterIncluded) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.1.0.0");
  WriteRelease(root.ReleaseDir(), scenario);
  const std::string newUpdater = root.StampedUpdater("1.2.0.0");
  std::filesystem::copy_file(newUpdater, root.ReleaseDir() + "/updater.exe");
  TAppServerProcess& server = root.StartServer();
  root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  TSnapshot expected = UpdatedFolder(ReadFolder(root.ClientDir()), scenario);
  expected["updater.exe"] = ReadFolder(root.ReleaseDir()).at("updater.exe");

  // Two executables of some 40 MB each under the sanitizers, twice the pieces of the test above;
  // the bound stays below the test's own time-out and only stops a hang.
  const RunResult run = root.RunClient({}, std::chrono::seconds(270));

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find("MainController.exe 1.1.0.0: started after update"), std::string::npos)
      << Describe(run);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), expected);
  ExpectNoStagedFiles(root.ClientDir());
  EXPECT_TRUE(IsExecutable(root.ClientDir() + "/updater.exe"));

  const std::string clientLog = root.WaitForClientLog("Argument 3");
  size_t from = 0;
  for (const char* line :
       {"Updating the updater...", "Updater up to date", "Updates found, starting the updater",
        "MainController 1.1.0.0 started after update"}) {
    const size_t place = clientLog.find(line, from);
    EXPECT_NE(place, std::string::npos) << line << " (in this order)\n" << clientLog;
    if (place != std::string::npos) from = place;
  }
  EXPECT_EQ(CountLines(root.UpdaterBootLog(), "Changed files: " + std::to_string(scenario.Changes)),
            1u)
      << "the updater found its own file up to date\n"
      << root.UpdaterBootLog();
}

// Each start used to hand over for an updater that nothing replaced; now the client replaces it
// and, with nothing else new, starts no updater at all. A source without updater.exe never
// takes the client's away; its updater resource still differs from the client's, so the client
// hands over, and the updater finds nothing else to do.
TEST(HandOverTest, AClientKeepsItsUpdaterCurrentAndNeverLosesIt) {
  struct Case {
    const char* Name;
    bool ReleaseHasUpdater;
    const char* Logged;
    const char* Outcome;  // in the client's boot log
  };
  const Case cases[] = {
      {"a new updater", true, "Updater up to date", "No updates"},
      {"a release without an updater", false, "The source has no updater; the one in place is kept",
       "started after update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eRoot root;
    root.PlaceClient(root.ReleaseDir(), "1.0.0.0");
    if (c.ReleaseHasUpdater)
      std::filesystem::copy_file(root.StampedUpdater("1.2.0.0"),
                                 root.ReleaseDir() + "/updater.exe");
    TAppServerProcess& server = root.StartServer();
    root.InstallClient("1.0.0.0", server.Url());
    TSnapshot expected = ReadFolder(root.ClientDir());
    if (c.ReleaseHasUpdater)
      expected["updater.exe"] = ReadFolder(root.ReleaseDir()).at("updater.exe");

    const RunResult run = root.RunClient({}, std::chrono::seconds(120));

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    const std::string clientLog = root.ClientBootLog();
    EXPECT_NE(clientLog.find(c.Logged), std::string::npos) << clientLog;
    EXPECT_NE(root.WaitForClientLog(c.Outcome).find(c.Outcome), std::string::npos) << clientLog;
    if (c.ReleaseHasUpdater) {
      EXPECT_EQ(root.UpdaterBootLog(), "");
    } else {
      EXPECT_EQ(CountLines(root.UpdaterBootLog(), "Changed files: 0"), 1u) << root.UpdaterBootLog();
    }
    ExpectFolderEquals(ReadFolder(root.ClientDir()), expected);
    EXPECT_TRUE(IsExecutable(root.ClientDir() + "/updater.exe"));
  }
}

TEST(HandOverTest, ClientWithoutUpdatesStartsNoUpdater) {
  TE2eRoot root;
  root.PlaceClient(root.ReleaseDir(), "1.0.0.0");
  root.PlaceUpdater(root.ReleaseDir());
  TAppServerProcess& server = root.StartServer();
  root.InstallClient("1.0.0.0", server.Url());
  const TSnapshot before = ReadFolder(root.ClientDir());

  const RunResult run = root.RunClient({});

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(root.ClientBootLog().find("No updates"), std::string::npos) << root.ClientBootLog();
  EXPECT_EQ(root.UpdaterBootLog(), "");
  EXPECT_EQ(server.Requests("get_file"), 0u);
  ExpectFilesKept(before, ReadFolder(root.ClientDir()));
}

}  // namespace
}  // namespace xel2::e2e
