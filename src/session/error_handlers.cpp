/*
 * Keeps one process-wide TNServerErrorHandlers in a function-local static and supplies the
 * standard handlers for it. Handle looks up the handler of the error's code in a map. It then
 * falls through to the default handler while the error is still unhandled, so a code handler that
 * returns without SetHandled(true) passes the error on. The session-ending and lost-connection
 * handlers first take the server's interactive lock with AcquireInteractive, and InteractiveGuard
 * gives it back on every exit, exceptions included.
 */
#include "session/error_handlers.h"

#include <memory>
#include <utility>

#include "session/nserver.h"
#include "session/result_dialogs.h"
#include "ui/dlg.h"
#include "ui/ui.h"
#include "util/exceptions.h"

namespace xel2 {

namespace {

// The slot is created on first use and stays null until CreateNServerErrorHandlers fills it.
std::unique_ptr<TNServerErrorHandlers>& Registry() {
  static std::unique_ptr<TNServerErrorHandlers> registry;
  return registry;
}

// Holds the session's interaction guard taken by AcquireInteractive until the handler ends.
class InteractiveGuard {
 public:
  explicit InteractiveGuard(TNServer& server) : server_(server) {}
  // Constructed only after AcquireInteractive succeeded, so a refused acquire never lowers the
  // count.
  ~InteractiveGuard() { server_.EnableInteractive(); }
  InteractiveGuard(const InteractiveGuard&) = delete;
  InteractiveGuard& operator=(const InteractiveGuard&) = delete;

 private:
  TNServer& server_;
};

constexpr const char* kRestoreQuestion =
    "Нет соединения с сервером приложений.\r\rПопробовать восстановить?";

}  // namespace

void TNServerErrorHandlers::RegisterHandler(int64_t ACode, TNServerResultHandlerProc AHandler) {
  // operator[] replaces an earlier handler of the same code; an empty function may be stored and
  // Handle skips it.
  FHandlers[ACode] = std::move(AHandler);
}

void TNServerErrorHandlers::SetDefaultErrorHandler(TNServerResultHandlerProc AHandler) {
  FDefault = std::move(AHandler);
}

void TNServerErrorHandlers::Handle(const INServerJobPtr& AJob, const INServerErrorPtr& AError,
                                   bool& Redo) const {
  // Reset first, so a true left in the caller's variable never asks for a resend that no handler
  // requested.
  Redo = false;
  const auto found = FHandlers.find(static_cast<int64_t>(AError->GetCode()));
  if (found != FHandlers.end() && found->second) found->second(AJob, AError, Redo);
  // Checked after the code handler has run, so SessionEndedHandler returning early because the
  // lock is taken still reaches the default handler.
  if (!AError->GetHandled() && FDefault) FDefault(AJob, AError, Redo);
}

TNServerErrorHandlers* NServerErrorHandlers() {
  return Registry().get();
}

void CreateNServerErrorHandlers() {
  Registry() = std::make_unique<TNServerErrorHandlers>();
}

void FreeNServerErrorHandlers() {
  Registry().reset();
}

void RegisterStandardErrorHandlers() {
  // Dereferences the registry without a check: CreateNServerErrorHandlers must have run first.
  TNServerErrorHandlers& handlers = *NServerErrorHandlers();
  handlers.RegisterHandler(kSessionEndedCode, SessionEndedHandler);
  handlers.RegisterHandler(kConnectionLostCode, ConnectionLostHandler);
  handlers.SetDefaultErrorHandler(DefaultErrorHandler);
}

void SessionEndedHandler(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo) {
  TNServer& server = *AJob->GetServer();
  // Another interaction already holds the lock: the error stays unhandled and goes on to the
  // default handler.
  if (!server.AcquireInteractive()) return;
  InteractiveGuard guard(server);
  if (server.TryRelogin()) {
    Redo = true;
  } else {
    // The session is gone for good: the program ends with its main window.
    Ui()->Terminate();
  }
  AError->SetHandled(true);
}

void ConnectionLostHandler(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo) {
  TNServer& server = *AJob->GetServer();
  // An inactive server or a held lock leaves the error unhandled, for the default handler.
  if (!server.Active() || !server.AcquireInteractive()) return;
  InteractiveGuard guard(server);
  if (TDlg::Confirm(kRestoreQuestion, false)) Redo = true;
  AError->SetHandled(true);
}

void DefaultErrorHandler(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo) {
  // A non-ignorable error is left unhandled and no dialog is shown for it.
  if (!AError->GetIgnorable()) return;
  const ModalResult answer = ShowServerErrorDialog(*AError);
  // mrYes passes false and mrYesToAll passes true to AssignIgnoreParams, and both resend the job;
  // any other answer only marks the error handled.
  if (answer == mrYes) {
    AError->AssignIgnoreParams(AJob, false);
    Redo = true;
  } else if (answer == mrYesToAll) {
    AError->AssignIgnoreParams(AJob, true);
    Redo = true;
  }
  AError->SetHandled(true);
}

}  // namespace xel2
