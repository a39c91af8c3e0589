#include "ui_console/console_ui.h"

#include <exception>
#include <utility>

#include "ui/application_exception.h"
#include "ui/unattended_answer.h"
#include "ui_console/console_text.h"
#include "ui_console/console_views.h"

namespace xel2 {

ConsoleUi::ConsoleUi(std::ostream& out) : sink_(std::make_shared<ConsoleSink>(out)) {}

int ConsoleUi::MessageBox(const std::string& caption, const std::string& text, unsigned flags) {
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
  return std::make_shared<ConsoleSettingsView>(sink_);
}

void ConsoleUi::SetClipboardText(const std::string&) {}
void ConsoleUi::SetBusyCursor(bool) {}
void ConsoleUi::ProcessMessages() {
  watches_.DispatchReady();
}

void ConsoleUi::RunMessageLoop() {
  watches_.DispatchReady();
}

void ConsoleUi::Terminate() {}
void ConsoleUi::ActivateMainWindow() {}

ReadableWatch ConsoleUi::WatchReadable(int fd, std::function<void()> onReady) {
  return watches_.Add(fd, std::move(onReady));
}

void ConsoleUi::RunOnMainThread(const std::function<void()>& call) {
  std::lock_guard<std::recursive_mutex> guard(mainThreadCalls_);
  call();
}

void ConsoleUi::QueueOnMainThread(std::function<void()> call) {
  std::lock_guard<std::recursive_mutex> guard(mainThreadCalls_);
  try {
    call();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

}  // namespace xel2
