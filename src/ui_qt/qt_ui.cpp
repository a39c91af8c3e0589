/*
 * QtUi answers the IUi calls on Qt. Boxes go through RunAnswerBox, with the MB_* flags or the
 * request's buttons mapped to buttons, default, decline answer and icon; the message, error and
 * status windows come from their own functions. A worker's calls reach the GUI thread through
 * calls_: its wake callback posts one queued call to context_, which runs RunPending, and
 * ProcessMessages, ProcessMainThreadCalls and RunMessageLoop run them too. RunMessageLoop runs a
 * local QEventLoop, kept in loop_, while the main window is visible; Terminate and the main
 * window's closed signal both quit it.
 */
#include "ui_qt/qt_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QInputDialog>
#include <QLineEdit>
#include <stdexcept>
#include <utility>

#include "ui/message_box_flags.h"
#include "ui_qt/answer_box.h"
#include "ui_qt/caption_width.h"
#include "ui_qt/error_dialog_window.h"
#include "ui_qt/message_dialog_window.h"
#include "ui_qt/progress_window.h"
#include "ui_qt/qt_text.h"
#include "ui_qt/settings_window.h"
#include "ui_qt/status_window.h"

namespace xel2 {

namespace {

// qobject_cast yields null for a bare QCoreApplication or for no instance at all, so widgets could
// not be made.
QApplication& RequireApplication() {
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (application == nullptr) throw std::logic_error("the Qt user interface needs a QApplication");
  return *application;
}

}  // namespace

// Members are built in declaration order, so context_ and wakePosted_ already exist when calls_
// gets the callback that uses them.
QtUi::QtUi() : context_(std::make_unique<QObject>()), calls_([this] { WakeForCalls(); }) {
  // The progress window is often the only one; its end must not end the program.
  RequireApplication().setQuitOnLastWindowClosed(false);
}

// Each SetBusyCursor(true) pushed one override cursor, so popping busyCursors_ times leaves the
// cursor stack as it was before this object.
QtUi::~QtUi() {
  while (busyCursors_ > 0) SetBusyCursor(false);
}

int QtUi::MessageBox(const std::string& caption, const std::string& text, unsigned flags) {
  return RunAnswerBox({caption, text, MessageBoxIconOf(flags), MessageBoxButtons(flags),
                       MessageBoxDefaultAnswer(flags), MessageBoxDeclineAnswer(flags)});
}

ModalResult QtUi::StandardDialog(const StandardDialogRequest& request) {
  return RunAnswerBox(
      {request.Caption, request.Text, IconOf(request.Type), StandardDialogButtons(request.Buttons),
       StandardDialogDefault(request.Buttons), StandardDialogCancel(request.Buttons)});
}

ModalResult QtUi::MessageDialog(const MessageDialogRequest& request) {
  return RunMessageDialog(request);
}

ModalResult QtUi::ErrorDialog(const ErrorDialogRequest& request) {
  return RunErrorDialog(request);
}

std::string QtUi::AskKeyPassword(const std::string& caption, const std::string& prompt) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(ToQString(caption));
  dialog.setLabelText(ToQString(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setOkButtonText(ToQString(MessageBoxAnswerCaption(IDOK)));
  dialog.setCancelButtonText(ToQString(MessageBoxAnswerCaption(IDCANCEL)));
  // The prompt is short, the caption long: a window sized to its prompt would cut the caption.
  // The input box's layout sizes it to its children, so the field carries the width.
  if (auto* field = dialog.findChild<QLineEdit*>()) {
    field->setMinimumWidth(CaptionWidth(dialog.windowTitle()));
  }
  // Cancel, Esc and the close box answer an empty string, the same as an accepted empty entry.
  if (dialog.exec() != QDialog::Accepted) return {};
  return FromQString(dialog.textValue());
}

std::shared_ptr<IProgressView> QtUi::CreateProgressView(const std::string& caption,
                                                        const std::string& status) {
  return std::make_shared<ProgressWindow>(caption, status);
}

std::shared_ptr<IStatusView> QtUi::CreateStatusView(const StatusViewOptions& options) {
  return CreateStatusWindow(options);
}

std::shared_ptr<ISettingsView> QtUi::CreateSettingsView(std::weak_ptr<ISettingsViewEvents> events) {
  auto window = std::make_shared<SettingsWindow>(std::move(events));
  // context_ is the receiver, so the connection ends when context_ is destroyed, and the slot
  // never runs on a gone QtUi.
  QObject::connect(window.get(), &SettingsWindow::closed, context_.get(),
                   [this] { MainWindowClosed(); });
  // mainWindow_ is a QPointer: it turns null if the window is deleted, and MainWindowShown then
  // answers false.
  mainWindow_ = window.get();
  return window;
}

void QtUi::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(ToQString(text));
}

void QtUi::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++busyCursors_;
  } else if (busyCursors_ > 0) {
    QApplication::restoreOverrideCursor();
    --busyCursors_;
  }
}

void QtUi::ProcessMessages() {
  if (!calls_.OnGuiThread()) return;
  // The first call always processes events, because the timer starts invalid. For example, calls
  // at 0, 5 and 25 ms process events at 0 and 25 ms, while pending calls run on all three.
  if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventsIntervalMs) {
    QCoreApplication::processEvents();
    sinceEvents_.restart();
  }
  calls_.RunPending();
}

void QtUi::ProcessMainThreadCalls() {
  calls_.RunPending();
}

void QtUi::RunMessageLoop() {
  if (!calls_.OnGuiThread()) return;
  // After Terminate, or with no main window shown, pending events run once and the call returns
  // instead of blocking.
  if (!terminated_ && MainWindowShown()) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    // The loop is local, so loop_ must not point at it once exec returns.
    loop_ = nullptr;
  } else {
    QCoreApplication::processEvents();
  }
  // A result queued before the end is delivered, not dropped.
  calls_.RunPending();
}

void QtUi::Terminate() {
  terminated_ = true;
  if (loop_ != nullptr) loop_->quit();
}

void QtUi::ActivateMainWindow() {
  if (!MainWindowShown()) return;
  // showNormal brings back a minimised or hidden main window before it is raised and activated.
  mainWindow_->showNormal();
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

ReadableWatch QtUi::WatchReadable(int fd, std::function<void()> onReady) {
  return watches_.Add(fd, std::move(onReady));
}

void QtUi::RunOnMainThread(const std::function<void()>& call) {
  calls_.Run(call);
}

void QtUi::QueueOnMainThread(std::function<void()> call) {
  calls_.Queue(std::move(call));
}

void QtUi::WakeForCalls() {
  // exchange answers the previous value, so only the caller that turns it from false to true
  // posts. Any number of calls queued before the wake runs share that one wake.
  if (wakePosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      context_.get(), [this] { RunWokenCalls(); }, Qt::QueuedConnection);
}

void QtUi::RunWokenCalls() {
  // Cleared first: a call queued from here on posts a wake of its own.
  wakePosted_ = false;
  calls_.RunPending();
}

bool QtUi::MainWindowShown() const {
  return mainWindow_ && mainWindow_->isVisible();
}

void QtUi::MainWindowClosed() {
  if (loop_ != nullptr) loop_->quit();
}

}  // namespace xel2
