/*
 * Carries one update run and the hand-back to the client. RunUpdate runs the steps and routes any
 * failure through ReportUpdateError. The steps are: wait for the handing-over client, fix the
 * update kind, find its source path, make the engine through services.CreateEngine, then
 * BeginUpdate and synchronisation with EndUpdate guaranteed. A user's abort (EAbort) is only
 * logged; other failures are logged and shown in a box. With "/UPDATEMODE" the client is started
 * again even after a failure, through RestartClient. RestartClient waits for the client's instance
 * to go, drops that switch and starts the client. The steps share the process-wide switch list and
 * UpdaterParams().
 */
#include "app/update_run.h"

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/client_start.h"
#include "engine/update_from_server.h"
#include "engine/update_from_share.h"
#include "platform/process.h"
#include "settings/updater_params.h"
#include "ui/message_box_flags.h"
#include "ui/prog_form.h"
#include "ui/show_message_box.h"
#include "ui/ui.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/convert.h"
#include "util/exceptions.h"
#include "util/switches.h"

namespace xel2 {

namespace {

constexpr char kUpdateModeSwitch[] = "/UPDATEMODE";
constexpr char kUpdaterResource[] = "UPDATER";
constexpr std::chrono::milliseconds kRestartWait{1000};
// After each wait the windows catch up on what they missed while we slept.
constexpr int kEventRoundsAfterWait = 101;

// EndUpdate runs also when a step between fails; that step's failure is the one reported.
void SynchronizeRequired(IUpdateEngine& engine) {
  try {
    std::vector<std::string> names = engine.GetResNames();
    RemoveString(names, kUpdaterResource);
    engine.Synchronize(names);
  } catch (...) {
    try {
      engine.EndUpdate();
    } catch (const std::exception& e) {
      LogException(e);
    }
    throw;
  }
  // On success, a failure of EndUpdate itself propagates to the caller.
  engine.EndUpdate();
}

void RunSteps(bool interactive, const TRunServices& services) {
  BootLog("Controller stopping...");
  // The client that handed the update over must end before files are touched. A timeout throws
  // here, so nothing after runs.
  WaitRootProcess();
  const std::string kindText = ParamValue("/UPDATEKIND", "");
  // Only unattended runs take "/UPDATEKIND", so the dialog's choice stands in interactive ones.
  // Storing it into UpdaterParams makes the next line read it. A non-numeric value fails the run
  // through StrToInt.
  if (!kindText.empty() && !interactive) UpdaterParams().Set_UpdateKind(StrToInt(kindText));
  const int kind = UpdaterParams().UpdateKind();
  // An empty path makes ChooseEngine pick the application server.
  const std::string path = UpdateSourcePath(kind, services.Services.FileSystem);
  BootLog("Update kind: " + std::to_string(kind));
  const std::shared_ptr<IUpdateEngine> engine =
      services.CreateEngine(ChooseEngine(kind, path), services.Services);
  engine->BeginUpdate();
  SynchronizeRequired(*engine);
  // The finish box appears only in interactive runs. The restart happens only with "/UPDATEMODE",
  // independently of it.
  if (interactive) ShowMessageBox(kUpdateFinishedText, MB_ICONINFORMATION);
  if (ParamExists(kUpdateModeSwitch)) RestartClient(services.Services);
}

// The text on one line of the log: each run of line breaks becomes one blank.
std::string OnOneLine(std::string_view text) {
  // Example: "\r\nerror\r\n\r\ntext\n" gives "error text". Leading breaks add nothing while line
  // is empty, and trailing breaks add nothing because no character follows.
  std::string line;
  bool afterBreak = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      afterBreak = true;
      continue;
    }
    if (afterBreak && !line.empty()) line += ' ';
    afterBreak = false;
    line += c;
  }
  return line;
}

// The user declined to go on (a lost connection not to be restored, an error not to be
// ignored) and has seen why: no box, but the log keeps the reason.
void LogAbandonedUpdate(const EAbort& abort) {
  // Without a reason the log line has no ": ".
  if (abort.Reason().empty()) {
    BootLog(kUpdateAbandonedText);
  } else {
    BootLog(std::string(kUpdateAbandonedText) + ": " + OnOneLine(abort.Reason()));
  }
}

void ReportUpdateError(const std::exception& e) {
  // An abort is tested first: the user has already seen why, so it gets only a log line, never a
  // box.
  if (const auto* abort = dynamic_cast<const EAbort*>(&e)) {
    LogAbandonedUpdate(*abort);
    return;
  }
  const std::string text = UpdateErrorText(e);
  BootLog(text);
  ShowMessageBox(text, MB_ICONERROR);
}

// nullopt when the process cannot be opened for waiting: it ended already, or it is nothing
// this user may watch.
std::optional<platform::ProcessHandle> OpenRootProcess(pid_t pid) {
  try {
    return platform::ProcessHandle::Open(pid);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void WaitForInstanceToEnd(const platform::TSleeper& sleep) {
  const std::shared_ptr<IUi> ui = Ui();
  // Each round processes events, checks the client's instance, sleeps one kRestartWait, then
  // processes events kEventRoundsAfterWait times. After kRestartRounds rounds it returns even if
  // the instance still exists, and the client is started anyway.
  for (int round = 0; round < kRestartRounds; ++round) {
    ui->ProcessMessages();
    if (!InstanceExists(false)) return;
    sleep(kRestartWait);
    for (int i = 0; i < kEventRoundsAfterWait; ++i) ui->ProcessMessages();
  }
}

}  // namespace

std::string UpdateErrorText(const std::exception& e) {
  // The separator is "\n\r" in that order, as the header documents.
  return std::string(kUpdateErrorPrefix) + "\n\r" + "Текст ошибки: " + ExceptionMessage(e);
}

TEngineChoice ChooseEngine(int kind, const std::string& path) {
  // The default choice has an empty Path, which FromServer reads as the application server.
  if (path.empty()) return {};
  // Example: a share kind with path "/srv/upd" gives {"/srv/upd", false}; only the folder-list
  // kind sets ExShare.
  return {path, kind == kUpdateKindFolderList};
}

std::string UpdateSourcePath(int kind, platform::IFileSystem& fs) {
  // The shared folder always uses the stored Path, even when it is empty, which then selects the
  // server.
  if (kind == kUpdateKindShare) return UpdaterParams().Path();
  if (kind != kUpdateKindFolderList) return {};
  // The switch wins over the stored list. The list is searched only when the switch is empty and
  // the run is interactive.
  std::string path = ParamValue("/UPDATESHAREPATH", "");
  if (path.empty() && !ParamExists(kUpdateModeSwitch)) {
    path = TUpdateEngine::LookupPath(UpdaterParams().ExPathes(), false, fs);
  }
  return path;
}

std::shared_ptr<IUpdateEngine> CreateUpdateEngine(const TEngineChoice& choice,
                                                  const platform::TServices& services) {
  TUpdateEngineOptions options;
  options.Services = services;
  // Decided by Path alone: an empty path builds the server engine.
  if (choice.FromServer()) return std::make_shared<TUpdateFromServer>(std::move(options));
  return std::make_shared<TUpdateFromShare>(choice.Path, choice.ExShare, std::move(options));
}

std::vector<std::string> RestartArguments(const std::vector<std::string>& switches) {
  std::vector<std::string> arguments = switches;
  // Appended after every switch, so "/AFTERUPDATE" is always the last argument.
  arguments.emplace_back(kAfterUpdateSwitch);
  return arguments;
}

TRunServices RealRunServices() {
  return {platform::RealServices(), CreateUpdateEngine};
}

void RunUpdate(bool AInteractive, const TRunServices& services) {
  try {
    RunSteps(AInteractive, services);
  } catch (const std::exception& e) {
    ReportUpdateError(e);
    // Without "/UPDATEMODE" the reported failure is rethrown for the caller. With it the client is
    // restarted, and only a failure of that restart escapes.
    if (!ParamExists(kUpdateModeSwitch)) throw;
    RestartClient(services.Services);
  }
}

void WaitRootProcess(int stepMs) {
  // The default "0" makes an absent switch mean no wait. A non-numeric value throws from StrToInt.
  const int pid = StrToInt(ParamValue("/ROOTPROCESS", "0"));
  if (pid == 0) return;
  std::optional<platform::ProcessHandle> process = OpenRootProcess(pid);
  if (!process) return;
  TProgForm form(kRootWaitCaption, kRootWaitStatus);
  form.SetMax(kRootWaitSteps);
  form.Show();
  platform::WaitResult result;
  // At least one wait happens. The loop stops once the process ended, the wait gave anything but a
  // timeout, or the form's position reached kRootWaitSteps.
  do {
    result = process->Wait(stepMs);
    form.SetStatus(kRootWaitStatus);
  } while (result == platform::WaitResult::kTimedOut && form.Position() < kRootWaitSteps);
  // Any result but ended throws, whether the steps ran out or the wait failed.
  if (result != platform::WaitResult::kEnded) throw Exception(kRootWaitTimeoutText);
}

void RestartClient(const platform::TServices& services) {
  WaitForInstanceToEnd(services.Sleep);
  // Removed before the arguments are built, so the restarted client gets "/AFTERUPDATE" instead of
  // "/UPDATEMODE".
  ParamDelete(kUpdateModeSwitch);
  const std::string program = TUpdateEngine::GetExePath() + ClientEnvironment().MainExeName;
  try {
    // A failed start is only logged; RestartClient does not throw for it.
    services.StartProcess(program, RestartArguments(ParamList().Entries()));
  } catch (const std::system_error& e) {
    BootLog(std::string("Client start failed: ") + e.what());
  }
}

}  // namespace xel2
