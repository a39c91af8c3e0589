// The update run: waiting for the client that handed the update over, choosing the update
// source, driving the engine over the required resources, reporting a failure, and handing
// back to the client by starting it again with "/AFTERUPDATE".
//
// Everything here runs on the GUI thread and needs the UI seam (Ui()), the process-wide switch
// list and UpdaterParams(); what it reaches outside the program comes in TRunServices.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/update_engine.h"
#include "platform/services.h"

namespace xel2 {

inline constexpr char kUpdateErrorPrefix[] = "Ошибка в процессе обновления. ";
// The log line of a run the user gave up; ": " and the reason of the abort follow.
inline constexpr char kUpdateAbandonedText[] = "Update abandoned";
inline constexpr char kUpdateFinishedText[] = "Процесс обновления завершен";
inline constexpr char kRootWaitCaption[] = "Обновление файлов программы";
inline constexpr char kRootWaitStatus[] = "Ожидание завершения клиента";
inline constexpr char kRootWaitTimeoutText[] = "Не дождались завершения родительского процесса";
inline constexpr char kAfterUpdateSwitch[] = "/AFTERUPDATE";

// The wait for the client: one step of this length, at most kRootWaitSteps of them.
inline constexpr int kRootWaitStepMs = 1000;
inline constexpr int kRootWaitSteps = 100;
// The wait for the client's instance mutex before it is started again.
inline constexpr int kRestartRounds = 10;

// Which engine a run uses: the update from the application server when Path is empty,
// otherwise the update from the folder Path (ExShare: the folder came from the extended list).
struct TEngineChoice {
  std::string Path;
  bool ExShare = false;

  bool FromServer() const { return Path.empty(); }
  friend bool operator==(const TEngineChoice&, const TEngineChoice&) = default;
};

// The choice for the effective update kind and the source path found for it.
TEngineChoice ChooseEngine(int kind, const std::string& path);

// The folder an update of kind reads from, empty for the application server: the shared folder
// the stored Path; the extended list the "/UPDATESHAREPATH" switch, or, when that is empty and
// the run is not unattended ("/UPDATEMODE" absent), the first reachable folder of ExPathes
// (LookupPath over fs, without raising); any other kind none. Reads the switch list and
// UpdaterParams().
std::string UpdateSourcePath(int kind, platform::IFileSystem& fs);

// Makes the engine of a choice, working through services.
using TEngineFactory = std::function<std::shared_ptr<IUpdateEngine>(
    const TEngineChoice& choice, const platform::TServices& services)>;

// The engine of the choice: TUpdateFromServer or TUpdateFromShare, over the program folder.
std::shared_ptr<IUpdateEngine> CreateUpdateEngine(const TEngineChoice& choice,
                                                  const platform::TServices& services);

// The arguments of the client started again: the switches as given, element by element (a
// value with blanks stays one element), with "/AFTERUPDATE" appended last.
std::vector<std::string> RestartArguments(const std::vector<std::string>& switches);

// What an update run reaches outside the program, made by the start-up routine and handed down
// to every run and from there to its engine: the services, and the maker of the engine (a test
// scripts the engine through it). Neither member is empty.
struct TRunServices {
  platform::TServices Services;
  TEngineFactory CreateEngine;
};

// The running program's own: platform::RealServices() and CreateUpdateEngine.
TRunServices RealRunServices();

// One update run. Logs "Controller stopping...", waits for the client (WaitRootProcess); when
// not interactive, a "/UPDATEKIND" switch is stored as the chosen kind; logs "Update kind: "
// with the effective kind; then BeginUpdate of the chosen engine and, with EndUpdate after it
// in every case, Synchronize of the required resources without "UPDATER" (its first
// occurrence). Interactive runs end with the box "Процесс обновления завершен"; with
// "/UPDATEMODE" the client is started again (RestartClient).
//
// Any failure is logged and shown once as "Ошибка в процессе обновления. " + "\n\r" +
// "Текст ошибки: " + its message; the silent abort (the user declined to go on, and was told
// why by the question) shows nothing and is logged on one line as kUpdateAbandonedText + ": "
// + its reason. With "/UPDATEMODE" the client is then started again and the run returns;
// without it the failure is thrown on to the caller. So a throw means either an interactive
// failure already reported, or a failure of that restart itself. The engine comes from
// services.CreateEngine and works through services.Services.
void RunUpdate(bool AInteractive, const TRunServices& services);

// The text a failed run is shown and logged with: "Ошибка в процессе обновления. " + "\n\r" +
// "Текст ошибки: " + the failure's message.
std::string UpdateErrorText(const std::exception& e);

// Waits for the process "/ROOTPROCESS" names (absent or 0: none) to end, in steps of stepMs
// with a progress window advancing once per step, at most kRootWaitSteps steps. A process
// that cannot be opened (it ended already) is not waited for and shows no window. Throws
// Exception "Не дождались завершения родительского процесса" when it is still running
// afterwards, and EConvertError when the switch's value is not a number.
void WaitRootProcess(int stepMs = kRootWaitStepMs);

// Waits, up to kRestartRounds rounds of one second (services.Sleep), while the client's
// instance mutex is held; removes "/UPDATEMODE" from the switch list; starts MainExeName of the
// program folder with RestartArguments of the switch list (services.StartProcess). A failed
// start is only written to the boot log. Throws what InstanceExists throws.
void RestartClient(const platform::TServices& services);

}  // namespace xel2
