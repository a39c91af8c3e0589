/*
 * Replaces the UI for tests. Message boxes, dialogs and modal status views ask NextAnswer for
 * their result. NextAnswer gives the next scripted answer first, then the default answer when the
 * window offers it, then the answer the window would give unattended, and each window is logged as
 * a Shown entry. Views made here keep a reference to their FakeUi, log themselves through Record,
 * and are retained so a test can inspect them after the code drops them. Main-thread calls run at
 * once on the caller's thread, while queued calls and readable watches run only when messages are
 * pumped.
 */
#include "support/fake_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "ui/message_box_flags.h"
#include "ui/unattended_answer.h"

namespace xel2::testing {

namespace {

// The cancel result counts as offered too: buttons with results 1 and 2 and a cancel result of 3
// give {1, 2, 3}.
std::vector<int> ResultsOf(const std::vector<DialogButton>& buttons, ModalResult cancel) {
  std::vector<int> results;
  for (const DialogButton& b : buttons) results.push_back(b.Result);
  results.push_back(cancel);
  return results;
}

bool Contains(const std::vector<int>& values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

std::string Describe(const std::vector<int>& values) {
  std::string text;
  // Joins with a comma and a space; for example, {1, 2} gives "1, 2".
  for (int v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text;
}

}  // namespace

// --- FakeProgressView ---

FakeProgressView::FakeProgressView(FakeUi& ui, std::string caption, std::string status)
    : ui_(ui), caption_(std::move(caption)), status_(std::move(status)) {}

void FakeProgressView::Show() {
  shown_ = true;
  // Logs the status current at the moment the view appears; later SetStatus texts are kept only in
  // statusLines_.
  ui_.Record({ShownKind::ProgressView, caption_, status_, 0, {}, mrNone});
}

void FakeProgressView::SetStatus(const std::string& text) {
  status_ = text;
  statusLines_.push_back(text);
}

void FakeProgressView::SetMax(int max) {
  max_ = max;
}

void FakeProgressView::SetPosition(int position) {
  positions_.push_back(position);
}

void FakeProgressView::SetStepPart(int part) {
  // Pairs the part with the latest position, or with 0 before any SetPosition.
  stepParts_.emplace_back(positions_.empty() ? 0 : positions_.back(), part);
}

void FakeProgressView::Close() {
  shown_ = false;
  closed_ = true;
}

// --- FakeStatusView ---

FakeStatusView::FakeStatusView(FakeUi& ui, StatusViewOptions options)
    : ui_(ui), options_(options) {}

void FakeStatusView::SetCaption(const std::string& text) {
  caption_ = text;
}

void FakeStatusView::SetInfo(const std::string& text) {
  info_ = text;
  infoLines_.push_back(text);
}

void FakeStatusView::SetProgressMode(bool determinate) {
  progressMode_ = determinate;
}
void FakeStatusView::SetMax(int max) {
  max_ = max;
}
void FakeStatusView::SetPosition(int position) {
  position_ = position;
}

ModalResult FakeStatusView::ShowModal() {
  inModalLoop_ = true;
  closedInModalLoop_ = false;
  // exchange clears the action before it runs, so the action runs at most once, even if it
  // re-enters ShowModal.
  if (const std::function<void()> action = std::exchange(whileModal_, nullptr)) action();
  inModalLoop_ = false;
  // If the action closed the view, the result is mrClose and no scripted answer is consumed;
  // otherwise the script decides among Ok, Cancel and Close.
  const int answer = closedInModalLoop_
                         ? mrClose
                         : ui_.NextAnswer({mrOk, mrCancel, mrClose}, UnattendedAnswer(options_));
  // Logged only once the answer is known, with the caption and info current at that point.
  ui_.Record({ShownKind::StatusView, caption_, info_, 0, {}, answer});
  return answer;
}

void FakeStatusView::Show() {
  Appear();
}

void FakeStatusView::Hide() {
  // Clearing shown_ lets the next Show or SetModal log the view again.
  shown_ = false;
}

void FakeStatusView::Close() {
  // Only a close made during ShowModal's action turns the modal result into mrClose.
  if (inModalLoop_) closedInModalLoop_ = true;
  shown_ = false;
  closed_ = true;
}

void FakeStatusView::SetModal() {
  ++modalDepth_;
  Appear();
}

void FakeStatusView::UnsetModal() {
  // UnsetModal calls beyond the number of SetModal calls are ignored.
  if (modalDepth_ == 0) return;
  --modalDepth_;
  // Closes on each UnsetModal, even while outer SetModal calls remain.
  Close();
}

void FakeStatusView::Appear() {
  // Logs only the change to shown, so repeated Show calls add a single entry.
  if (shown_) return;
  shown_ = true;
  ui_.Record({ShownKind::StatusView, caption_, info_, 0, {}, mrNone});
}

// --- FakeSettingsView ---

FakeSettingsView::FakeSettingsView(FakeUi& ui, std::weak_ptr<ISettingsViewEvents> events)
    : ui_(ui), events_(std::move(events)) {}

void FakeSettingsView::AddComponent(const std::string& caption, bool checked, bool enabled) {
  components_.push_back({caption, checked, enabled});
}

void FakeSettingsView::Show() {
  shown_ = true;
  ui_.Record({ShownKind::SettingsView, "", "", 0, {}, mrNone});
}

void FakeSettingsView::UserChoosesSource(UpdateSource source) {
  source_ = source;
  Changed();
}

void FakeSettingsView::UserTypesPath(const std::string& path) {
  path_ = path;
  Changed();
}

void FakeSettingsView::UserTypesFolderList(const std::string& folders) {
  folders_ = folders;
  Changed();
}

bool FakeSettingsView::UserToggles(size_t index) {
  // Out of range or disabled: nothing changes and no event is sent.
  if (index >= components_.size() || !components_[index].Enabled) return false;
  components_[index].Checked = !components_[index].Checked;
  // The toggle event carries the new state and comes before OnChanged; with no events target, both
  // are skipped.
  if (auto events = Events()) events->OnComponentToggled(components_[index].Checked);
  Changed();
  return true;
}

bool FakeSettingsView::UserPressesOk() {
  // While OK is disabled, the press is refused and OnOk is not called.
  if (!okEnabled_) return false;
  if (auto events = Events()) events->OnOk();
  return true;
}

void FakeSettingsView::UserPressesCancel() {
  if (auto events = Events()) events->OnCancel();
}

void FakeSettingsView::Changed() {
  if (auto events = Events()) events->OnChanged();
}

// --- FakeUi: the script ---

FakeUi& FakeUi::Answer(int answer) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_.push_back(answer);
  // Returns this object so that scripted answers can be chained.
  return *this;
}

FakeUi& FakeUi::Answers(std::initializer_list<int> answers) {
  // Each value is queued in order, under its own lock.
  for (int answer : answers) Answer(answer);
  return *this;
}

FakeUi& FakeUi::Password(std::string password) {
  std::lock_guard<std::mutex> guard(lock_);
  passwords_.push_back(std::move(password));
  return *this;
}

void FakeUi::SetDefaultAnswer(std::optional<int> answer) {
  std::lock_guard<std::mutex> guard(lock_);
  defaultAnswer_ = answer;
}

size_t FakeUi::PendingAnswers() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Counts button answers and passwords together.
  return answers_.size() + passwords_.size();
}

int FakeUi::NextAnswer(const std::vector<int>& offered, int unattended) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!answers_.empty()) {
    const int answer = answers_.front();
    answers_.pop_front();
    // A scripted answer the window does not offer is still returned after a non-fatal failure, so
    // the test sees both the report and what the code does with that answer.
    if (!Contains(offered, answer)) {
      ADD_FAILURE() << "the scripted answer " << answer
                    << " is not offered by the window (offered: " << Describe(offered) << ")";
    }
    return answer;
  }
  // The default applies only when offered: a default of mrOk for a window offering only mrCancel
  // falls through to the unattended answer.
  if (defaultAnswer_ && Contains(offered, *defaultAnswer_)) return *defaultAnswer_;
  return unattended;
}

void FakeUi::Record(Shown shown) {
  std::lock_guard<std::mutex> guard(lock_);
  shown_.push_back(std::move(shown));
}

// --- FakeUi: what was shown ---

std::vector<Shown> FakeUi::ShownItems() const {
  std::lock_guard<std::mutex> guard(lock_);
  return shown_;
}

std::vector<Shown> FakeUi::ShownItems(ShownKind kind) const {
  std::vector<Shown> of;
  // Moves entries out of the copy that ShownItems returns, never out of the log.
  for (Shown& s : ShownItems()) {
    if (s.Kind == kind) of.push_back(std::move(s));
  }
  return of;
}

Shown FakeUi::Last() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (shown_.empty()) {
    // The failure is non-fatal; the caller receives an empty Shown.
    ADD_FAILURE() << "no window was shown";
    return {};
  }
  return shown_.back();
}

std::vector<StandardDialogRequest> FakeUi::StandardDialogs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return standardDialogs_;
}

std::vector<MessageDialogRequest> FakeUi::MessageDialogs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return messageDialogs_;
}

std::vector<ErrorDialogRequest> FakeUi::ErrorDialogs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return errorDialogs_;
}

std::vector<std::shared_ptr<FakeProgressView>> FakeUi::ProgressViews() const {
  std::lock_guard<std::mutex> guard(lock_);
  return progressViews_;
}

std::vector<std::shared_ptr<FakeStatusView>> FakeUi::StatusViews() const {
  std::lock_guard<std::mutex> guard(lock_);
  return statusViews_;
}

std::vector<std::shared_ptr<FakeSettingsView>> FakeUi::SettingsViews() const {
  std::lock_guard<std::mutex> guard(lock_);
  return settingsViews_;
}

std::string FakeUi::ClipboardText() const {
  std::lock_guard<std::mutex> guard(lock_);
  return clipboard_;
}

bool FakeUi::BusyCursor() const {
  std::lock_guard<std::mutex> guard(lock_);
  return busyCursor_;
}

int FakeUi::ProcessMessagesCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return processMessages_;
}

int FakeUi::MainThreadCallCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return mainThreadCallCount_;
}

bool FakeUi::Terminated() const {
  std::lock_guard<std::mutex> guard(lock_);
  return terminated_;
}

int FakeUi::ActivationCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return activations_;
}

size_t FakeUi::WatchCount() const {
  return watches_.Size();
}

// --- FakeUi: queued calls ---

size_t FakeUi::QueuedCallCount() const {
  return queued_.Pending();
}

void FakeUi::RunQueuedCalls() {
  queued_.RunPending();
}

// --- FakeUi: IUi ---

int FakeUi::MessageBox(const std::string& caption, const std::string& text, unsigned flags) {
  const int answer = NextAnswer(MessageBoxAnswers(flags), UnattendedAnswer(flags));
  std::vector<DialogButton> buttons;
  // The button list is rebuilt from the same flags, with one caption per answer.
  for (int a : MessageBoxAnswers(flags)) buttons.push_back({MessageBoxAnswerCaption(a), a});
  Record({ShownKind::MessageBox, caption, text, flags, std::move(buttons), answer});
  return answer;
}

ModalResult FakeUi::StandardDialog(const StandardDialogRequest& request) {
  const std::vector<DialogButton> buttons = StandardDialogButtons(request.Buttons);
  // The answer is drawn before anything is logged, so the log records the result that is returned.
  const int answer = NextAnswer(ResultsOf(buttons, StandardDialogCancel(request.Buttons)),
                                UnattendedAnswer(request));
  {
    std::lock_guard<std::mutex> guard(lock_);
    standardDialogs_.push_back(request);
  }
  Record({ShownKind::StandardDialog, request.Caption, request.Text, 0, buttons, answer});
  return answer;
}

ModalResult FakeUi::MessageDialog(const MessageDialogRequest& request) {
  const int answer =
      NextAnswer(ResultsOf(request.Buttons, request.CancelResult), UnattendedAnswer(request));
  {
    std::lock_guard<std::mutex> guard(lock_);
    messageDialogs_.push_back(request);
  }
  // The message text stands as the logged text.
  Record({ShownKind::MessageDialog, request.Caption, request.Message, 0, request.Buttons, answer});
  return answer;
}

ModalResult FakeUi::ErrorDialog(const ErrorDialogRequest& request) {
  const int answer =
      NextAnswer(ResultsOf(request.Buttons, request.CancelResult), UnattendedAnswer(request));
  {
    std::lock_guard<std::mutex> guard(lock_);
    errorDialogs_.push_back(request);
  }
  // The title, not the message, stands as the logged text.
  Record({ShownKind::ErrorDialog, request.Caption, request.Title, 0, request.Buttons, answer});
  return answer;
}

std::string FakeUi::AskKeyPassword(const std::string& caption, const std::string& prompt) {
  std::optional<std::string> password;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!passwords_.empty()) {
      password = std::move(passwords_.front());
      passwords_.pop_front();
    }
  }
  // Any scripted password, whatever its text, logs mrOk; with none, the result is mrCancel and an
  // empty text is returned.
  Record({ShownKind::KeyPassword, caption, prompt, 0, {}, password ? mrOk : mrCancel});
  return password.value_or("");
}

std::shared_ptr<IProgressView> FakeUi::CreateProgressView(const std::string& caption,
                                                          const std::string& status) {
  // The view keeps a reference to this FakeUi, so the FakeUi must outlive every use of the view;
  // the shared_ptr kept here lets tests inspect the view later.
  auto view = std::make_shared<FakeProgressView>(*this, caption, status);
  std::lock_guard<std::mutex> guard(lock_);
  progressViews_.push_back(view);
  return view;
}

std::shared_ptr<IStatusView> FakeUi::CreateStatusView(const StatusViewOptions& options) {
  auto view = std::make_shared<FakeStatusView>(*this, options);
  std::lock_guard<std::mutex> guard(lock_);
  statusViews_.push_back(view);
  return view;
}

std::shared_ptr<ISettingsView> FakeUi::CreateSettingsView(
    std::weak_ptr<ISettingsViewEvents> events) {
  auto view = std::make_shared<FakeSettingsView>(*this, std::move(events));
  std::lock_guard<std::mutex> guard(lock_);
  settingsViews_.push_back(view);
  return view;
}

void FakeUi::SetClipboardText(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  clipboard_ = text;
}

void FakeUi::SetBusyCursor(bool busy) {
  std::lock_guard<std::mutex> guard(lock_);
  busyCursor_ = busy;
}

void FakeUi::ProcessMessages() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++processMessages_;
  }
  // Ready watches are dispatched before queued calls run, and only ProcessMessages is counted.
  watches_.DispatchReady();
  RunQueuedCalls();
}

void FakeUi::ProcessMainThreadCalls() {
  RunQueuedCalls();
}

void FakeUi::RunMessageLoop() {
  watches_.DispatchReady();
  RunQueuedCalls();
}

void FakeUi::Terminate() {
  std::lock_guard<std::mutex> guard(lock_);
  terminated_ = true;
}

void FakeUi::ActivateMainWindow() {
  std::lock_guard<std::mutex> guard(lock_);
  ++activations_;
}

ReadableWatch FakeUi::WatchReadable(int fd, std::function<void()> onReady) {
  return watches_.Add(fd, std::move(onReady));
}

void FakeUi::RunOnMainThread(const std::function<void()>& call) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The count is updated under lock_, and that lock is released before the call, so the call may
    // use the other members of FakeUi.
    ++mainThreadCallCount_;
  }
  // A recursive mutex: calls from several threads run one at a time on the caller's own thread,
  // and a call may nest another RunOnMainThread.
  std::lock_guard<std::recursive_mutex> guard(mainThreadCalls_);
  call();
}

void FakeUi::QueueOnMainThread(std::function<void()> call) {
  // Deferred: the call does not run until RunQueuedCalls is reached.
  queued_.Queue(std::move(call));
}

// --- ScopedFakeUi ---

ScopedFakeUi::ScopedFakeUi() : ui_(std::make_shared<FakeUi>()), previous_(SetUi(ui_)) {}

ScopedFakeUi::~ScopedFakeUi() {
  // Restores the UI that SetUi handed back when this object was built.
  SetUi(std::move(previous_));
}

}  // namespace xel2::testing
