// The user interface of a machine without a display: every box and dialog prints its caption,
// text and buttons to standard error and answers at once with the unattended answer (an
// information is acknowledged, a question declined; see ui/unattended_answer.h), so a run
// nobody watches never blocks. The key-password prompt answers "no password".
//
// Threads: the thread that creates the console UI is its GUI thread (updater.exe and the stand-in
// client create it on the main thread). A worker's main-thread call waits in a queue until the
// GUI thread lets it run (ProcessMessages, ProcessMainThreadCalls, RunMessageLoop), so it
// never runs beside the GUI thread's own code; called on the GUI thread it runs at once. Off
// the GUI thread those three run nothing.
//
// The console has no windows, so nothing keeps its message loop alive: RunMessageLoop runs the
// handlers of the watched descriptors readable at that moment and then every queued call (also
// those queued meanwhile) and returns. A call queued after that runs at the GUI thread's next
// turn; the last ones run while the end of the program waits for its job workers. Calls still
// queued when the console UI is destroyed are not run, since what they refer to may be gone, but
// the console says how many were dropped: none is lost silently.
#pragma once

#include <iostream>
#include <memory>
#include <ostream>

#include "ui/main_thread_calls.h"
#include "ui/ui.h"
#include "ui_console/console_sink.h"

namespace xel2 {

class ConsoleUi : public IUi {
 public:
  // Out must outlive the object and every window it makes.
  explicit ConsoleUi(std::ostream& out = std::cerr);
  ~ConsoleUi() override;
  ConsoleUi(const ConsoleUi&) = delete;
  ConsoleUi& operator=(const ConsoleUi&) = delete;

  int MessageBox(const std::string& caption, const std::string& text, unsigned flags) override;
  ModalResult StandardDialog(const StandardDialogRequest& request) override;
  ModalResult MessageDialog(const MessageDialogRequest& request) override;
  ModalResult ErrorDialog(const ErrorDialogRequest& request) override;
  std::string AskKeyPassword(const std::string& caption, const std::string& prompt) override;

  std::shared_ptr<IProgressView> CreateProgressView(const std::string& caption,
                                                    const std::string& status) override;
  std::shared_ptr<IStatusView> CreateStatusView(const StatusViewOptions& options) override;
  std::shared_ptr<ISettingsView> CreateSettingsView(
      std::weak_ptr<ISettingsViewEvents> events) override;

  // There is no clipboard and no mouse cursor on a console: these do nothing.
  void SetClipboardText(const std::string& text) override;
  void SetBusyCursor(bool busy) override;
  void ProcessMessages() override;
  void ProcessMainThreadCalls() override;
  void RunMessageLoop() override;
  void Terminate() override;
  // There is no window to bring to the front.
  void ActivateMainWindow() override;
  ReadableWatch WatchReadable(int fd, std::function<void()> onReady) override;

  void RunOnMainThread(const std::function<void()>& call) override;
  void QueueOnMainThread(std::function<void()> call) override;

 private:
  std::shared_ptr<ConsoleSink> sink_;
  MainThreadCalls calls_;
  ReadableWatchList watches_;
};

}  // namespace xel2
