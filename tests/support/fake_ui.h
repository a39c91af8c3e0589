// A scripted user for tests: FakeUi records every window the code under test shows and answers
// from a script. Install it for a test with ScopedFakeUi:
//
//   xel2::testing::ScopedFakeUi ui;
//   ui->Answer(xel2::IDYES);                      // the next box or dialog answers Yes
//   RunTheCode();
//   EXPECT_EQ(ui->Last().Text, "Процесс обновления завершен");
//
// Without a script every window gives the unattended answer (an information is acknowledged,
// a question declined), as the console does. A scripted answer that the window does not offer
// fails the test, so a script that drifts from the code is noticed.
//
// Watched descriptors are real: ProcessMessages and RunMessageLoop run the handlers of those
// readable at that moment, so a test raises a signal or sends a datagram and then lets events
// run.
//
// RunOnMainThread runs the call at once on the asking thread, under one lock so that two
// workers' calls never overlap: a test need not let events run for a worker's synchronised
// call (the console UI and the windows queue it for the GUI thread; tests of that use them or
// a UI of their own). Queued calls wait until the test lets them run (ProcessMessages,
// ProcessMainThreadCalls, RunMessageLoop or RunQueuedCalls), as they would in an event loop.
// The accessors answer copies, so they may be kept while the code under test goes on.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/main_thread_calls.h"
#include "ui/ui.h"

namespace xel2::testing {

enum class ShownKind {
  MessageBox,
  StandardDialog,
  MessageDialog,
  ErrorDialog,
  KeyPassword,
  ProgressView,
  StatusView,
  SettingsView,
};

// One window as it appeared, in the order of appearance.
struct Shown {
  ShownKind Kind = ShownKind::MessageBox;
  std::string Caption;
  // The message; an error dialog's title line; a prompt; a progress or status window's
  // current line when it was shown.
  std::string Text;
  // The flags of a message box.
  unsigned Flags = 0;
  std::vector<DialogButton> Buttons;
  // What the window answered (a password prompt: mrOk or mrCancel, never the password).
  int Answer = mrNone;
};

class FakeUi;

class FakeProgressView : public IProgressView {
 public:
  FakeProgressView(FakeUi& ui, std::string caption, std::string status);

  void Show() override;
  void SetStatus(const std::string& text) override;
  void SetMax(int max) override;
  void SetPosition(int position) override;
  void SetStepPart(int part) override;
  void Close() override;

  const std::string& Caption() const { return caption_; }
  // The bar's end as last set.
  int Max() const { return max_; }
  const std::string& Status() const { return status_; }
  // Every SetStatus text in order (the text given at creation is not among them).
  const std::vector<std::string>& StatusLines() const { return statusLines_; }
  // Every SetPosition value in order.
  const std::vector<int>& Positions() const { return positions_; }
  // Every SetStepPart value in order, each with the position it was given at.
  const std::vector<std::pair<int, int>>& StepParts() const { return stepParts_; }
  bool IsShown() const { return shown_; }
  bool IsClosed() const { return closed_; }

 private:
  FakeUi& ui_;
  std::string caption_;
  std::string status_;
  std::vector<std::string> statusLines_;
  std::vector<int> positions_;
  std::vector<std::pair<int, int>> stepParts_;
  int max_ = -1;
  bool shown_ = false;
  bool closed_ = false;
};

class FakeStatusView : public IStatusView {
 public:
  FakeStatusView(FakeUi& ui, StatusViewOptions options);

  void SetCaption(const std::string& text) override;
  void SetInfo(const std::string& text) override;
  void SetProgressMode(bool determinate) override;
  void SetMax(int max) override;
  void SetPosition(int position) override;
  // Answers from the script; unscripted, like "Скрыть". A Close while the window is modal (see
  // WhileModal) ends it with mrClose instead, and the script is not used.
  ModalResult ShowModal() override;
  void Show() override;
  void Hide() override;
  void Close() override;
  void SetModal() override;
  void UnsetModal() override;

  // The next ShowModal runs Action while the window is modal, as the modal loop would run what
  // arrives meanwhile (a queued main-thread call, a timer).
  void WhileModal(std::function<void()> action) { whileModal_ = std::move(action); }

  const StatusViewOptions& Options() const { return options_; }
  const std::string& Caption() const { return caption_; }
  const std::string& Info() const { return info_; }
  // Every SetInfo text in order.
  const std::vector<std::string>& InfoLines() const { return infoLines_; }
  bool ProgressMode() const { return progressMode_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  bool IsShown() const { return shown_; }
  bool IsClosed() const { return closed_; }
  int ModalDepth() const { return modalDepth_; }

 private:
  void Appear();

  FakeUi& ui_;
  StatusViewOptions options_;
  std::string caption_ = "Выполнение...";
  std::string info_;
  std::vector<std::string> infoLines_;
  bool progressMode_ = false;
  int max_ = 100;
  int position_ = 0;
  bool shown_ = false;
  bool closed_ = false;
  int modalDepth_ = 0;
  std::function<void()> whileModal_;
  bool inModalLoop_ = false;
  bool closedInModalLoop_ = false;
};

struct FakeComponent {
  std::string Caption;
  bool Checked = false;
  bool Enabled = true;

  friend bool operator==(const FakeComponent&, const FakeComponent&) = default;
};

// Holds what the logic puts in; the User... operations act as the user would, changing the
// values and raising the events the window would raise.
class FakeSettingsView : public ISettingsView {
 public:
  FakeSettingsView(FakeUi& ui, std::weak_ptr<ISettingsViewEvents> events);

  void SetSource(UpdateSource source) override { source_ = source; }
  UpdateSource Source() const override { return source_; }
  void SetPath(const std::string& path) override { path_ = path; }
  std::string Path() const override { return path_; }
  void SetFolderList(const std::string& folders) override { folders_ = folders; }
  std::string FolderList() const override { return folders_; }
  void ClearComponents() override { components_.clear(); }
  void AddComponent(const std::string& caption, bool checked, bool enabled) override;
  void SetPathEnabled(bool enabled) override { pathEnabled_ = enabled; }
  void SetFolderListEnabled(bool enabled) override { foldersEnabled_ = enabled; }
  void SetOkEnabled(bool enabled) override { okEnabled_ = enabled; }
  void Show() override;
  void Close() override { closed_ = true; }

  const std::vector<FakeComponent>& Components() const { return components_; }
  bool PathEnabled() const { return pathEnabled_; }
  bool FolderListEnabled() const { return foldersEnabled_; }
  bool OkEnabled() const { return okEnabled_; }
  bool IsShown() const { return shown_; }
  bool IsClosed() const { return closed_; }

  void UserChoosesSource(UpdateSource source);
  void UserTypesPath(const std::string& path);
  void UserTypesFolderList(const std::string& folders);
  // False, and nothing happens, for a disabled row (the user cannot toggle it).
  bool UserToggles(size_t index);
  // False, and nothing happens, while OK is disabled.
  bool UserPressesOk();
  void UserPressesCancel();

 private:
  std::shared_ptr<ISettingsViewEvents> Events() const { return events_.lock(); }
  void Changed();

  FakeUi& ui_;
  std::weak_ptr<ISettingsViewEvents> events_;
  UpdateSource source_ = UpdateSource::None;
  std::string path_;
  std::string folders_;
  std::vector<FakeComponent> components_;
  bool pathEnabled_ = true;
  bool foldersEnabled_ = true;
  bool okEnabled_ = true;
  bool shown_ = false;
  bool closed_ = false;
};

class FakeUi : public IUi {
 public:
  FakeUi() = default;

  // --- the script ---
  // The next box, dialog or modal status window answers Answer.
  FakeUi& Answer(int answer);
  FakeUi& Answers(std::initializer_list<int> answers);
  // The next password prompt answers Password; unscripted prompts are cancelled ("").
  FakeUi& Password(std::string password);
  // The answer of unscripted windows that offer it (others keep the unattended answer);
  // nullopt returns to the unattended answer everywhere.
  void SetDefaultAnswer(std::optional<int> answer);
  // Answers and passwords not used yet.
  size_t PendingAnswers() const;

  // --- what was shown ---
  std::vector<Shown> ShownItems() const;
  std::vector<Shown> ShownItems(ShownKind kind) const;
  // The last window shown; fails the test and answers an empty record when there is none.
  Shown Last() const;
  std::vector<StandardDialogRequest> StandardDialogs() const;
  std::vector<MessageDialogRequest> MessageDialogs() const;
  std::vector<ErrorDialogRequest> ErrorDialogs() const;
  std::vector<std::shared_ptr<FakeProgressView>> ProgressViews() const;
  std::vector<std::shared_ptr<FakeStatusView>> StatusViews() const;
  std::vector<std::shared_ptr<FakeSettingsView>> SettingsViews() const;
  std::string ClipboardText() const;
  bool BusyCursor() const;
  int ProcessMessagesCount() const;
  int MainThreadCallCount() const;
  bool Terminated() const;
  // How often the main window was asked to come to the front.
  int ActivationCount() const;
  // Watches not ended yet.
  size_t WatchCount() const;

  // --- queued main-thread calls ---
  size_t QueuedCallCount() const;
  // Runs the queued calls (also those they queue) when called on the thread that made the
  // fake, its GUI thread, and nothing elsewhere; an exception escaping one goes to
  // HandleApplicationException, as in an event loop.
  void RunQueuedCalls();

  // --- IUi ---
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
  void SetClipboardText(const std::string& text) override;
  void SetBusyCursor(bool busy) override;
  // Counts, then runs the handlers of readable watched descriptors and the queued calls.
  void ProcessMessages() override;
  // Runs the queued calls only; no handler of a watched descriptor.
  void ProcessMainThreadCalls() override;
  // Runs the handlers of readable watched descriptors and the queued calls, and returns.
  void RunMessageLoop() override;
  void Terminate() override;
  void ActivateMainWindow() override;
  ReadableWatch WatchReadable(int fd, std::function<void()> onReady) override;
  void RunOnMainThread(const std::function<void()>& call) override;
  void QueueOnMainThread(std::function<void()> call) override;

 protected:
  // The queue of the main-thread calls that ProcessMessages, ProcessMainThreadCalls,
  // RunMessageLoop and RunQueuedCalls run: a fake of its own may send more calls through it.
  MainThreadCalls& MainThreadQueue() { return queued_; }

 private:
  friend class FakeProgressView;
  friend class FakeStatusView;
  friend class FakeSettingsView;

  // The scripted answer, checked against Offered, else the default when offered, else
  // Unattended.
  int NextAnswer(const std::vector<int>& offered, int unattended);
  void Record(Shown shown);

  mutable std::mutex lock_;
  std::recursive_mutex mainThreadCalls_;
  std::deque<int> answers_;
  std::deque<std::string> passwords_;
  std::optional<int> defaultAnswer_;
  std::vector<Shown> shown_;
  std::vector<StandardDialogRequest> standardDialogs_;
  std::vector<MessageDialogRequest> messageDialogs_;
  std::vector<ErrorDialogRequest> errorDialogs_;
  std::vector<std::shared_ptr<FakeProgressView>> progressViews_;
  std::vector<std::shared_ptr<FakeStatusView>> statusViews_;
  std::vector<std::shared_ptr<FakeSettingsView>> settingsViews_;
  MainThreadCalls queued_;
  std::string clipboard_;
  bool busyCursor_ = false;
  int processMessages_ = 0;
  int mainThreadCallCount_ = 0;
  bool terminated_ = false;
  int activations_ = 0;
  ReadableWatchList watches_;
};

// Installs a fresh FakeUi for the life of the object and puts the previous implementation
// back afterwards.
class ScopedFakeUi {
 public:
  ScopedFakeUi();
  ~ScopedFakeUi();
  ScopedFakeUi(const ScopedFakeUi&) = delete;
  ScopedFakeUi& operator=(const ScopedFakeUi&) = delete;

  FakeUi& operator*() const { return *ui_; }
  FakeUi* operator->() const { return ui_.get(); }
  const std::shared_ptr<FakeUi>& Get() const { return ui_; }

 private:
  std::shared_ptr<FakeUi> ui_;
  std::shared_ptr<IUi> previous_;
};

}  // namespace xel2::testing
