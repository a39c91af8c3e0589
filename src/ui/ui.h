// The user-interface seam: everything the program shows or asks goes through the one
// implementation installed here, so the windowed and the console program run the same logic,
// and tests install a scripted fake. Which texts and buttons a window shows is decided before
// it reaches the seam (see the request types); an implementation only presents and answers.
//
// Threads: every operation belongs to the GUI thread, except RunOnMainThread and
// QueueOnMainThread, which exist for the job workers. The GUI thread is the thread that
// creates the implementation (the start-up routine does so on the program's main thread before
// it installs it); it runs the event loop and every main-thread call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/dialog_types.h"
#include "ui/error_dialog.h"
#include "ui/message_dialog.h"
#include "ui/progress_view.h"
#include "ui/readable_watch.h"
#include "ui/settings_view.h"
#include "ui/standard_dialog.h"
#include "ui/status_view.h"

namespace xel2 {

class IUi {
 public:
  virtual ~IUi() = default;

  // The standard message box; answers IDOK..IDCONTINUE (message_box_flags.h).
  virtual int MessageBox(const std::string& caption, const std::string& text, unsigned flags) = 0;
  // The platform's standard message dialog; answers the result of the button pressed.
  virtual ModalResult StandardDialog(const StandardDialogRequest& request) = 0;
  // The system's own message dialog; answers the result of the button pressed.
  virtual ModalResult MessageDialog(const MessageDialogRequest& request) = 0;
  // The server error list; answers the result of the button pressed.
  virtual ModalResult ErrorDialog(const ErrorDialogRequest& request) = 0;
  // A masked input box for the password of a private key. Answers the typed text, or the
  // empty text when cancelled (the caller then goes on without a password). The answer is a
  // secret: no implementation logs or echoes it.
  virtual std::string AskKeyPassword(const std::string& caption, const std::string& prompt) = 0;

  // New windows, not yet shown. The caller owns them; they close when the last reference goes.
  virtual std::shared_ptr<IProgressView> CreateProgressView(const std::string& caption,
                                                            const std::string& status) = 0;
  virtual std::shared_ptr<IStatusView> CreateStatusView(const StatusViewOptions& options) = 0;
  virtual std::shared_ptr<ISettingsView> CreateSettingsView(
      std::weak_ptr<ISettingsViewEvents> events) = 0;

  virtual void SetClipboardText(const std::string& text) = 0;
  // Prefer the HourglassCursor guard, which restores the cursor on every exit.
  virtual void SetBusyCursor(bool busy) = 0;
  // Lets pending window events run (input, repaints, handlers of watched descriptors,
  // main-thread calls).
  virtual void ProcessMessages() = 0;
  // Runs only the main-thread calls waiting now (and those they queue meanwhile), in the order
  // they were asked for: no input, no repaint, no handler of a watched descriptor. For the GUI
  // thread's waits on a worker: they serve the worker's calls without letting the user act in
  // the middle of a task (a second OK, a Cancel). Runs nothing off the GUI thread.
  virtual void ProcessMainThreadCalls() = 0;
  // Runs the event loop until the main window closes or Terminate is called. When no window
  // is shown it returns as soon as the main-thread calls waiting then, and those they queue,
  // have run: a result queued before the end of the program is delivered, not dropped.
  virtual void RunMessageLoop() = 0;
  // Asks the event loop to end after the current event.
  virtual void Terminate() = 0;
  // Restores the main window when it is minimised and brings it to the front; nothing when
  // there is no main window.
  virtual void ActivateMainWindow() = 0;
  // Has OnReady run on the GUI thread, from the event loop and from ProcessMessages, whenever
  // Fd is readable, until the answered watch ends (see readable_watch.h for what a handler
  // must do). The caller keeps Fd open while it is watched.
  [[nodiscard]] virtual ReadableWatch WatchReadable(int fd, std::function<void()> onReady) = 0;

  // Any thread. Runs Call on the GUI thread and blocks until it has returned; an exception
  // thrown by Call is thrown again to the caller. Called on the GUI thread it runs Call at
  // once. Every wait of the GUI thread on a worker must let main-thread calls run
  // (ProcessMainThreadCalls), or a worker calling this would wait for it for ever.
  virtual void RunOnMainThread(const std::function<void()>& call) = 0;
  // Any thread. Has Call run on the GUI thread later and returns without waiting. An exception
  // escaping Call goes to HandleApplicationException (application_exception.h), never to the
  // caller.
  virtual void QueueOnMainThread(std::function<void()> call) = 0;
};

// The installed implementation. Any thread may call it; holding the answer keeps the
// implementation alive while it is used. Throws std::logic_error when none is installed,
// which is a fault of the start-up order.
std::shared_ptr<IUi> Ui();

// Installs Implementation (empty removes it) and answers the one installed before. Set once
// by the start-up routine before anything is shown; tests install their fake.
std::shared_ptr<IUi> SetUi(std::shared_ptr<IUi> implementation);

}  // namespace xel2
