// updater.exe on a desktop: an X server of the test's own (Xvfb), the windowed interface chosen
// because DISPLAY is set, and a user's input through xdotool. The tests skip when Xvfb or
// xdotool is not installed; every wait is bounded, so a window that never comes fails the test
// with the updater's output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/x_desktop.h"

namespace xel2::e2e {
namespace {

using namespace std::chrono_literals;
using testing::FindProgram;
using testing::TXdo;
using testing::TXServer;

constexpr auto kWindowWait = 20s;
constexpr auto kWindowPoll = 50ms;

// The updater's title: the caption of its dialog and of every box it shows.
constexpr char kTitle[] = "Обновление клиентской части";
// The settings dialog's client area; a box of the same caption has another size.
constexpr char kDialogSize[] = "507x206";
// The progress form of the wait for the client and of the update.
constexpr char kProgressTitle[] = "Обновление файлов программы";
constexpr char kProgressSize[] = "490x58";

class DesktopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = FindProgram("Xvfb");
    const std::string xdotool = FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    x_ = std::make_unique<TXServer>(xvfb, root_ / "xvfb.log");
    xdo_ = std::make_unique<TXdo>(xdotool, x_->Display());
  }

  // The children's environment with the display and without the console request. The desktop's
  // message bus library keeps an allocation to the end of the process, which the leak checker
  // of a sanitized build must not count as ours.
  std::vector<std::string> DesktopEnvironment() const {
    WriteFiles(root_.Path(), {{"desktop-leaks.supp", "leak:libdbus-1.so\n"}});
    std::vector<std::string> environment;
    std::string leakOptions = "suppressions=" + (root_ / "desktop-leaks.supp");
    for (const std::string& entry : root_.Environment()) {
      if (entry.starts_with("XEL2_UI=")) continue;
      if (entry.starts_with("LSAN_OPTIONS=")) {
        leakOptions = entry.substr(13) + ":" + leakOptions;
        continue;
      }
      environment.push_back(entry);
    }
    environment.push_back("LSAN_OPTIONS=" + leakOptions);
    environment.push_back("DISPLAY=" + x_->Display());
    return environment;
  }

  std::unique_ptr<RunningProgram> StartUpdater(const std::vector<std::string>& switches) {
    return std::make_unique<RunningProgram>(
        Command{root_.ClientDir() + "/updater.exe", switches, DesktopEnvironment(), root_ / "cwd"},
        root_ / "updater-output.log");
  }

  // Runs xdotool with arguments against the test's display; its standard output.
  std::string Xdo(const std::vector<std::string>& arguments) { return (*xdo_)(arguments); }

  // The shown windows captioned title, by their ids.
  std::vector<std::string> TitledWindows(const std::string& title = kTitle) {
    return xdo_->ShownWindows(title);
  }

  std::string SizeOf(const std::string& window) {
    const std::string geometry = Xdo({"getwindowgeometry", window});
    const size_t at = geometry.find("Geometry: ");
    if (at == std::string::npos) return {};
    return geometry.substr(at + 10, geometry.find('\n', at) - at - 10);
  }

  // Waits for a shown window captioned title whose size is (sized true) or is not (false)
  // size; fails with the updater's output when none comes.
  std::string AwaitWindow(const std::string& title, const std::string& size, bool sized) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& id : TitledWindows(title)) {
        if ((SizeOf(id) == size) == sized) return id;
      }
      std::this_thread::sleep_for(kWindowPoll);
    }
    ADD_FAILURE() << "no window \"" << title << "\" " << (sized ? "of " : "other than ") << size
                  << " came up; updater said: " << ReadFileOrEmpty(root_ / "updater-output.log");
    return {};
  }
  // The settings dialog (dialog true) or a box of the updater's title (false).
  std::string AwaitWindow(bool dialog) { return AwaitWindow(kTitle, kDialogSize, dialog); }

  // Presses key in window as a user would: the window gets the keyboard first.
  void PressIn(const std::string& window, const std::string& key) {
    Xdo({"windowfocus", "--sync", window});
    Xdo({"key", "--clearmodifiers", key});
  }

  void ClickAt(const std::string& window, int x, int y) {
    Xdo({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)});
    Xdo({"click", "1"});
  }

  // The updater's exit code once it has ended; -1, and a failure, when it does not end in time.
  int ExitCodeOf(RunningProgram& updater) {
    try {
      return updater.Wait(kRunTimeout);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return -1;
    }
  }

  void ExpectEndedWell(RunningProgram& updater) {
    EXPECT_EQ(ExitCodeOf(updater), 0) << ReadFileOrEmpty(root_ / "updater-output.log");
  }

  TE2eRoot root_;
  std::unique_ptr<TXServer> x_;
  std::unique_ptr<TXdo> xdo_;
};

// Started by a user: the dialog, "Общая папка" with a typed share path, OK; the update runs,
// the end is announced, and acknowledging it closes the dialog and ends the program.
TEST_F(DesktopRunTest, AUserPicksTheShareTypesItsPathAndPressesOk) {
  const TScenario scenario = StandardScenario(root_, "1.0.0.0", "1.0.0.0");
  const std::string share = root_ / "share";
  WriteRelease(share, scenario);
  WriteFiles(share, {{"servintf.dll", "the share's CORBA client library\n"}});
  TAppServerProcess& server = root_.StartServer();
  root_.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root_.ClientDir());
  const std::unique_ptr<RunningProgram> updater = StartUpdater({});

  const std::string dialog = AwaitWindow(true);
  ASSERT_FALSE(dialog.empty());
  // "Общая папка" and the path field, at their places in the dialog (group box 6,6).
  ClickAt(dialog, 6 + 8 + 6, 6 + 19 + 7);
  ClickAt(dialog, 6 + 98 + 92, 6 + 35 + 10);
  Xdo({"key", "--clearmodifiers", "ctrl+a"});
  Xdo({"type", "--delay", "5", share});
  PressIn(dialog, "Return");

  const std::string done = AwaitWindow(false);
  ASSERT_FALSE(done.empty());
  ExpectFolderEquals(ReadFolder(root_.ClientDir()), UpdatedFolder(before, scenario));
  PressIn(done, "Return");

  ExpectEndedWell(*updater);
  ExpectNoStagedFiles(root_.ClientDir());
  const std::string bootLog = root_.UpdaterBootLog();
  EXPECT_EQ(CountLines(bootLog, "Update kind: 1"), 1u) << bootLog;
  EXPECT_EQ(CountLines(bootLog, "Updater finished"), 1u) << bootLog;
  EXPECT_EQ(server.Requests("compare_files"), 0u) << server.Log();
}

// Started by the client, against a server that fails the login: the connection box, then the
// settings dialog in place of the run; Esc closes it and the program ends with nothing updated.
TEST_F(DesktopRunTest, AnUnattendedRunWhoseServerFailsShowsTheBoxThenTheDialog) {
  const TScenario scenario = StandardScenario(root_, "1.0.0.0", "1.0.0.0");
  WriteRelease(root_.ReleaseDir(), scenario);
  TAppServerProcess& server = root_.StartServer({"--fail-action", "authentication"});
  root_.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root_.ClientDir());
  const std::unique_ptr<RunningProgram> updater = StartUpdater({"/UPDATEMODE"});

  const std::string box = AwaitWindow(false);
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(TitledWindows().size(), 1u) << "the dialog came before the box was answered";
  PressIn(box, "Return");
  const std::string dialog = AwaitWindow(true);
  ASSERT_FALSE(dialog.empty());
  PressIn(dialog, "Escape");

  ExpectEndedWell(*updater);
  ExpectFilesKept(before, ReadFolder(root_.ClientDir()));
  EXPECT_EQ(server.Requests("compare_files"), 0u) << server.Log();
  const std::string bootLog = root_.UpdaterBootLog();
  EXPECT_EQ(CountLines(bootLog, "Controller stopping..."), 0u) << bootLog;
  EXPECT_EQ(CountLines(bootLog, "Updater finished"), 1u) << bootLog;
  EXPECT_EQ(root_.ClientBootLog(), "") << "the client was started again";
}

// Started by the client that is still running: the progress form waits for its end on the
// desktop, then the update runs and the client is started again.
TEST_F(DesktopRunTest, AnUnattendedRunShowsItsProgressWindowWhileItWaitsForTheClient) {
  const TScenario scenario = StandardScenario(root_, "1.0.0.0", "1.0.0.0");
  WriteRelease(root_.ReleaseDir(), scenario);
  TAppServerProcess& server = root_.StartServer();
  root_.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root_.ClientDir());
  auto client = std::make_unique<RunningProgram>(Command{FindProgram("sleep"), {"60"}},
                                                 root_ / "client-output.log");
  const std::unique_ptr<RunningProgram> updater =
      StartUpdater({"/UPDATEMODE", "/ROOTPROCESS:" + std::to_string(client->Pid())});

  const std::string progress = AwaitWindow(kProgressTitle, kProgressSize, true);
  ASSERT_FALSE(progress.empty());
  ExpectFilesKept(before, ReadFolder(root_.ClientDir()));
  client.reset();

  ExpectEndedWell(*updater);
  ExpectFolderEquals(ReadFolder(root_.ClientDir()), UpdatedFolder(before, scenario));
  EXPECT_TRUE(TitledWindows(kProgressTitle).empty()) << "the progress window outlived the run";
  EXPECT_NE(root_.WaitForClientLog(kStartedAfterUpdate).find(kStartedAfterUpdate),
            std::string::npos);
}

// Started by a user in a folder without its client INI file: nobody on a desktop reads
// standard error, so the reason comes in a window; Enter ends the program with the failure.
TEST_F(DesktopRunTest, AFailureBeforeTheRunIsShownInAWindow) {
  root_.InstallClient("1.0.0.0", "http://127.0.0.1:1/");
  std::filesystem::remove(root_.ClientDir() + "/Xel2Clnt.ini");
  const std::unique_ptr<RunningProgram> updater = StartUpdater({});

  const std::string box = AwaitWindow(false);
  ASSERT_FALSE(box.empty());
  PressIn(box, "Return");

  EXPECT_EQ(ExitCodeOf(*updater), 1) << ReadFileOrEmpty(root_ / "updater-output.log");
  const std::string bootLog = root_.UpdaterBootLog();
  EXPECT_EQ(CountLines(bootLog, "Не найден файл параметров"), 1u) << bootLog;
}

// A request for an interface that cannot be had ends the program before anything runs, with the
// reason on standard error: no window, no log line, no crash.
TEST(UiRequestTest, AnInterfaceThatCannotBeHadIsAClearError) {
  struct Case {
    const char* Request;
    const char* Said;
  };
  const Case cases[] = {{"XEL2_UI=qt", "XEL2_UI=qt needs a display"},
                        {"XEL2_UI=windows", "XEL2_UI must be \"console\" or \"qt\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request);
    TE2eRoot root;
    root.InstallClient("1.0.0.0", "http://127.0.0.1:1/");
    std::vector<std::string> environment;
    for (const std::string& entry : root.Environment()) {
      if (!entry.starts_with("XEL2_UI=")) environment.push_back(entry);
    }
    environment.push_back(c.Request);

    const RunResult run =
        RunToEnd({root.ClientDir() + "/updater.exe", {"/UPDATEMODE"}, environment, root / "cwd"},
                 kRunTimeout);

    EXPECT_EQ(run.ExitCode, 1) << Describe(run);
    EXPECT_NE(run.Err.find(c.Said), std::string::npos) << Describe(run);
    EXPECT_EQ(root.UpdaterBootLog(), "");
  }
}

}  // namespace
}  // namespace xel2::e2e
