#include "maincontroller/main_controller.h"

#include <cstdio>
#include <exception>
#include <iostream>

#include "app/client_start.h"
#include "app/update_run.h"
#include "engine/update_engine.h"
#include "maincontroller/client_objects.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "session/nserver.h"
#include "settings/updater_params.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/file_version_info.h"
#include "util/switches.h"

namespace xel2::maincontroller {

namespace {

constexpr int kExitFailure = 1;

// Closes the session however the check ends; Done never throws and is harmless on a session
// that was never opened.
class TSessionCloser {
 public:
  TSessionCloser() = default;
  ~TSessionCloser() { GlobalServer().Done(); }
  TSessionCloser(const TSessionCloser&) = delete;
  TSessionCloser& operator=(const TSessionCloser&) = delete;
};

void CheckClientIniFile() {
  const std::string& iniFile = ClientEnvironment().ClientIniFile;
  if (platform::RealFileSystem().FileExists(iniFile)) return;
  throw ENError("Не найден файл параметров \"" + iniFile + "\"", -1);
}

void ConnectToServer() {
  CheckClientIniFile();
  GlobalServer().Init(static_cast<const TMemIniFile*>(nullptr));
  GlobalServer().OpenNoBody();
  TUpdateEngine::LoadParamsFromServer();
}

int CheckForUpdates(const std::string& version) {
  BootLog("MainController " + version + " is starting..");
  const TSessionCloser closer;
  ConnectToServer();
  const std::shared_ptr<IUpdateEngine> engine = ClientUpdateEngine();
  if (!AskForUpdates(*engine)) {
    BootLog("No updates");
    return 0;
  }
  BootLog("Updates found, starting the updater");
  TUpdateEngine::StartUpdater(false, engine->GetEngineParams());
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

// Everything after the process-wide objects exist; its exceptions go to the caller.
int Run(int argc, const char* const* argv) {
  const ClientStartGuard guard;
  PrepareClientStart(platform::ProgramPath(), nullptr);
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
  return CheckForUpdates(version);
}

}  // namespace

std::string OwnVersion() {
  TFileVersionInfo info;
  info.Init(platform::ProgramPath());
  const std::string version = info.GetVerStr(true);
  return version.empty() ? "0.0.0.0" : version;
}

void ReportAfterUpdate(const std::string& version, int argc, const char* const* argv) {
  std::cout << "MainController.exe " << version << ": started after update" << std::endl;
  BootLog("MainController " + version + " started after update");
  for (int n = 1; n < argc; ++n) {
    BootLog("Argument " + std::to_string(n) + ": " + argv[n]);
  }
}

std::shared_ptr<IUpdateEngine> ClientUpdateEngine() {
  const int kind = UpdaterParams().UpdateKind();
  BootLog("Update kind: " + std::to_string(kind));
  return CreateUpdateEngine(ChooseEngine(kind, UpdateSourcePath(kind)));
}

bool AskForUpdates(IUpdateEngine& engine) {
  engine.BeginUpdate();
  bool hasUpdates = false;
  try {
    hasUpdates = engine.HasUpdates();
  } catch (...) {
    engine.EndUpdate();
    throw;
  }
  engine.EndUpdate();
  return hasUpdates;
}

int RunMainController(int argc, const char* const* argv) {
  const TConsoleUiScope ui;
  try {
    const TClientObjects objects(argc, argv);
    try {
      return Run(argc, argv);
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
