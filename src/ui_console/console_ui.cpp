/*
 * Implements the seam for a console. Each dialog method computes the unattended answer, writes the
 * formatted block to the shared sink and returns that answer without waiting. Windows are console
 * views writing to the same sink. Main-thread calls go through calls_, and descriptor watches go
 * through watches_; ProcessMessages and RunMessageLoop drain them only on the GUI thread.
 */
#include "ui_console/console_ui.h"

#include <utility>

#include "ui/unattended_answer.h"
#include "ui_console/console_text.h"
#include "ui_console/console_views.h"

namespace xel2 {

ConsoleUi::ConsoleUi(std::ostream& out) : sink_(std::make_shared<ConsoleSink>(out)) {}

ConsoleUi::~ConsoleUi() {
  // Queued calls left at destruction are not run; only their count is written.
  if (const size_t dropped = calls_.Pending()) sink_->Write(FormatDroppedCalls(dropped));
}

int ConsoleUi::MessageBox(const std::string& caption, const std::string& text, unsigned flags) {
  // The answer is chosen before printing, so that the button row names what is returned.
  const int answer = UnattendedAnswer(flags);
  sink_->Write(FormatMessageBox(caption, text, flags, answer));
  return answer;
}

ModalResult ConsoleUi::StandardDialog(const StandardDialogRequest& request) {
  const ModalResult answer = UnattendedAnswer(request);
  sink_->Write(FormatStandardDialog(request, answer));
  return answer;
}

ModalResult ConsoleUi::MessageDialog(const MessageDialogRequest& request) {
  const ModalResult answer = UnattendedAnswer(request);
  sink_->Write(FormatMessageDialog(request, answer));
  return answer;
}

ModalResult ConsoleUi::ErrorDialog(const ErrorDialogRequest& request) {
  const ModalResult answer = UnattendedAnswer(request);
  sink_->Write(FormatErrorDialog(request, answer));
  return answer;
}

std::string ConsoleUi::AskKeyPassword(const std::string& caption, const std::string& prompt) {
  sink_->Write(FormatPasswordPrompt(caption, prompt));
  return {};
}

std::shared_ptr<IProgressView> ConsoleUi::CreateProgressView(const std::string& caption,
                                                             const std::string& status) {
  return std::make_shared<ConsoleProgressView>(sink_, caption, status);
}

std::shared_ptr<IStatusView> ConsoleUi::CreateStatusView(const StatusViewOptions& options) {
  return std::make_shared<ConsoleStatusView>(sink_, options);
}

std::shared_ptr<ISettingsView> ConsoleUi::CreateSettingsView(std::weak_ptr<ISettingsViewEvents>) {
  // The events are not kept, since the console settings view raises none.
  return std::make_shared<ConsoleSettingsView>(sink_);
}

void ConsoleUi::SetClipboardText(const std::string&) {}
void ConsoleUi::SetBusyCursor(bool) {}
void ConsoleUi::ProcessMessages() {
  // Off the GUI thread nothing runs, so a worker calling this runs neither watch handlers nor
  // queued calls itself.
  if (!calls_.OnGuiThread()) return;
  // Watch handlers run before the queued calls, so a call a handler queues is among those
  // RunPending then runs.
  watches_.DispatchReady();
  calls_.RunPending();
}

void ConsoleUi::ProcessMainThreadCalls() {
  calls_.RunPending();
}

void ConsoleUi::RunMessageLoop() {
  ProcessMessages();
}

void ConsoleUi::Terminate() {}
void ConsoleUi::ActivateMainWindow() {}

ReadableWatch ConsoleUi::WatchReadable(int fd, std::function<void()> onReady) {
  return watches_.Add(fd, std::move(onReady));
}

void ConsoleUi::RunOnMainThread(const std::function<void()>& call) {
  calls_.Run(call);
}

void ConsoleUi::QueueOnMainThread(std::function<void()> call) {
  calls_.Queue(std::move(call));
}

}  // namespace xel2
