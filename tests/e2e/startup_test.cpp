// The start of updater.exe before any update: a server that refuses the connection, a second
// updater while one runs, and an updater mutex that cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_fixture.h"
#include "platform/named_mutex.h"
#include "support/scoped_env.h"

namespace xel2::e2e {
namespace {

// The connection failure is shown, the settings dialog takes the place of the run (it closes at
// once on the console), and so nothing is updated and the client is not started, even with
// "/UPDATEMODE".
TEST(StartupTest, ServerErrorWhileConnectingShowsTheBoxAndUpdatesNothing) {
  for (const char* failing : {"authentication", "get_resource_description"}) {
    SCOPED_TRACE(failing);
    TE2eRoot root;
    const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
    WriteRelease(root.ReleaseDir(), scenario);
    TAppServerProcess& server = root.StartServer({"--fail-action", failing});
    root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
    const TSnapshot before = ReadFolder(root.ClientDir());

    const RunResult run = root.RunUpdater({"/UPDATEMODE"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_NE(run.Err.find(kConnectionErrorText), std::string::npos) << Describe(run);
    EXPECT_NE(run.Err.find("Ошибка сервера, вызванная для проверки: " + std::string(failing)),
              std::string::npos)
        << Describe(run);
    ExpectFilesKept(before, ReadFolder(root.ClientDir()));
    EXPECT_EQ(server.Requests("compare_files"), 0u);
    const std::string bootLog = root.UpdaterBootLog();
    EXPECT_EQ(CountLines(bootLog, "Controller stopping..."), 0u) << bootLog;
    for (const char* line : {"Updater finished", "Connection closing...", "Connection close: ok"}) {
      EXPECT_EQ(CountLines(bootLog, line), 1u) << line << "\n" << bootLog;
    }
    EXPECT_EQ(root.ClientBootLog().find(kStartedAfterUpdate), std::string::npos)
        << root.ClientBootLog();
  }
}

// A client installed from the release of a running server, before the updater starts.
class UpdaterMutexTest : public ::testing::Test {
 protected:
  UpdaterMutexTest() : scenario_(StandardScenario(root_, "1.0.0.0", "1.0.0.0")) {
    WriteRelease(root_.ReleaseDir(), scenario_);
    server_ = &root_.StartServer();
    root_.InstallClient("1.0.0.0", server_->Url(), {}, scenario_.ClientFiles);
    before_ = ReadFolder(root_.ClientDir());
  }

  // Nothing reached the server or the client folder.
  void ExpectUntouched() const {
    EXPECT_EQ(server_->Requests("authentication"), 0u) << server_->Log();
    ExpectFilesKept(before_, ReadFolder(root_.ClientDir()));
  }

  TE2eRoot root_;
  TScenario scenario_;
  TAppServerProcess* server_ = nullptr;
  TSnapshot before_;
};

// The updater's mutex is a lock file in the runtime folder; the test takes it in that folder
// as another updater of the same user would.
TEST_F(UpdaterMutexTest, SecondUpdaterEndsWithoutATrace) {
  xel2::testing::ScopedEnvVars env;
  env.Set("XDG_RUNTIME_DIR", root_.RuntimeDir());
  const platform::NamedMutex running("Brelvo Soft Mutex: updater");
  ASSERT_TRUE(running.Owned());

  const RunResult run = root_.RunUpdater({"/UPDATEMODE"});

  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(root_.UpdaterBootLog(), "");
  ExpectUntouched();
  EXPECT_EQ(root_.ClientBootLog(), "");
}

// No updater holds the mutex, so ending silently would leave the client never started: the
// reason goes to standard error and the exit code tells the failure. Root passes every
// permission bit, so a folder takes the lock file's place.
TEST_F(UpdaterMutexTest, AMutexThatCannotBeMadeEndsWithTheReasonAndAFailure) {
  std::filesystem::create_directories(root_.RuntimeDir() + "/Brelvo_Soft_Mutex__updater.lock");

  const RunResult run = root_.RunUpdater({"/UPDATEMODE"});

  EXPECT_EQ(run.ExitCode, 1) << Describe(run);
  EXPECT_NE(run.Err.find("The updater mutex cannot be created: "), std::string::npos)
      << Describe(run);
  EXPECT_NE(run.Err.find("Brelvo_Soft_Mutex__updater.lock"), std::string::npos) << Describe(run);
  ExpectUntouched();
}

}  // namespace
}  // namespace xel2::e2e
