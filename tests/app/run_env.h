// What the update run and the settings dialog need around them in a test: the user's folders
// and the temporary folder inside a fresh folder, the boot log of the updater with a fixed
// clock, the session module, UpdaterParams loaded from that profile, the scripted UI, and a
// scripted engine with the client start and the sleeps recorded instead of done.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/update_run.h"
#include "engine/update_engine.h"
#include "platform/services.h"
#include "session/client_params.h"
#include "session/session_module.h"
#include "settings/updater_params.h"
#include "support/fake_ui.h"
#include "support/scoped_env.h"
#include "user_env.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/exceptions.h"

namespace xel2::testing {

// What the scripted engine is to do, and what it was asked.
struct EngineScript {
  std::vector<std::string> ResNames = {"INI", "UPDATER", "CLIENT"};
  bool FailBegin = false;
  bool FailSynchronize = false;
  // Runs inside Synchronize, before FailSynchronize is looked at; what it throws fails the
  // step.
  std::function<void()> DuringSynchronize;
};

struct EngineRecord {
  // Every engine the run asked for, in order.
  std::vector<TEngineChoice> Choices;
  // "BeginUpdate", "GetResNames", "Synchronize", "EndUpdate" in the order they came.
  std::vector<std::string> Calls;
  std::vector<std::string> SynchronizedNames;
};

inline constexpr char kSynchronizeFailure[] = "Сбой синхронизации";
inline constexpr char kBeginFailure[] = "Сервер обновлений недоступен";

class ScriptedEngine final : public IUpdateEngine {
 public:
  ScriptedEngine(const EngineScript& script, EngineRecord& record)
      : script_(script), record_(record) {}

  std::vector<std::string> GetResNames() const override {
    record_.Calls.push_back("GetResNames");
    return script_.ResNames;
  }
  void BeginUpdate() override {
    record_.Calls.push_back("BeginUpdate");
    if (script_.FailBegin) throw ENError(kBeginFailure, -1);
  }
  void EndUpdate() override { record_.Calls.push_back("EndUpdate"); }
  bool HasUpdates() override { return true; }
  void Synchronize(const std::vector<std::string>& names) override {
    record_.Calls.push_back("Synchronize");
    record_.SynchronizedNames = names;
    if (script_.DuringSynchronize) script_.DuringSynchronize();
    if (script_.FailSynchronize) throw ENError(kSynchronizeFailure, -1);
  }
  std::string GetEngineParams() override { return {}; }

 private:
  const EngineScript& script_;
  EngineRecord& record_;
};

struct ClientStart {
  std::string Program;
  std::vector<std::string> Arguments;
};

// The scripted engine and what the run asked of the world, as the run's services.
class RunRecorder {
 public:
  EngineScript& Script() { return script_; }
  const EngineRecord& Record() const { return record_; }
  const std::vector<ClientStart>& Starts() const { return starts_; }
  const std::vector<std::chrono::milliseconds>& Sleeps() const { return sleeps_; }

  // Services that script the engine and record the process starts and the sleeps, over the
  // real file system. The recorder must outlive their use.
  TRunServices Services() {
    platform::TServices services = platform::RealServices();
    services.Sleep = [this](std::chrono::milliseconds duration) { sleeps_.push_back(duration); };
    services.StartProcess = [this](const std::string& program,
                                   const std::vector<std::string>& arguments) {
      starts_.push_back({program, arguments});
    };
    return {services, [this](const TEngineChoice& choice, const platform::TServices&) {
              record_.Choices.push_back(choice);
              return std::make_shared<ScriptedEngine>(script_, record_);
            }};
  }

 private:
  EngineScript script_;
  EngineRecord record_;
  std::vector<ClientStart> starts_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

// The boot log of a test: every line gets the same stamp, so it is cut off by its known
// length.
class FixedClockLog {
 public:
  FixedClockLog() { SetBootLogClock(&LogClock); }
  ~FixedClockLog() { SetBootLogClock(nullptr); }
  FixedClockLog(const FixedClockLog&) = delete;
  FixedClockLog& operator=(const FixedClockLog&) = delete;

  // Every line of the log file at path so far, without the time stamps.
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    const size_t stampSize = BootLogLine(LogClock(), "").size() - 1;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line.size() >= stampSize ? line.substr(stampSize) : line);
    }
    return lines;
  }

 private:
  static TDateTime LogClock() { return 45000.5; }
};

// The update run's surroundings without the rest of the program's start-up.
class RunEnv : public RunRecorder {
 public:
  RunEnv() {
    tmp_.Set("TMPDIR", user_.Dir() / "tmp");
    std::filesystem::create_directories(user_.Dir() / "tmp");
    InitBootLog();
    InitSessionModule();
    TUpdaterParams::Init();
  }
  ~RunEnv() {
    DoneUpdaterParams();
    DoneSessionModule();
    ResetClientIniParams();
    SetShowProgressForm(false);
  }
  RunEnv(const RunEnv&) = delete;
  RunEnv& operator=(const RunEnv&) = delete;

  FakeUi& Ui() const { return *ui_; }
  const TempDir& Dir() const { return user_.Dir(); }

  // Every line of the updater's boot log so far, without the time stamps.
  std::vector<std::string> LogLines() const {
    return FixedClockLog::Lines(ClientEnvironment().BootLogDir + BootLogFileName(""));
  }

  bool Logged(const std::string& line) const {
    for (const std::string& logged : LogLines())
      if (logged == line) return true;
    return false;
  }

  // Whether text was written, also a text that spans lines.
  bool LogContains(const std::string& text) const {
    std::ifstream in(ClientEnvironment().BootLogDir + BootLogFileName(""), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
  }

  // The message boxes shown so far.
  std::vector<Shown> Boxes() const { return ui_->ShownItems(ShownKind::MessageBox); }

 private:
  ScopedUserEnv user_;
  ScopedEnvVars tmp_;
  FixedClockLog log_;
  ScopedFakeUi ui_;
};

}  // namespace xel2::testing
