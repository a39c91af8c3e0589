#include "app/updater_start.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/client_start.h"
#include "app/main_form.h"
#include "app/update_run.h"
#include "engine/commit_recovery.h"
#include "engine/update_engine.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "session/nserver.h"
#include "ui/application_title.h"
#include "ui/ui.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/ini_file.h"
#include "util/switches.h"

namespace xel2 {

namespace {

// nullptr when another updater holds the mutex: this updater is not the one that runs. A lock
// that cannot be made at all says nothing about another updater, so it is not taken for one:
// it is logged and thrown, and the program ends with it.
std::unique_ptr<platform::NamedMutex> TakeUpdaterMutex() {
  std::unique_ptr<platform::NamedMutex> mutex;
  try {
    mutex = std::make_unique<platform::NamedMutex>(kUpdaterMutexName);
  } catch (const std::system_error& e) {
    const Exception error(std::string(kUpdaterMutexFailed) + e.what());
    LogException(error);
    throw error;
  }
  if (!mutex->Owned()) return nullptr;
  return mutex;
}

void InitUpdaterBootLog() {
  try {
    InitBootLog();
  } catch (const std::system_error&) {
    // Without a user data folder there is nowhere to log to; the update still runs.
  }
}

// False when the session could not be opened or the update settings not loaded; the user has
// been told.
bool ConnectToServer() {
  try {
    GlobalServer().OpenNoBody();
    TUpdateEngine::LoadParamsFromServer();
    return true;
  } catch (const std::exception& e) {
    // The user's part of the error: the source text of a server error is its whole XML answer.
    ReportConnectFailure(std::string(kConnectServerFailed) + "\r\r" + ExceptionMessage(e));
    return false;
  }
}

std::shared_ptr<TMainForm> ShowSettingsDialog(const TRunServices& services) {
  std::shared_ptr<TMainForm> form = TMainForm::Create(services);
  form->Show();
  return form;
}

// The dialog when one is shown; nullptr after an unattended run that finished.
std::shared_ptr<TMainForm> RunOrShowSettings(bool showSettings, const TRunServices& services) {
  if (!showSettings) {
    try {
      RunUpdate(false, services);
      return nullptr;
    } catch (const std::exception&) {
      // The run has shown its failure; the user may try again from the dialog.
    }
  }
  return ShowSettingsDialog(services);
}

}  // namespace

std::unique_ptr<TLibraryCopy> TLibraryCopy::Make(const std::string& programDir,
                                                 const std::string& tempDir,
                                                 platform::IFileSystem& fs) {
  const std::string library = programDir + kLibraryFileName;
  if (!fs.FileExists(library)) return nullptr;
  try {
    std::string copy = platform::PrivateRuntimeDir(tempDir) + kLibraryCopyName;
    fs.CopyFile(library, copy, false);
    return std::unique_ptr<TLibraryCopy>(new TLibraryCopy(std::move(copy), fs));
  } catch (const std::system_error& e) {
    BootLog(std::string("Library copy failed: ") + e.what());
    return nullptr;
  }
}

TLibraryCopy::~TLibraryCopy() {
  if (table_) {
    try {
      table_->UnloadLibrary(path_);
    } catch (const std::exception&) {
      // A library that cannot be unloaded stays loaded; the copy still goes.
    }
  }
  try {
    fs_.DeleteFile(path_);
  } catch (const std::system_error&) {
    // A copy left behind is replaced by the next start.
  }
}

void TLibraryCopy::Register(com::TComClassTable& table) {
  table.RegisterLibraryClasses(path_);
  table_ = &table;
}

ENError MissingIniError(const std::string& iniFile) {
  return ENError("Не найден файл параметров \"" + iniFile + "\"", -1);
}

void CheckClientIniFile(platform::IFileSystem& fs) {
  const std::string& iniFile = ClientEnvironment().ClientIniFile;
  if (fs.FileExists(iniFile)) return;
  const ENError error = MissingIniError(iniFile);
  LogException(error);
  throw error;
}

void TSessionCloser::Close() noexcept {
  if (closed_) return;
  closed_ = true;
  BootLog("Connection closing...");
  if (GlobalServerExists()) GlobalServer().Done();
  BootLog("Connection close: ok");
}

void RecoverUnlessUpdaterRuns(const std::string& programDir, platform::IFileSystem& fs) {
  try {
    const platform::NamedMutex updaterMutex(kUpdaterMutexName);
    if (updaterMutex.Owned()) RecoverInterruptedCommit(programDir, fs);
  } catch (const std::system_error& e) {
    BootLog(std::string(kUpdaterMutexFailed) + e.what());
  }
}

void TMainForm::Start(const TRunServices& services) {
  InitUpdaterBootLog();
  const std::unique_ptr<platform::NamedMutex> updaterMutex = TakeUpdaterMutex();
  if (!updaterMutex) return;
  // A commit that a crash left midway is settled before anything else reads the folder.
  RecoverInterruptedCommit(platform::ProgramDir(), services.Services.FileSystem);
  SetApplicationTitle(kUpdaterTitle);
  const ClientStartGuard clientStart;
  const std::vector<std::string> settingsNotes =
      PrepareClientStart(platform::ProgramDir() + ClientEnvironment().MainExeName, {});
  BootLog("Updater is starting..");
  for (const std::string& note : settingsNotes) BootLog(note);
  // Declared before the session closer, so that the session is closed before the library its
  // objects come from is unloaded.
  const std::unique_ptr<TLibraryCopy> libraryCopy =
      TLibraryCopy::Make(platform::ProgramDir(), platform::TempDir(), services.Services.FileSystem);
  if (libraryCopy) libraryCopy->Register(com::ComClassTable());
  const bool updateMode = ParamExists("/UPDATEMODE");
  bool showSettings = !updateMode;
  CheckClientIniFile(services.Services.FileSystem);
  GlobalServer().Init(static_cast<const TMemIniFile*>(nullptr));
  TSessionCloser session;
  if (!ConnectToServer()) showSettings = true;
  SetShowProgressForm(true);
  const std::shared_ptr<TMainForm> form = RunOrShowSettings(showSettings, services);
  Ui()->RunMessageLoop();
  BootLog("Updater finished");
  session.Close();
}

}  // namespace xel2
