// What the running instance hears from outside while it runs: the activation message of a
// second instance (its main window comes to the front) and the end of the user's session (it
// logs, lets the program save what it must and ends its event loop in order). Both arrive as
// events of the GUI thread's event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/activation_socket.h"
#include "platform/session_end.h"
#include "ui/readable_watch.h"

namespace xel2 {

// Called when the session ends, before the program is asked to terminate; may be empty.
using TShutdownCallback = std::function<void()>;

// GUI thread only; needs the user interface installed (Ui()). One object per process at a
// time, since the session end signals have one watcher (a second throws std::logic_error).
// Everything is put back when it is destroyed: the watches end, the signals get their previous
// handlers, the activation socket closes.
class TInstanceHook {
 public:
  // Listens for activation under instanceMutexName. When another process listens under that
  // name already, activation is not heard (that process is the instance being raised).
  // Throws std::system_error when the socket or the signal handlers cannot be set up.
  TInstanceHook(const std::string& instanceMutexName, TShutdownCallback shutdownCallback);
  ~TInstanceHook();
  TInstanceHook(const TInstanceHook&) = delete;
  TInstanceHook& operator=(const TInstanceHook&) = delete;

  bool HearsActivation() const { return listener_ != nullptr; }

 private:
  void OnActivation();
  void OnSessionEnd();

  TShutdownCallback shutdownCallback_;
  std::unique_ptr<platform::ActivationListener> listener_;
  platform::SessionEndSignals sessionEnd_;
  // Declared last so the watches end before what they watch is closed.
  ReadableWatch activationWatch_;
  ReadableWatch sessionEndWatch_;
};

// The last log line of an ended session: AppName + " Client " + the running executable's
// four-number version + " successfully quitted.".
std::string SessionEndFarewell();

}  // namespace xel2
