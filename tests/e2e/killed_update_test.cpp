// A real updater.exe killed with SIGKILL, as a power cut stops it, at the two moments that used
// to leave a client that could not start: in the middle of a download and at the first rename
// of the commit. The folder must hold every program file at that moment, and the client
// started again must start, settle what was left and end at the new release.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/folder_watch.h"
#include "support/fuse_image.h"

namespace xel2::e2e {
namespace {

using testing::FolderWatch;

// Long enough for a start of updater.exe under the sanitizers on a loaded machine.
constexpr std::chrono::milliseconds kMomentWait{60000};
// The client, the updater it hands over to and the client started again, all under the
// sanitizers while other builds share the cores: the bound only stops a hang.
constexpr std::chrono::seconds kRoadWait{180};
// The same road on a FUSE driver, which copies the programs of tens of MiB at a few MiB/s.
constexpr std::chrono::seconds kImageRoadWait{420};

bool EndsWith(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// Every program file of before is still there, with its old bytes or those of the release.
void ExpectEveryFileOldOrNew(const TSnapshot& before, const TSnapshot& after,
                             const TScenario& scenario) {
  for (const auto& [name, print] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << name << " is missing";
      continue;
    }
    const auto released = scenario.ReleaseSnapshot.find(name);
    EXPECT_TRUE(found->second == print ||
                (released != scenario.ReleaseSnapshot.end() && found->second == released->second))
        << name << " is neither old nor new";
  }
}

// Starts updater.exe of the client folder unattended and kills it with SIGKILL the moment the
// watch sees an event of mask on a name ending in suffix in the program folder or data/.
void KillUpdaterAt(const TE2eRoot& root, uint32_t mask, std::string_view suffix = ".~new") {
  FolderWatch watch({root.ClientDir(), root.ClientDir() + "/data"}, mask);
  RunningProgram updater(
      {root.ClientDir() + "/updater.exe", {"/UPDATEMODE"}, root.Environment(), root / "cwd"},
      root / "killed-updater.log");
  const auto name =
      watch.WaitFor([suffix](std::string_view n) { return EndsWith(n, suffix); }, kMomentWait);
  ASSERT_TRUE(name.has_value()) << "the moment never came";
  kill(updater.Pid(), SIGKILL);
  EXPECT_EQ(updater.Wait(kMomentWait), 128 + SIGKILL);
}

TEST(KilledUpdateTest, KilledDuringADownloadTheClientStillStartsAndUpdates) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  WriteRelease(root.ReleaseDir(), scenario);
  root.PlaceUpdater(root.ReleaseDir());
  // Every piece is a job that takes a thousand polls: the first download never ends by itself.
  TAppServerProcess& holding =
      root.StartServer({"--jobs", "get_file", "--job-steps", "1000"}, "", "holding");
  root.InstallClient("1.0.0.0", holding.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root.ClientDir());

  KillUpdaterAt(root, IN_CREATE);
  ExpectEveryFileOldOrNew(before, ReadFolder(root.ClientDir()), scenario);

  TAppServerProcess& server = root.StartServer({}, "", "server");
  root.WriteClientIni(server.Url());
  TSnapshot expected = UpdatedFolder(before, scenario);
  expected["Xel2Clnt.ini"] = ReadFolder(root.ClientDir())["Xel2Clnt.ini"];
  const RunResult run = root.RunClient({}, kRoadWait);

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find(kStartedAfterUpdate), std::string::npos) << Describe(run);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), expected);
  ExpectNoStagedFiles(root.ClientDir());
}

TEST(KilledUpdateTest, KilledAtTheFirstRenameOfTheCommitTheNextStartCompletesIt) {
  TE2eRoot root;
  TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  // Enough replaced files that the commit is still renaming when the kill arrives.
  for (int i = 0; i < 400; ++i) {
    const std::string name = "data/file" + std::to_string(i) + ".txt";
    scenario.Release[name] = "release 2 of " + name;
    scenario.ReleaseSnapshot[name] = Fingerprint(scenario.Release[name]);
    scenario.ClientFiles[name] = "release 1 of " + name;
  }
  WriteRelease(root.ReleaseDir(), scenario);
  root.PlaceUpdater(root.ReleaseDir());
  TAppServerProcess& server = root.StartServer();
  root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root.ClientDir());

  KillUpdaterAt(root, IN_MOVED_FROM);
  ExpectEveryFileOldOrNew(before, ReadFolder(root.ClientDir()), scenario);
  EXPECT_TRUE(PathExists(root.ClientDir() + "/xel2-commit.~jrn"))
      << "the kill came after the commit";

  const RunResult run = root.RunClient({}, kRoadWait);

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(root.ClientBootLog().find("Interrupted update completed"), std::string::npos)
      << root.ClientBootLog();
  ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
  ExpectNoStagedFiles(root.ClientDir());
  EXPECT_FALSE(PathExists(root.ClientDir() + "/xel2-commit.~jrn"));
}

// Copies every file below from into to with its bytes alone: the file systems of the images
// keep neither modes nor links, and a copy that tried to set them would fail there.
void CopyBytes(const std::string& from, const std::string& to) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    const std::filesystem::path target = to / std::filesystem::relative(entry.path(), from);
    if (entry.is_directory()) {
      std::filesystem::create_directories(target);
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + target.string());
  }
}

// The client folder on a FAT or exFAT image, which has no hard links (the old contents are set
// aside as a copy) and keeps no permission bits (every file shows one fixed mode).
class KilledUpdateOnImageTest : public ::testing::TestWithParam<testing::TImageKind> {};

TEST_P(KilledUpdateOnImageTest, KilledWhileTheClientDownloadsTheClientStillStartsAndUpdates) {
  const std::string unavailable = testing::TFuseImage::Unavailable(GetParam());
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TE2eRoot root;
  TScenario scenario = StandardScenario(root, "1.0.0.0", "1.1.0.0");
  // Only the client changes, so the download that never ends is MainController.exe's.
  scenario.ClientFiles = scenario.Release;
  scenario.Deleted.clear();
  WriteRelease(root.ReleaseDir(), scenario);
  root.PlaceUpdater(root.ReleaseDir());
  TAppServerProcess& holding =
      root.StartServer({"--jobs", "get_file", "--job-steps", "1000"}, "", "holding");
  root.InstallClient("1.0.0.0", holding.Url(), {}, scenario.ClientFiles);
  std::filesystem::rename(root.ClientDir(), root / "installed");
  const testing::TFuseImage image(GetParam(), root / "client.img", root.ClientDir());
  CopyBytes(root / "installed", root.ClientDir());
  const TSnapshot before = ReadFolder(root.ClientDir());

  KillUpdaterAt(root, IN_CREATE, "MainController.exe.~new");
  ExpectEveryFileOldOrNew(before, ReadFolder(root.ClientDir()), scenario);

  TAppServerProcess& server = root.StartServer({}, "", "server");
  root.WriteClientIni(server.Url());
  TSnapshot expected = UpdatedFolder(before, scenario);
  expected["Xel2Clnt.ini"] = ReadFolder(root.ClientDir())["Xel2Clnt.ini"];
  const RunResult run = root.RunClient({}, kImageRoadWait);

  ASSERT_EQ(run.ExitCode, 0) << Describe(run) << root.UpdaterBootLog();
  EXPECT_NE(run.Out.find(kStartedAfterUpdate), std::string::npos)
      << Describe(run) << root.UpdaterBootLog();
  ExpectFolderEquals(ReadFolder(root.ClientDir()), expected);
  ExpectNoStagedFiles(root.ClientDir());
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledUpdateOnImageTest,
                         ::testing::Values(testing::TImageKind::kExFat, testing::TImageKind::kFat),
                         [](const auto& info) { return testing::ImageKindName(info.param); });

}  // namespace
}  // namespace xel2::e2e
