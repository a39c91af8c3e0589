#include "app/instance_hook.h"

#include <exception>
#include <utility>

#include "ui/ui.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/file_version_info.h"

namespace xel2 {

TInstanceHook::TInstanceHook(const std::string& instanceMutexName,
                             TShutdownCallback shutdownCallback)
    : shutdownCallback_(std::move(shutdownCallback)),
      listener_(platform::ActivationListener::Listen(instanceMutexName)) {
  const std::shared_ptr<IUi> ui = Ui();
  if (listener_) {
    activationWatch_ = ui->WatchReadable(listener_->Fd(), [this] { OnActivation(); });
  }
  sessionEndWatch_ = ui->WatchReadable(sessionEnd_.Fd(), [this] { OnSessionEnd(); });
}

TInstanceHook::~TInstanceHook() = default;

void TInstanceHook::OnActivation() {
  // Several second instances may have knocked; the window comes to the front once.
  bool knocked = false;
  while (listener_->Receive()) knocked = true;
  if (knocked) Ui()->ActivateMainWindow();
}

void TInstanceHook::OnSessionEnd() {
  // Consumed first, so the callback may let events run without coming back here.
  sessionEnd_.Consume();
  BootLog("System shutdown signal received.");
  bool saved = true;
  if (shutdownCallback_) {
    try {
      shutdownCallback_();
    } catch (const std::exception& e) {
      // The session ends all the same; the log must not claim an orderly end.
      LogException(e);
      saved = false;
    } catch (...) {
      BootLog("Unknown exception");
      saved = false;
    }
  }
  if (saved) BootLog(SessionEndFarewell());
  Ui()->Terminate();
}

std::string SessionEndFarewell() {
  return ClientEnvironment().AppName + " Client " + TFileVersionInfo::GetExeVerStr(true) +
         " successfully quitted.";
}

}  // namespace xel2
