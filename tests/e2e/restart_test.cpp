// The hand-over around an unattended run: the updater waits for the client process that
// started it, and starts the client again with the switches it got.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace xel2::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kWaitingText = "Ожидание завершения клиента";

// A client that has nothing to update: the release holds the same MainController.exe.
TAppServerProcess& UpToDateClient(TE2eRoot& root) {
  root.PlaceClient(root.ReleaseDir(), "1.0.0.0");
  TAppServerProcess& server = root.StartServer();
  root.InstallClient("1.0.0.0", server.Url());
  return server;
}

TEST(RestartTest, UpdaterWaitsForARootProcessThatStillRuns) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  WriteRelease(root.ReleaseDir(), scenario);
  TAppServerProcess& server = root.StartServer();
  root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  // Ends after a moment; it stays unreaped (a zombie) until the object dies, as a client whose
  // parent has not looked yet.
  RunningProgram client({"/bin/sleep", {"1.5"}, root.Environment(), ""}, root / "sleep.out");

  const RunResult run =
      root.RunUpdater({"/ROOTPROCESS:" + std::to_string(client.Pid()), "/UPDATEMODE"});

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_TRUE(client.HasEnded()) << "the updater ended before the root process";
  EXPECT_NE(run.Err.find(kWaitingText), std::string::npos) << Describe(run);
  EXPECT_EQ(ReadFileOrEmpty(root.ClientDir() + "/new.bpl"), scenario.Release.at("new.bpl"));
  EXPECT_NE(root.WaitForClientLog(kStartedAfterUpdate).find(kStartedAfterUpdate),
            std::string::npos);
}

TEST(RestartTest, RootProcessThatHasEndedOrIsNoneIsNotWaitedFor) {
  TE2eRoot scratch;
  const RunResult ended = RunToEnd({"/bin/true", {}, scratch.Environment(), ""}, 10s);
  ASSERT_EQ(ended.ExitCode, 0) << Describe(ended);
  for (const std::string& rootProcess : {std::to_string(ended.Pid), std::string("0")}) {
    SCOPED_TRACE(rootProcess);
    TE2eRoot root;
    const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
    WriteRelease(root.ReleaseDir(), scenario);
    TAppServerProcess& server = root.StartServer();
    root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);

    const RunResult run = root.RunUpdater({"/UPDATEMODE", "/ROOTPROCESS:" + rootProcess});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(run.Err.find(kWaitingText), std::string::npos) << Describe(run);
    EXPECT_EQ(ReadFileOrEmpty(root.ClientDir() + "/new.bpl"), scenario.Release.at("new.bpl"));
  }
}

// The client gets every switch in its order, without "/UPDATEMODE" (in whatever letter case it
// came), with "/AFTERUPDATE" last; a value with a blank arrives as one argument.
TEST(RestartTest, RestartedClientGetsTheSwitchesWithoutUpdateModeAndAfterUpdateLast) {
  struct Case {
    std::vector<std::string> Switches;
    std::vector<std::string> Restarted;
  };
  const Case cases[] = {
      {{"/UPDATEMODE", "/CACHE:two words", "/ROOTPROCESS:0"},
       {"/CACHE:two words", "/ROOTPROCESS:0", "/AFTERUPDATE"}},
      {{"/INSTANCE", "/updatemode", "/CACHE:say \"hi\" twice"},
       {"/INSTANCE", "/CACHE:say \"hi\" twice", "/AFTERUPDATE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Switches.front());
    TE2eRoot root;
    UpToDateClient(root);

    const RunResult run = root.RunUpdater(c.Switches);

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    const std::string log = root.WaitForClientLog("Argument " + std::to_string(c.Restarted.size()));
    EXPECT_EQ(CountLines(log, kStartedAfterUpdate), 1u) << log;
    EXPECT_EQ(root.RestartedClientArguments(), c.Restarted) << log;
    EXPECT_NE(run.Out.find(kStartedAfterUpdate), std::string::npos) << Describe(run);
  }
}

}  // namespace
}  // namespace xel2::e2e
