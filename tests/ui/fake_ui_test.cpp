/*
 * Checks the fake UI that tests install with ScopedFakeUi: it answers dialogs from a script,
 * records everything shown and stands in for the GUI thread's event loop. Any kind of dialog takes
 * the scripted answers in order. Once the script is empty, the fake answers as an unattended user
 * would. Queued calls run only when ProcessMessages is called, and the progress, status and
 * settings views it creates record what the code does to them and let the test act as the user.
 */
#include "support/fake_ui.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/application_exception.h"
#include "ui/message_box_flags.h"

namespace xel2::testing {
namespace {

// A confirmation with Yes and No whose Esc result is mrCancel, the answer used once the script is
// empty.
MessageDialogRequest YesNoDialog() {
  MessageDialogRequest request;
  request.Type = TMsgDlgType::Confirmation;
  request.Caption = "Заголовок";
  request.Message = "Удалить?";
  request.Buttons = {{"Да", mrYes}, {"Нет", mrCancel}};
  request.DefaultResult = mrYes;
  request.CancelResult = mrCancel;
  return request;
}

// MessageBox and MessageDialog share one script: IDYES and mrYes answer the first two calls. After
// that the unattended answers are IDNO for a Yes/No box and the request's CancelResult for the
// dialog.
TEST(FakeUiTest, AnswersTheScriptInOrderThenUnattended) {
  ScopedFakeUi ui;
  ui->Answers({IDYES, mrYes});
  EXPECT_EQ(Ui()->MessageBox("C", "first", MB_YESNO), IDYES);
  EXPECT_EQ(Ui()->MessageDialog(YesNoDialog()), mrYes);
  EXPECT_EQ(Ui()->MessageBox("C", "third", MB_YESNO), IDNO);
  EXPECT_EQ(Ui()->MessageDialog(YesNoDialog()), mrCancel);
  EXPECT_EQ(ui->PendingAnswers(), 0u);

  const std::vector<Shown> shown = ui->ShownItems();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].Kind, ShownKind::MessageBox);
  EXPECT_EQ(shown[0].Text, "first");
  // A message box is recorded with the buttons its flags give, each with its caption.
  EXPECT_EQ(shown[0].Buttons, (std::vector<DialogButton>{{"Да", IDYES}, {"Нет", IDNO}}));
  EXPECT_EQ(shown[1].Kind, ShownKind::MessageDialog);
  EXPECT_EQ(shown[1].Caption, "Заголовок");
  EXPECT_EQ(shown[1].Answer, mrYes);
  EXPECT_EQ(ui->MessageDialogs().size(), 2u);
  EXPECT_EQ(ui->Last().Answer, mrCancel);
}

// Scripting an answer the window has no button for fails the test without stopping it, whether the
// box offers only OK or the dialog only Yes and No.
TEST(FakeUiTest, AScriptedAnswerTheWindowDoesNotOfferFailsTheTest) {
  ScopedFakeUi ui;
  ui->Answer(IDYES);
  EXPECT_NONFATAL_FAILURE(Ui()->MessageBox("C", "info", MB_OK), "is not offered");
  ui->Answer(mrYesToAll);
  EXPECT_NONFATAL_FAILURE(Ui()->MessageDialog(YesNoDialog()), "is not offered");
}

TEST(FakeUiTest, DefaultAnswerAppliesWhereOffered) {
  ScopedFakeUi ui;
  ui->SetDefaultAnswer(IDYES);
  EXPECT_EQ(Ui()->MessageBox("C", "q", MB_YESNOCANCEL), IDYES);
  // An OK box does not offer IDYES, so the default is passed over and OK answers.
  EXPECT_EQ(Ui()->MessageBox("C", "info", MB_OK), IDOK);
  ui->SetDefaultAnswer(std::nullopt);
  // With no default, a Yes/No/Cancel box gets its decline answer, IDCANCEL.
  EXPECT_EQ(Ui()->MessageBox("C", "q", MB_YESNOCANCEL), IDCANCEL);
}

TEST(FakeUiTest, PasswordsComeFromTheScriptAndAreNeverRecorded) {
  ScopedFakeUi ui;
  ui->Password("s3cret");
  EXPECT_EQ(Ui()->AskKeyPassword("Запрос", "Пароль"), "s3cret");
  // The one scripted password is used up, so the second request gets an empty password and is
  // recorded as cancelled.
  EXPECT_EQ(Ui()->AskKeyPassword("Запрос", "Пароль"), "");
  const auto asked = ui->ShownItems(ShownKind::KeyPassword);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Answer, mrOk);
  EXPECT_EQ(asked[1].Answer, mrCancel);
  for (const Shown& s : asked) EXPECT_EQ(s.Text.find("s3cret"), std::string::npos);
}

TEST(FakeUiTest, QueuedCallsWaitForTheEventLoop) {
  ScopedFakeUi ui;
  std::vector<std::string> reports;
  SetApplicationExceptionHandler([&](const std::exception& e) { reports.push_back(e.what()); });
  std::vector<int> ran;
  std::thread worker([&] {
    Ui()->QueueOnMainThread([&] {
      ran.push_back(1);
      Ui()->QueueOnMainThread([&] { ran.push_back(2); });
    });
    Ui()->QueueOnMainThread([] { throw std::runtime_error("from the job"); });
  });
  worker.join();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(ui->QueuedCallCount(), 2u);
  Ui()->ProcessMessages();
  // One ProcessMessages runs both the worker's call and the call that call queued, and the thrown
  // exception reaches the application handler instead of escaping.
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(reports, (std::vector<std::string>{"from the job"}));
  EXPECT_EQ(ui->ProcessMessagesCount(), 1);
  SetApplicationExceptionHandler(nullptr);
}

TEST(FakeUiTest, MainThreadCallsOfWorkersNeverOverlap) {
  ScopedFakeUi ui;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        Ui()->RunOnMainThread([&] {
          // Counts how many bodies are inside at once, so a second body entering while the first
          // yields would find the counter above zero.
          if (inside.fetch_add(1) != 0) overlapped = true;
          std::this_thread::yield();
          inside.fetch_sub(1);
        });
      }
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(ui->MainThreadCallCount(), 400);
}

TEST(FakeUiTest, ProgressViewRecordsStatusLinesAndPositions) {
  ScopedFakeUi ui;
  auto view = Ui()->CreateProgressView("Обновление файлов программы", "Ожидание");
  view->Show();
  view->SetPosition(1);
  view->SetStatus("Ожидание завершения клиента");
  view->Close();
  const auto views = ui->ProgressViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->Caption(), "Обновление файлов программы");
  EXPECT_EQ(views[0]->StatusLines(), std::vector<std::string>{"Ожидание завершения клиента"});
  EXPECT_EQ(views[0]->Positions(), std::vector<int>{1});
  EXPECT_TRUE(views[0]->IsClosed());
  EXPECT_EQ(ui->Last().Kind, ShownKind::ProgressView);
  EXPECT_EQ(ui->Last().Text, "Ожидание");
}

TEST(FakeUiTest, StatusViewAnswersTheScriptAndNestsModality) {
  ScopedFakeUi ui;
  auto view = Ui()->CreateStatusView({true, true});
  // The first ShowModal takes the scripted answer; the second, unscripted, gives mrOk.
  ui->Answer(mrCancel);
  EXPECT_EQ(view->ShowModal(), mrCancel);
  EXPECT_EQ(view->ShowModal(), mrOk);

  auto fake = ui->StatusViews().front();
  // An UnsetModal without a matching SetModal leaves the view open. The view closes only when the
  // nested depth comes back from 1 to 0.
  view->UnsetModal();
  EXPECT_FALSE(fake->IsClosed());
  view->SetModal();
  view->SetModal();
  view->UnsetModal();
  EXPECT_EQ(fake->ModalDepth(), 1);
  view->UnsetModal();
  EXPECT_EQ(fake->ModalDepth(), 0);
  EXPECT_TRUE(fake->IsClosed());
}

class RecordingEvents : public ISettingsViewEvents {
 public:
  void OnChanged() override { calls.push_back("changed"); }
  void OnComponentToggled(bool checked) override {
    calls.push_back(checked ? "checked" : "unchecked");
  }
  void OnOk() override { calls.push_back("ok"); }
  void OnCancel() override { calls.push_back("cancel"); }
  std::vector<std::string> calls;
};

TEST(FakeUiTest, SettingsViewActsAsTheUser) {
  ScopedFakeUi ui;
  auto events = std::make_shared<RecordingEvents>();
  auto view = Ui()->CreateSettingsView(events);
  // The first component refuses the user's toggle; the second accepts it and becomes checked.
  view->AddComponent("Клиентское приложение", true, false);
  view->AddComponent("Конфигурация подключения", false, true);
  view->SetOkEnabled(false);
  view->Show();

  auto user = ui->SettingsViews().front();
  EXPECT_FALSE(user->UserToggles(0));
  EXPECT_TRUE(user->UserToggles(1));
  // With OK disabled the press is refused and raises no event.
  EXPECT_FALSE(user->UserPressesOk());
  user->UserChoosesSource(UpdateSource::Share);
  user->UserTypesPath("\\\\srv\\share");
  view->SetOkEnabled(true);
  EXPECT_TRUE(user->UserPressesOk());
  user->UserPressesCancel();

  // The successful toggle raises its own event and then a change; choosing a source and typing a
  // path each raise a change.
  EXPECT_EQ(events->calls,
            (std::vector<std::string>{"checked", "changed", "changed", "changed", "ok", "cancel"}));
  EXPECT_EQ(view->Source(), UpdateSource::Share);
  EXPECT_EQ(view->Path(), "\\\\srv\\share");
  EXPECT_TRUE(user->Components()[1].Checked);
}

TEST(FakeUiTest, SettingsViewOutlivingItsLogicCallsNothing) {
  ScopedFakeUi ui;
  auto events = std::make_shared<RecordingEvents>();
  auto view = Ui()->CreateSettingsView(events);
  // Once the events object is released, the user's actions on the view reach no handler, and
  // pressing OK still succeeds.
  events.reset();
  auto user = ui->SettingsViews().front();
  user->UserChoosesSource(UpdateSource::Remote);
  view->SetOkEnabled(true);
  EXPECT_TRUE(user->UserPressesOk());
}

}  // namespace
}  // namespace xel2::testing
