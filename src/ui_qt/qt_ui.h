// The user interface of a desktop: the seam of ui/ui.h on Qt 6 Widgets. Boxes are modal Qt
// dialogs, the progress form and the settings dialog are windows of this module, the error
// dialog, the message dialog and the status window are those of their own files.
//
// Threads: made on the GUI thread after the QApplication, which must outlive it. A worker's
// main-thread call is queued and wakes the Qt loop with a queued Qt call, so it runs from the
// event loop, from a modal dialog's loop and from ProcessMessages; ProcessMainThreadCalls runs
// only those calls. Calls still queued when the object goes are dropped, not run.
//
// The event loop: RunMessageLoop runs Qt's loop while the settings dialog (the program's main
// window) is shown, until it closes or Terminate; the progress window closing never ends the
// program. Terminate is for good: a RunMessageLoop after it returns at once.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>

#include "ui/main_thread_calls.h"
#include "ui/ui.h"
#include "ui_qt/readable_notifiers.h"

namespace xel2 {

class QtUi : public IUi {
 public:
  // Lets pending events run at most this often from ProcessMessages, which the engines call
  // per downloaded piece; the main-thread calls run on every call.
  static constexpr int kEventsIntervalMs = 20;

  // Throws std::logic_error without a QApplication.
  QtUi();
  ~QtUi() override;
  QtUi(const QtUi&) = delete;
  QtUi& operator=(const QtUi&) = delete;

  // MB_* flags decide the buttons, the default, the answer of Esc and the icon
  // (ui/message_box_flags.h).
  int MessageBox(const std::string& caption, const std::string& text, unsigned flags) override;
  ModalResult StandardDialog(const StandardDialogRequest& request) override;
  ModalResult MessageDialog(const MessageDialogRequest& request) override;
  ModalResult ErrorDialog(const ErrorDialogRequest& request) override;
  // A masked input box; the text typed is never shown, logged or kept.
  std::string AskKeyPassword(const std::string& caption, const std::string& prompt) override;

  std::shared_ptr<IProgressView> CreateProgressView(const std::string& caption,
                                                    const std::string& status) override;
  std::shared_ptr<IStatusView> CreateStatusView(const StatusViewOptions& options) override;
  // The window made last is the main window.
  std::shared_ptr<ISettingsView> CreateSettingsView(
      std::weak_ptr<ISettingsViewEvents> events) override;

  // The system clipboard, as Unicode text.
  void SetClipboardText(const std::string& text) override;
  // The application's override cursor; a false without a true before it does nothing.
  void SetBusyCursor(bool busy) override;
  void ProcessMessages() override;
  void ProcessMainThreadCalls() override;
  void RunMessageLoop() override;
  void Terminate() override;
  void ActivateMainWindow() override;
  ReadableWatch WatchReadable(int fd, std::function<void()> onReady) override;

  void RunOnMainThread(const std::function<void()>& call) override;
  void QueueOnMainThread(std::function<void()> call) override;

 private:
  // Any thread: has RunPending run from the Qt loop; one wake is posted at a time.
  void WakeForCalls();
  void RunWokenCalls();
  bool MainWindowShown() const;
  void MainWindowClosed();

  // Lives on the GUI thread; the queued wakes and the main window's signal are sent to it, so
  // none arrives after the object is gone.
  std::unique_ptr<QObject> context_;
  std::atomic<bool> wakePosted_{false};
  MainThreadCalls calls_;
  ReadableNotifiers watches_;
  QPointer<QWidget> mainWindow_;
  QEventLoop* loop_ = nullptr;
  bool terminated_ = false;
  int busyCursors_ = 0;
  QElapsedTimer sinceEvents_;
};

}  // namespace xel2
