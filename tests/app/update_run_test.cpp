/*
 * Tests RunUpdate and its helpers. RunUpdate waits for a root process, chooses an engine from the
 * stored or server-given kind and the switches, and drives BeginUpdate, GetResNames, Synchronize
 * and EndUpdate. It reports failures in a box and the log, and restarts the client under
 * /UPDATEMODE. Engines, process starts and sleeps come from RunEnv's services, while the switches
 * come from a ScopedParamList set for each call. Tests whose rows need a clean record build their
 * own RunEnv per row.
 */
#include "app/update_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/client_start.h"
#include "app/scoped_class_table.h"
#include "platform/paths.h"
#include "run_env.h"
#include "settings/updater_params.h"
#include "support/forwarding_file_system.h"
#include "support/holding_child.h"
#include "support/program_runner.h"
#include "ui/message_box_flags.h"
#include "util/client_env.h"
#include "util/switches.h"

namespace xel2 {
namespace {

using testing::FakeProgressView;
using testing::HoldingChild;
using testing::RunEnv;
using testing::RunningProgram;
using testing::Shown;
using testing::ShownKind;

// The expected text of the error box and its log entry: the head, then "\n\r", then the label and
// the failing step's message.
std::string UpdateErrorText(const std::string& message) {
  return std::string("Ошибка в процессе обновления. ") + "\n\r" + "Текст ошибки: " + message;
}

// The program RestartClient starts, found in the program folder.
std::string ClientProgram() {
  return platform::ProgramDir() + "MainController.exe";
}

class UpdateRunTest : public ::testing::Test {
 protected:
  // Runs with the given switches; answers whether the run threw.
  bool Run(bool interactive, std::vector<std::string> switches) {
    // Uses the recorder's services, so the scripted engine and recorded starts apply.
    return Run(interactive, std::move(switches), env_.Services());
  }
  bool Run(bool interactive, std::vector<std::string> switches, const TRunServices& services) {
    // The switch list lives only for this one RunUpdate call, and any std::exception counts as a
    // throw.
    ScopedParamList params(std::move(switches));
    try {
      RunUpdate(interactive, services);
      return false;
    } catch (const std::exception&) {
      return true;
    }
  }

  std::vector<Shown> ProgressViews() const { return env_.Ui().ShownItems(ShownKind::ProgressView); }

  // The last log line starting "Update kind: ", since rfind at position 0 tests only for a prefix.
  // It is empty when no such line exists.
  std::string LastKindLine() const {
    std::string last;
    for (const std::string& line : env_.LogLines()) {
      if (line.rfind("Update kind: ", 0) == 0) last = line;
    }
    return last;
  }

  RunEnv env_;
};

// One engine is asked for per run, even when the choice is empty. Kinds 0, 2 and 3 give an empty
// choice. Kind 1 takes the stored Path with ExShare false and ignores /UPDATESHAREPATH. Kind 4
// takes /UPDATESHAREPATH with ExShare true, or else in an interactive run without /UPDATEMODE the
// first existing folder of ExPathes. /UPDATEKIND in any case overrides and is stored only in an
// unattended run.
TEST_F(UpdateRunTest, TheKindAndTheSwitchesChooseTheEngine) {
  const std::string reachable = env_.Dir() / "reachable share";
  std::filesystem::create_directories(reachable);
  const std::string missing = env_.Dir() / "missing";
  struct Row {
    const char* Name;
    int StoredKind;
    std::string Path;
    std::string ExPathes;
    std::vector<std::string> Switches;
    bool Interactive;
    TEngineChoice Expected;
    int ExpectedStoredKind;
  };
  // The quotes must be stripped before the existence test, because the expected choice is the bare
  // folder while "missing" is passed over.
  const std::string quotedReachable = "\"" + reachable + "\"";
  const std::vector<Row> rows = {
      {"kind 0", 0, "/srv/share", "", {}, false, {}, 0},
      {"kind 2", 2, "/srv/share", "", {}, false, {}, 2},
      {"kind 3, the server gave none", 3, "/srv/share", "", {}, false, {}, 3},
      {"kind 1 with a path", 1, "/srv/share", "", {}, false, {"/srv/share", false}, 1},
      {"kind 1 without a path", 1, "", "", {}, false, {}, 1},
      {"kind 1 ignores the share switch",
       1,
       "/srv/share",
       "",
       {"/UPDATESHAREPATH:/elsewhere"},
       false,
       {"/srv/share", false},
       1},
      {"kind 4 with the share switch",
       4,
       "/srv/share",
       "",
       {"/UPDATESHAREPATH:/a folder/with blanks"},
       false,
       {"/a folder/with blanks", true},
       4},
      {"kind 4 searches the list when interactive",
       4,
       "",
       missing + ";" + quotedReachable,
       {},
       true,
       {reachable, true},
       4},
      {"kind 4 with no reachable folder", 4, "", missing, {}, true, {}, 4},
      {"kind 4 does not search the list with /UPDATEMODE",
       4,
       "",
       quotedReachable,
       {"/UPDATEMODE"},
       false,
       {},
       4},
      {"kind 4 with /UPDATEMODE but no share switch", 4, "", "", {"/UPDATEMODE"}, false, {}, 4},
      {"/UPDATEKIND stored in an unattended run",
       2,
       "",
       "",
       {"/UPDATEKIND:4", "/UPDATESHAREPATH:/from/client"},
       false,
       {"/from/client", true},
       4},
      {"/UPDATEKIND ignored in an interactive run",
       2,
       "",
       "",
       {"/updatekind:4", "/UPDATESHAREPATH:/from/client"},
       true,
       {},
       2},
      {"/UPDATEKIND in lower case",
       2,
       "/srv/share",
       "",
       {"/updatekind:1"},
       false,
       {"/srv/share", false},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TUpdaterParams& params = UpdaterParams();
    params.Set_UpdateKind(row.StoredKind);
    params.SetPath(row.Path);
    params.SetExPathes(row.ExPathes);
    const size_t before = env_.Record().Choices.size();

    EXPECT_FALSE(Run(row.Interactive, row.Switches));

    ASSERT_EQ(env_.Record().Choices.size(), before + 1);
    EXPECT_EQ(env_.Record().Choices.back().Path, row.Expected.Path);
    EXPECT_EQ(env_.Record().Choices.back().ExShare, row.Expected.ExShare);
    EXPECT_EQ(params.UpdateKind_(), row.ExpectedStoredKind);
    // Reloading from storage shows that the kind was written out, not merely changed in memory.
    TUpdaterParams::Init();
    EXPECT_EQ(UpdaterParams().UpdateKind_(), row.ExpectedStoredKind) << "as the registry holds it";
    EXPECT_EQ(LastKindLine(), "Update kind: " + std::to_string(row.ExpectedStoredKind));
  }
}

// A kind taken from the server, 1 here, decides this run and its log line, but is not stored over
// the user's 3.
TEST_F(UpdateRunTest, TheKindTheServerGaveIsTheOneInEffect) {
  TUpdaterParams& params = UpdaterParams();
  params.Set_UpdateKind(3);
  params.SetServerUpdateKind(1);
  params.SetTakedServer(true);
  params.SetPath("/srv/share");

  EXPECT_FALSE(Run(false, {}));

  ASSERT_EQ(env_.Record().Choices.size(), 1u);
  EXPECT_EQ(env_.Record().Choices[0], (TEngineChoice{"/srv/share", false}));
  EXPECT_TRUE(env_.Logged("Update kind: 1"));
  EXPECT_EQ(UpdaterParams().UpdateKind_(), 3) << "the user's choice stays";
}

// Synchronize gets GetResNames' list without "UPDATER": {"INI", "UPDATER", "CLIENT"} becomes
// {"INI", "CLIENT"}. The log ends with the stop line and then the kind.
TEST_F(UpdateRunTest, ASuccessfulRunDrivesTheEngineInOrder) {
  UpdaterParams().Set_UpdateKind(2);

  EXPECT_FALSE(Run(false, {}));

  EXPECT_EQ(env_.Record().Calls,
            (std::vector<std::string>{"BeginUpdate", "GetResNames", "Synchronize", "EndUpdate"}));
  EXPECT_EQ(env_.Record().SynchronizedNames, (std::vector<std::string>{"INI", "CLIENT"}));
  EXPECT_TRUE(env_.Boxes().empty()) << "an unattended run shows no box";
  EXPECT_TRUE(env_.Starts().empty()) << "without /UPDATEMODE the client is not started";
  const std::vector<std::string> lines = env_.LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Controller stopping...");
  EXPECT_EQ(lines.back(), "Update kind: 2");
}

// Only the first exact "UPDATER" is removed. Later copies and other cases stay, and an empty list
// gives an empty sync.
TEST_F(UpdateRunTest, OnlyTheFirstUpdaterResourceIsLeftOut) {
  struct Row {
    std::vector<std::string> Names;
    std::vector<std::string> Synchronized;
  };
  for (const Row& row : {
           Row{{"CLIENT"}, {"CLIENT"}},
           Row{{"UPDATER"}, {}},
           Row{{"UPDATER", "CLIENT", "UPDATER"}, {"CLIENT", "UPDATER"}},
           Row{{"updater", "CLIENT"}, {"updater", "CLIENT"}},
           Row{{}, {}},
       }) {
    SCOPED_TRACE(::testing::PrintToString(row.Names));
    env_.Script().ResNames = row.Names;
    EXPECT_FALSE(Run(false, {}));
    EXPECT_EQ(env_.Record().SynchronizedNames, row.Synchronized);
  }
}

// Only an interactive run shows the finished box, with the information icon.
TEST_F(UpdateRunTest, AnInteractiveRunEndsWithTheFinishedBox) {
  EXPECT_FALSE(Run(true, {}));

  ASSERT_EQ(env_.Boxes().size(), 1u);
  EXPECT_EQ(env_.Boxes()[0].Text, "Процесс обновления завершен");
  EXPECT_EQ(env_.Boxes()[0].Flags, MB_ICONINFORMATION);
}

// The client gets every switch except /UPDATEMODE, in order, with /AFTERUPDATE appended.
TEST_F(UpdateRunTest, TheClientIsStartedAgainAfterAnUnattendedRun) {
  EXPECT_FALSE(Run(false, {"/ROOTPROCESS:0", "/UPDATEMODE", "/UPDATEKIND:2"}));

  ASSERT_EQ(env_.Starts().size(), 1u);
  EXPECT_EQ(env_.Starts()[0].Program, ClientProgram());
  EXPECT_EQ(env_.Starts()[0].Arguments,
            (std::vector<std::string>{"/ROOTPROCESS:0", "/UPDATEKIND:2", "/AFTERUPDATE"}));
}

TEST(UpdateRunFailureTest, AFailingStepIsReportedOnceAndEndsTheRun) {
  struct Row {
    const char* Name;
    bool FailBegin;
    bool FailSynchronize;
    std::vector<std::string> Calls;
    const char* Message;
  };
  const std::vector<Row> rows = {
      {"Synchronize fails: EndUpdate still runs",
       false,
       true,
       {"BeginUpdate", "GetResNames", "Synchronize", "EndUpdate"},
       testing::kSynchronizeFailure},
      {"BeginUpdate fails: nothing more", true, false, {"BeginUpdate"}, testing::kBeginFailure},
  };
  for (const Row& row : rows) {
    // Four runs per failure cover each pairing of /UPDATEMODE and interactive. Each gets a fresh
    // RunEnv, so its calls, boxes and starts start empty.
    for (bool updateMode : {false, true}) {
      for (bool interactive : {false, true}) {
        SCOPED_TRACE(std::string(row.Name) + (updateMode ? ", /UPDATEMODE" : "") +
                     (interactive ? ", interactive" : ""));
        RunEnv env;
        env.Script().FailBegin = row.FailBegin;
        env.Script().FailSynchronize = row.FailSynchronize;
        std::vector<std::string> switches = {"/PREFIX:DEV"};
        if (updateMode) switches.push_back("/UPDATEMODE");
        ScopedParamList params(switches);

        bool thrown = false;
        try {
          RunUpdate(interactive, env.Services());
        } catch (const ENError& e) {
          thrown = true;
          EXPECT_EQ(e.Msg(), row.Message) << "the step's own failure goes on";
        }

        // The step's ENError leaves RunUpdate only without /UPDATEMODE. In every case the box
        // appears once, with its text also logged.
        EXPECT_EQ(thrown, !updateMode) << "with /UPDATEMODE the run counts as finished";
        EXPECT_EQ(env.Record().Calls, row.Calls);
        ASSERT_EQ(env.Boxes().size(), 1u) << "one box, and no finished box";
        EXPECT_EQ(env.Boxes()[0].Text, UpdateErrorText(row.Message));
        EXPECT_EQ(env.Boxes()[0].Flags, MB_ICONERROR);
        EXPECT_TRUE(env.LogContains(UpdateErrorText(row.Message)));
        if (updateMode) {
          ASSERT_EQ(env.Starts().size(), 1u) << "the client is started again after a failure";
          EXPECT_EQ(env.Starts()[0].Arguments,
                    (std::vector<std::string>{"/PREFIX:DEV", "/AFTERUPDATE"}));
        } else {
          EXPECT_TRUE(env.Starts().empty());
        }
      }
    }
  }
}

// "Нет" to "Попробовать восстановить?" (or to ignoring an error) ends the run by the silent
// abort: the question told the user why, so no box follows, but the log says why the update
// was given up; EndUpdate, the restart of an unattended run and the throw of any other run stay.
TEST(UpdateRunFailureTest, AnAbortAfterADeclinedQuestionShowsNoBoxAndLogsTheReason) {
  struct Row {
    const char* Name;
    EAbort Abort;
    const char* Line;
  };
  const std::vector<Row> rows = {
      {"a lost connection not restored",
       EAbort::After("Нет соединения с сервером приложений.\r\rCouldn't connect to server"),
       "Update abandoned: Нет соединения с сервером приложений. Couldn't connect to server"},
      {"a cancelled confirmation", EAbort(), "Update abandoned"},
  };
  for (const Row& row : rows) {
    for (bool updateMode : {false, true}) {
      for (bool interactive : {false, true}) {
        SCOPED_TRACE(std::string(row.Name) + (updateMode ? ", /UPDATEMODE" : "") +
                     (interactive ? ", interactive" : ""));
        RunEnv env;
        // The abort is thrown from inside the engine's Synchronize, so it takes the path of a
        // failed step.
        env.Script().DuringSynchronize = [&row] { throw row.Abort; };
        std::vector<std::string> switches = {"/PREFIX:DEV"};
        if (updateMode) switches.push_back("/UPDATEMODE");
        ScopedParamList params(switches);

        bool thrown = false;
        try {
          RunUpdate(interactive, env.Services());
        } catch (const EAbort&) {
          thrown = true;
        }

        EXPECT_EQ(thrown, !updateMode) << "the caller drops it silently";
        EXPECT_EQ(env.Record().Calls, (std::vector<std::string>{"BeginUpdate", "GetResNames",
                                                                "Synchronize", "EndUpdate"}));
        EXPECT_TRUE(env.Ui().ShownItems().empty()) << "no error box, and no finished box";
        const std::vector<std::string> lines = env.LogLines();
        // The reason's "\r\r" becomes one blank in the log line, as the first row shows. A default
        // EAbort logs only "Update abandoned".
        EXPECT_EQ(std::count(lines.begin(), lines.end(), row.Line), 1)
            << ::testing::PrintToString(lines);
        EXPECT_FALSE(env.LogContains("Ошибка в процессе обновления."));
        EXPECT_FALSE(env.LogContains("Operation aborted"));
        if (updateMode) {
          ASSERT_EQ(env.Starts().size(), 1u) << "the client is started again";
          EXPECT_EQ(env.Starts()[0].Arguments,
                    (std::vector<std::string>{"/PREFIX:DEV", "/AFTERUPDATE"}));
        } else {
          EXPECT_TRUE(env.Starts().empty());
        }
      }
    }
  }
}

// A switch value that is not an integer, or a missing value, fails before any engine is made. The
// failure is shown as an update error, and the run returns normally. Because /UPDATEMODE is given,
// the client is still restarted.
TEST(UpdateRunFailureTest, SwitchesThatAreNoNumbersTakeTheUpdateErrorPath) {
  struct Row {
    std::vector<std::string> Switches;
    const char* Message;
  };
  for (const Row& row : {
           Row{{"/ROOTPROCESS:abc", "/UPDATEMODE"}, "'abc' is not a valid integer value"},
           Row{{"/ROOTPROCESS", "/UPDATEMODE"}, "'' is not a valid integer value"},
           Row{{"/UPDATEKIND:four", "/UPDATEMODE"}, "'four' is not a valid integer value"},
       }) {
    SCOPED_TRACE(row.Switches[0]);
    RunEnv env;
    ScopedParamList params(row.Switches);

    EXPECT_NO_THROW(RunUpdate(false, env.Services()));

    EXPECT_TRUE(env.Record().Choices.empty()) << "no engine is made";
    ASSERT_EQ(env.Boxes().size(), 1u);
    EXPECT_EQ(env.Boxes()[0].Text, UpdateErrorText(row.Message));
    EXPECT_EQ(env.Starts().size(), 1u) << "the client is started again";
  }
}

// Every element is passed through unchanged, blanks and quotes included, and /AFTERUPDATE is
// always appended, even to an empty list.
TEST(RestartArgumentsTest, KeepEveryElementAndEndWithAfterUpdate) {
  EXPECT_EQ(RestartArguments({}), std::vector<std::string>{"/AFTERUPDATE"});
  EXPECT_EQ(
      RestartArguments({"/UPDATESHAREPATH:/a b/c", "/INI:\"q\".ini"}),
      (std::vector<std::string>{"/UPDATESHAREPATH:/a b/c", "/INI:\"q\".ini", "/AFTERUPDATE"}));
}

// Only the first bare /UPDATEMODE is dropped, in any case, and a valued one stays. An /AFTERUPDATE
// already present is kept, and another is appended. With no instance running there are no sleeps.
TEST(RestartClientTest, PassesTheSwitchesWithoutUpdateModeOneByOne) {
  struct Row {
    const char* Name;
    std::vector<std::string> Switches;
    std::vector<std::string> Arguments;
  };
  const std::vector<Row> rows = {
      {"no switches", {}, {"/AFTERUPDATE"}},
      {"the hand-over of a client",
       {"/PREFIX:DEV", "/ROOTPROCESS:42", "/UPDATEMODE", "/UPDATESHAREPATH:/mnt/client share",
        "/UPDATEKIND:4"},
       {"/PREFIX:DEV", "/ROOTPROCESS:42", "/UPDATESHAREPATH:/mnt/client share", "/UPDATEKIND:4",
        "/AFTERUPDATE"}},
      {"/UPDATEMODE in lower case is removed", {"/updatemode", "/X"}, {"/X", "/AFTERUPDATE"}},
      {"only the first /UPDATEMODE goes",
       {"/UPDATEMODE", "/UPDATEMODE"},
       {"/UPDATEMODE", "/AFTERUPDATE"}},
      {"a valued /UPDATEMODE stays", {"/UPDATEMODE:1"}, {"/UPDATEMODE:1", "/AFTERUPDATE"}},
      {"an /AFTERUPDATE given already", {"/AFTERUPDATE"}, {"/AFTERUPDATE", "/AFTERUPDATE"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    RunEnv env;
    ScopedParamList params(row.Switches);

    RestartClient(env.Services().Services);

    ASSERT_EQ(env.Starts().size(), 1u);
    EXPECT_EQ(env.Starts()[0].Program, ClientProgram());
    EXPECT_EQ(env.Starts()[0].Arguments, row.Arguments);
    EXPECT_TRUE(env.Sleeps().empty()) << "no client instance is running";
  }
}

TEST_F(UpdateRunTest, RestartClientWaitsForTheInstanceMutexAtMostTenRounds) {
  ScopedParamList params(std::vector<std::string>{});
  const testing::ScopedComClassTable classTable;
  const ClientStartGuard prepared;
  // Prepares the client start under the guard, so the instance mutex name used below is available.
  PrepareClientStart(platform::ProgramDir() + ClientEnvironment().MainExeName, {});
  // A child process holds the client's instance mutex, so RestartClient sees a running instance.
  HoldingChild client(InstanceMutexName());
  ASSERT_TRUE(client.Owned());

  RestartClient(env_.Services().Services);

  // With the mutex held throughout, RestartClient sleeps 1000 ms kRestartRounds times and then
  // starts the client anyway.
  EXPECT_EQ(env_.Sleeps(), std::vector<std::chrono::milliseconds>(kRestartRounds,
                                                                  std::chrono::milliseconds(1000)));
  EXPECT_GE(env_.Ui().ProcessMessagesCount(), kRestartRounds * 102)
      << "pending events run before each test and after each sleep";
  EXPECT_EQ(env_.Starts().size(), 1u) << "started anyway";

  client.Kill();
  // Once the child is killed, the mutex is free, so no sleep is added and a second start follows.
  RestartClient(env_.Services().Services);
  EXPECT_EQ(env_.Sleeps().size(), static_cast<size_t>(kRestartRounds)) << "no wait once it is gone";
  EXPECT_EQ(env_.Starts().size(), 2u);
}

TEST_F(UpdateRunTest, RestartClientDoesNotWaitWithInstance) {
  // With /INSTANCE the mutex is not waited for, and the switch is passed on before /AFTERUPDATE.
  ScopedParamList params(std::vector<std::string>{"/INSTANCE"});
  const testing::ScopedComClassTable classTable;
  const ClientStartGuard prepared;
  PrepareClientStart(platform::ProgramDir() + ClientEnvironment().MainExeName, {});
  HoldingChild client(InstanceMutexName());

  RestartClient(env_.Services().Services);

  EXPECT_TRUE(env_.Sleeps().empty());
  ASSERT_EQ(env_.Starts().size(), 1u);
  EXPECT_EQ(env_.Starts()[0].Arguments, (std::vector<std::string>{"/INSTANCE", "/AFTERUPDATE"}));
}

TEST_F(UpdateRunTest, AClientThatCannotBeStartedIsOnlyLogged) {
  TRunServices services = env_.Services();
  // The real StartProcess with a client file that is not there makes the start fail. The failure
  // is only logged with the "Client start failed: " prefix, without a box or a throw.
  services.Services.StartProcess = platform::RealServices().StartProcess;
  ClientEnvironment().MainExeName = "no such client here.exe";
  ScopedParamList params(std::vector<std::string>{"/UPDATEMODE"});

  EXPECT_NO_THROW(RunUpdate(false, services));

  EXPECT_TRUE(env_.Boxes().empty());
  bool logged = false;
  for (const std::string& line : env_.LogLines()) {
    if (line.rfind("Client start failed: ", 0) == 0) logged = true;
  }
  EXPECT_TRUE(logged);
}

// Records the folders asked about, so a test sees whose file system an engine works through.
class FolderProbes final : public testing::ForwardingFileSystem {
 public:
  // Records each asked path, then forwards the question to the wrapped file system.
  bool DirectoryExists(std::string_view path) override {
    Probed.emplace_back(path);
    return Inner().DirectoryExists(path);
  }
  std::vector<std::string> Probed;
};

// The real engine factory receives services whose file system records probes. The run fails
// because the share is missing, and the probe list holds the share, compared after ToDiskPath.
TEST_F(UpdateRunTest, TheEngineWorksThroughTheServicesTheRunIsHanded) {
  const std::string share = env_.Dir() / "no share here";
  UpdaterParams().Set_UpdateKind(kUpdateKindShare);
  UpdaterParams().SetPath(share);
  FolderProbes probes;
  TRunServices services = env_.Services();
  services.Services.FileSystem = probes;
  services.CreateEngine = CreateUpdateEngine;

  EXPECT_TRUE(Run(false, {}, services)) << "the share is not there";

  EXPECT_TRUE(std::any_of(
      probes.Probed.begin(), probes.Probed.end(),
      [&share](const std::string& path) { return platform::ToDiskPath(path) == share; }))
      << ::testing::PrintToString(probes.Probed);
}

class WaitRootProcessTest : public UpdateRunTest {
 protected:
  std::string OutputFile() const { return env_.Dir() / "child.out"; }
  // Ample for /bin/true to end on a loaded machine.
  static constexpr std::chrono::seconds kChildEnd{30};
};

TEST_F(WaitRootProcessTest, NoProcessToWaitForShowsNoWindow) {
  // The child is waited for first, so its pid names a process that has ended.
  RunningProgram ended({"/bin/true"}, OutputFile());
  ended.Wait(kChildEnd);
  // A missing, zero or negative /ROOTPROCESS, or the pid of an ended process, returns at once
  // without showing a progress view.
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{},
        {"/ROOTPROCESS:0"},
        {"/ROOTPROCESS:-3"},
        {"/ROOTPROCESS:" + std::to_string(ended.Pid())}}) {
    SCOPED_TRACE(::testing::PrintToString(switches));
    ScopedParamList params(switches);
    EXPECT_NO_THROW(WaitRootProcess());
    EXPECT_TRUE(ProgressViews().empty());
  }
}

// A child ending within the wait shows one progress view with this caption and status and a
// maximum of 100. The view is closed after the wait.
TEST_F(WaitRootProcessTest, AProcessThatEndsSoonIsWaitedFor) {
  RunningProgram client({"/bin/sleep", {"0.2"}}, OutputFile());
  ScopedParamList params({"/ROOTPROCESS:" + std::to_string(client.Pid())});

  EXPECT_NO_THROW(WaitRootProcess());

  EXPECT_TRUE(client.HasEnded());
  const auto views = env_.Ui().ProgressViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->Caption(), "Обновление файлов программы");
  EXPECT_EQ(views[0]->Status(), "Ожидание завершения клиента");
  EXPECT_EQ(views[0]->Max(), 100);
  EXPECT_EQ(ProgressViews().size(), 1u) << "shown";
  EXPECT_TRUE(views[0]->IsClosed());
}

// A child that outlives the wait gets one status line per step and a final position of
// kRootWaitSteps. The wait then throws, and the view is closed before the throw leaves.
TEST_F(WaitRootProcessTest, AProcessThatKeepsRunningFailsTheWaitAfterOneHundredSteps) {
  RunningProgram client({"/bin/sleep", {"60"}}, OutputFile());
  ScopedParamList params({"/ROOTPROCESS:" + std::to_string(client.Pid())});

  try {
    WaitRootProcess(1);
    ADD_FAILURE() << "the wait must fail";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Не дождались завершения родительского процесса");
  }

  EXPECT_FALSE(client.HasEnded());
  const auto views = env_.Ui().ProgressViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->StatusLines(),
            std::vector<std::string>(kRootWaitSteps, "Ожидание завершения клиента"));
  EXPECT_EQ(views[0]->Positions().back(), kRootWaitSteps);
  EXPECT_TRUE(views[0]->IsClosed()) << "the window goes also when the wait fails";
}

// The engine's four calls come only after the root process has ended, and the wait's one progress
// view was shown first.
TEST_F(WaitRootProcessTest, AnUnattendedRunWaitsBeforeTouchingAnything) {
  RunningProgram client({"/bin/sleep", {"0.2"}}, OutputFile());

  EXPECT_FALSE(Run(false, {"/ROOTPROCESS:" + std::to_string(client.Pid())}));

  EXPECT_TRUE(client.HasEnded()) << "the engine ran only after the client ended";
  EXPECT_EQ(env_.Record().Calls.size(), 4u);
  EXPECT_EQ(ProgressViews().size(), 1u);
}

}  // namespace
}  // namespace xel2
