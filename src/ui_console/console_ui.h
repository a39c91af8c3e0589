// The user interface of a machine without a display: every box and dialog prints its caption,
// text and buttons to standard error and answers at once with the unattended answer (an
// information is acknowledged, a question declined; see ui/unattended_answer.h), so a run
// nobody watches never blocks. The key-password prompt answers "no password".
//
// The console has no windows and so no event loop of its own: ProcessMessages and
// RunMessageLoop only run the handlers of the watched descriptors that are readable at that
// moment, and RunMessageLoop then returns at once. A call "on the main thread" therefore runs on
// the thread that asks for it, under one lock that every such call takes, so two workers' calls
// never overlap; the lock is recursive, so a call that asks for another runs it at once. The GUI
// thread's own code runs outside the lock, so a worker's call may run beside it: only main-thread
// calls are kept apart.
#pragma once

#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>

#include "ui/ui.h"
#include "ui_console/console_sink.h"

namespace xel2 {

class ConsoleUi : public IUi {
 public:
  // Out must outlive the object and every window it makes.
  explicit ConsoleUi(std::ostream& out = std::cerr);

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
  void RunMessageLoop() override;
  void Terminate() override;
  // There is no window to bring to the front.
  void ActivateMainWindow() override;
  ReadableWatch WatchReadable(int fd, std::function<void()> onReady) override;

  void RunOnMainThread(const std::function<void()>& call) override;
  void QueueOnMainThread(std::function<void()> call) override;

 private:
  std::shared_ptr<ConsoleSink> sink_;
  std::recursive_mutex mainThreadCalls_;
  ReadableWatchList watches_;
};

}  // namespace xel2
