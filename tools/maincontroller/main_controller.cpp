#include "maincontroller/main_controller.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "app/client_start.h"
#include "app/process_objects.h"
#include "app/program_info.h"
#include "app/update_run.h"
#include "app/updater_start.h"
#include "engine/update_engine.h"
#include "maincontroller/updater_refresh.h"
#include "platform/paths.h"
#include "session/nserver.h"
#include "settings/updater_params.h"
#include "ui/ui.h"
#include "ui_console/console_ui.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/switches.h"

namespace xel2::maincontroller {

namespace {

constexpr int kExitFailure = 1;
constexpr char kUpdaterExe[] = "updater.exe";

// Installs the console user interface for the life of the object and puts back the one
// installed before; made before and destroyed after the process objects.
class TConsoleUiScope {
 public:
  TConsoleUiScope() : previous_(SetUi(std::make_shared<ConsoleUi>())) {}
  ~TConsoleUiScope() { SetUi(std::move(previous_)); }
  TConsoleUiScope(const TConsoleUiScope&) = delete;
  TConsoleUiScope& operator=(const TConsoleUiScope&) = delete;

 private:
  std::shared_ptr<IUi> previous_;
};

void ConnectToServer(platform::IFileSystem& fs) {
  CheckClientIniFile(fs);
  GlobalServer().Init(static_cast<const TMemIniFile*>(nullptr));
  GlobalServer().OpenNoBody();
  TUpdateEngine::LoadParamsFromServer();
}

int CheckForUpdates(const std::string& version, const TRunServices& services) {
  BootLog("MainController " + version + " is starting..");
  TSessionCloser closer;
  ConnectToServer(services.Services.FileSystem);
  const std::shared_ptr<IUpdateEngine> engine = ClientUpdateEngine(services);
  if (!AskForUpdates(*engine, services.Services.FileSystem)) {
    BootLog("No updates");
    return 0;
  }
  BootLog("Updates found, starting the updater");
  TUpdateEngine::StartUpdater(services.Services, false, engine->GetEngineParams());
  return 0;
}

// Logs the user's text of the failure, not the raw server answer that the message of a server
// error carries, and prints it.
void ReportFailure(const std::exception& e) noexcept {
  try {
    const std::string text = ExceptionClassName(e) + ": " + ExceptionMessage(e);
    BootLog("MainController failed: " + text);
    std::cerr << "MainController.exe: " << text << std::endl;
  } catch (...) {
    // Out of memory or standard error gone: the exit code still tells the failure.
  }
}

TProgramUsage Usage() {
  return {"MainController.exe",
          "The stand-in XEL2 client: checks for updates and hands over to updater.exe.",
          {{"/AFTERUPDATE", "started again by the updater: report the version and end"},
           {"/INSTANCE", "run beside another instance of the client"},
           {"/PREFIX:<text>", "installation prefix: names the boot log and the instance mutex"},
           {"/CACHE:<text>, /REGNAME:<text>", "cache and registry names, joined to the prefix"},
           {"/INI:<path>", "the client INI file; default Xel2Clnt.ini beside the program"}},
          "XEL2"};
}

// Everything after the process-wide objects exist; its exceptions go to the caller.
int Run(int argc, const char* const* argv, const TRunServices& services) {
  const ClientStartGuard guard;
  for (const std::string& note : PrepareClientStart(platform::ProgramPath(), nullptr))
    BootLog(note);
  const std::string version = OwnVersion();
  // The report runs beside nothing that needs the instance to itself, so it takes no mutex and
  // is never kept from reporting by an instance that is still ending.
  if (ParamExists("/AFTERUPDATE")) {
    ReportAfterUpdate(version, argc, argv);
    return 0;
  }
  if (InstanceExists(true)) {
    BootLog("Another instance is running");
    return 0;
  }
  RecoverUnlessUpdaterRuns(platform::ProgramDir(), services.Services.FileSystem);
  return CheckForUpdates(version, services);
}

}  // namespace

std::string OwnVersion() {
  return FileVersionOf(platform::ProgramPath());
}

void ReportAfterUpdate(const std::string& version, int argc, const char* const* argv) {
  std::cout << "MainController.exe " << version << ": started after update" << std::endl;
  BootLog("MainController " + version + " started after update");
  for (int n = 1; n < argc; ++n) {
    BootLog("Argument " + std::to_string(n) + ": " + argv[n]);
  }
}

std::shared_ptr<IUpdateEngine> ClientUpdateEngine(const TRunServices& services) {
  const int kind = UpdaterParams().UpdateKind();
  BootLog("Update kind: " + std::to_string(kind));
  return services.CreateEngine(
      ChooseEngine(kind, UpdateSourcePath(kind, services.Services.FileSystem)), services.Services);
}

bool AskForUpdates(IUpdateEngine& engine, platform::IFileSystem& fs) {
  engine.BeginUpdate();
  bool hasUpdates = false;
  try {
    RefreshUpdater(engine, fs, TUpdateEngine::GetExePath() + kUpdaterExe,
                   platform::JoinPath(platform::UserDataDir(), ClientEnvironment().AppName));
    hasUpdates = engine.HasUpdates();
  } catch (...) {
    engine.EndUpdate();
    throw;
  }
  engine.EndUpdate();
  return hasUpdates;
}

int RunMainController(int argc, const char* const* argv) {
  if (AnswerInfoRequest(argc, argv, Usage(), std::cout)) return 0;
  const TConsoleUiScope ui;
  try {
    // The client keeps the built-in environment, so its boot log, instance mutex and registry
    // key are the client's and never the updater's.
    const TProcessObjects objects(argc, argv, nullptr);
    try {
      return Run(argc, argv, objects.Services());
    } catch (const std::exception& e) {
      // Reported while the boot log still knows its folder.
      ReportFailure(e);
      return kExitFailure;
    }
  } catch (const std::exception& e) {
    ReportFailure(e);
    return kExitFailure;
  }
}

}  // namespace xel2::maincontroller
