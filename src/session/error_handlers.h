// The process-wide registry of server-error handlers and the three handlers the program
// installs: the session-ending code 8, the lost connection, and the default one that offers
// to ignore an ignorable error.
//
// Start-up order: CreateNServerErrorHandlers, then RegisterStandardErrorHandlers, before any
// task runs; FreeNServerErrorHandlers at the end, after the last task. Handlers run on the
// main thread (the task layer's result step).
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "session/server_error.h"

namespace xel2 {

// May set Redo (send the task again) and mark AError handled.
using TNServerResultHandlerProc =
    std::function<void(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo)>;

class TNServerErrorHandlers {
 public:
  // Adds the handler of ACode (a 32-bit code widened with its sign) or replaces it.
  void RegisterHandler(int64_t ACode, TNServerResultHandlerProc AHandler);
  // The handler for errors still unhandled after their code's handler; empty removes it.
  void SetDefaultErrorHandler(TNServerResultHandlerProc AHandler);
  // Redo := false; the handler of AError's code; then the default one when AError is still
  // unhandled.
  void Handle(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo) const;

 private:
  std::map<int64_t, TNServerResultHandlerProc> FHandlers;
  TNServerResultHandlerProc FDefault;
};

// The registry; null before CreateNServerErrorHandlers and after FreeNServerErrorHandlers
// (errors are then raised without any handler).
TNServerErrorHandlers* NServerErrorHandlers();
void CreateNServerErrorHandlers();
void FreeNServerErrorHandlers();

// The code with which the server ends a session it no longer accepts.
inline constexpr int64_t kSessionEndedCode = 8;

// Registers the session-ending, lost-connection and default handlers in the registry (which
// must exist).
void RegisterStandardErrorHandlers();

// The handlers, for tests and for a start-up that registers its own set.
void SessionEndedHandler(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo);
void ConnectionLostHandler(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo);
void DefaultErrorHandler(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo);

}  // namespace xel2
