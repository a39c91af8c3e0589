// The update run: waiting for the client that handed the update over, choosing the update
// source, driving the engine over the required resources, reporting a failure, and handing
// back to the client by starting it again with "/AFTERUPDATE".
//
// Everything here runs on the GUI thread and needs the UI seam (Ui()), the process-wide switch
// list and UpdaterParams().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/update_engine.h"

namespace xel2 {

inline constexpr char kUpdateErrorPrefix[] = "Ошибка в процессе обновления. ";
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

// The folder an update of kind reads from, empty for the application server: kind 1 the
// stored Path; kind 4 the "/UPDATESHAREPATH" switch, or, when that is empty and the run is not
// unattended ("/UPDATEMODE" absent), the first reachable folder of ExPathes (LookupPath,
// without raising); any other kind none. Reads the switch list and UpdaterParams().
std::string UpdateSourcePath(int kind);

// The engine of the choice: TUpdateFromServer or TUpdateFromShare, over the program folder.
std::shared_ptr<IUpdateEngine> CreateUpdateEngine(const TEngineChoice& choice);

// The arguments of the client started again: the switches as given, element by element (a
// value with blanks stays one element), with "/AFTERUPDATE" appended last.
std::vector<std::string> RestartArguments(const std::vector<std::string>& switches);

// What a run reaches outside the program, replaceable by tests. An empty member means the
// real one: CreateUpdateEngine, std::this_thread::sleep_for, platform::StartProcess.
struct TUpdateRunSeams {
  std::function<std::shared_ptr<IUpdateEngine>(const TEngineChoice&)> CreateEngine;
  TSleeper Sleep;
  // Starts program with arguments without waiting; a failure is thrown as std::system_error.
  std::function<void(const std::string& program, const std::vector<std::string>& arguments)>
      StartClient;
};

// Installs seams for the process and answers the ones before. GUI thread.
TUpdateRunSeams ExchangeUpdateRunSeams(TUpdateRunSeams seams);

// Installs seams for the life of the object and puts the previous ones back afterwards.
class ScopedUpdateRunSeams {
 public:
  explicit ScopedUpdateRunSeams(TUpdateRunSeams seams)
      : previous_(ExchangeUpdateRunSeams(std::move(seams))) {}
  ~ScopedUpdateRunSeams() { ExchangeUpdateRunSeams(std::move(previous_)); }
  ScopedUpdateRunSeams(const ScopedUpdateRunSeams&) = delete;
  ScopedUpdateRunSeams& operator=(const ScopedUpdateRunSeams&) = delete;

 private:
  TUpdateRunSeams previous_;
};

// One update run. Logs "Controller stopping...", waits for the client (WaitRootProcess); when
// not interactive, a "/UPDATEKIND" switch is stored as the chosen kind; logs "Update kind: "
// with the effective kind; then BeginUpdate of the chosen engine and, with EndUpdate after it
// in every case, Synchronize of the required resources without "UPDATER" (its first
// occurrence). Interactive runs end with the box "Процесс обновления завершен"; with
// "/UPDATEMODE" the client is started again (RestartClient).
//
// Any failure is logged and shown once as "Ошибка в процессе обновления. " + "\n\r" +
// "Текст ошибки: " + its message. With "/UPDATEMODE" the client is then started again and the
// run returns; without it the failure is thrown on to the caller. So a throw means either an
// interactive failure already shown, or a failure of that restart itself.
void RunUpdate(bool AInteractive);

// Waits for the process "/ROOTPROCESS" names (absent or 0: none) to end, in steps of stepMs
// with a progress window advancing once per step, at most kRootWaitSteps steps. A process
// that cannot be opened (it ended already) is not waited for and shows no window. Throws
// Exception "Не дождались завершения родительского процесса" when it is still running
// afterwards, and EConvertError when the switch's value is not a number.
void WaitRootProcess(int stepMs = kRootWaitStepMs);

// Waits, up to kRestartRounds rounds of one second, while the client's instance mutex is held;
// removes "/UPDATEMODE" from the switch list; starts MainExeName of the program folder with
// RestartArguments of the switch list. A failed start is only written to the boot log. Throws
// what InstanceExists throws.
void RestartClient();

}  // namespace xel2
