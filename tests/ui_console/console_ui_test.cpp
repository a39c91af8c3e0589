/*
 * Tests ConsoleUi, which prints each dialog as a text block to a stream and answers it at once
 * without waiting. Information is acknowledged, questions are declined, the password prompt gets
 * an empty answer, and progress and status views print lines only while shown. It also tests the
 * main-thread call queue. RunOnMainThread makes a worker wait until the test's thread runs the
 * call through ProcessMainThreadCalls, ProcessMessages or RunMessageLoop. QueueOnMainThread
 * returns at once and sends what the call throws to the application handler. Each worker's calls
 * keep their order, printed blocks stay whole, and calls still queued when the UI ends are
 * reported.
 */
#include "ui_console/console_ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_title.h"
#include "ui/application_exception.h"
#include "ui/exception_dialogs.h"
#include "ui/message_box_flags.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

class ConsoleUiTest : public ::testing::Test {
 protected:
  // Returns what was printed since the last call and clears the stream, so each check sees only
  // its own output.
  std::string Output() {
    std::string text = out_.str();
    out_.str("");
    return text;
  }

  std::ostringstream out_;
  // Declared after out_ so the stream exists when ui_ is built on it.
  ConsoleUi ui_{out_};
};

TEST_F(ConsoleUiTest, MessageBoxesAcknowledgeInformationAndDeclineQuestions) {
  struct Case {
    unsigned flags;
    int answer;
    std::string buttons;
  };
  const Case cases[] = {
      {MB_OK | MB_ICONINFORMATION, IDOK, "[OK] -> OK"},
      {MB_OK | MB_ICONERROR, IDOK, "[OK] -> OK"},
      {MB_YESNO | MB_ICONQUESTION, IDNO, "[Да] [Нет] -> Нет"},
      {MB_YESNOCANCEL | MB_ICONWARNING, IDCANCEL, "[Да] [Нет] [Отмена] -> Отмена"},
      {MB_OKCANCEL, IDCANCEL, "[OK] [Отмена] -> Отмена"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The flags carry no answer, so the console picks one from their buttons.
    EXPECT_EQ(ui_.MessageBox("Обновление", "Текст", c.flags), c.answer);
    const std::string out = Output();
    EXPECT_NE(out.find("Текст\n" + c.buttons + "\n"), std::string::npos) << out;
  }
}

TEST_F(ConsoleUiTest, MessageBoxPrintsCaptionKindAndTextLines) {
  ui_.MessageBox("Обновление клиентской части",
                 "Не удалось подключиться к серверу приложения.\r\rConnection refused", 16);
  EXPECT_EQ(Output(),
            "--- Обновление клиентской части [error] ---\n"
            "Не удалось подключиться к серверу приложения.\n"
            "\n"
            "Connection refused\n"
            "[OK] -> OK\n");
}

TEST_F(ConsoleUiTest, StandardDialogDeclinesAConfirmation) {
  StandardDialogRequest request;
  request.Type = TMsgDlgType::Confirmation;
  request.Caption = "C";
  request.Text = "Открыть новую сессию?";
  request.Buttons = {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel};
  // Yes, No and Cancel decline to Cancel.
  EXPECT_EQ(ui_.StandardDialog(request), mrCancel);
  EXPECT_EQ(Output(),
            "--- C [question] ---\nОткрыть новую сессию?\n[Да] [Нет] [Отмена] -> Отмена\n");
}

TEST_F(ConsoleUiTest, MessageDialogShowsItsHiddenDetail) {
  MessageDialogRequest request;
  request.Type = TMsgDlgType::Error;
  request.Caption = "C";
  request.Message = "Ошибка.";
  // The detail is split at CRLF, and each line prints after ">> ".
  request.Detail = "line 1\r\nline 2";
  request.SideButtons = true;
  request.Buttons = {{"OK", mrOk}};
  request.DefaultResult = mrOk;
  EXPECT_EQ(ui_.MessageDialog(request), mrOk);
  EXPECT_EQ(Output(), "--- C [error] ---\nОшибка.\n>> line 1\n>> line 2\n[OK] -> OK\n");
}

TEST_F(ConsoleUiTest, ErrorDialogRefusesToIgnore) {
  ErrorDialogRequest request;
  request.Caption = "C";
  request.Title = "Ошибки при выполнении операции. Игнорировать?";
  request.Icon = DialogIcon::Question;
  request.Entries = {{"Документ заблокирован", true}};
  request.Buttons = {{"Да", mrYes}, {"Да для всех", mrYesToAll}, {"Нет", mrCancel}};
  request.DefaultResult = mrYes;
  EXPECT_EQ(ui_.ErrorDialog(request), mrCancel);
  EXPECT_NE(Output().find("[Да] [Да для всех] [Нет] -> Нет\n"), std::string::npos);
}

TEST_F(ConsoleUiTest, KeyPasswordPromptAnswersNoPassword) {
  // The prompt prints as an OK/Cancel question that is declined, and the empty answer means no
  // password.
  EXPECT_EQ(ui_.AskKeyPassword("Запрос пароля на использование ключа", "Пароль для защиты ключа"),
            "");
  EXPECT_EQ(Output(),
            "--- Запрос пароля на использование ключа [question] ---\n"
            "Пароль для защиты ключа\n"
            "[OK] [Отмена] -> Отмена\n");
}

TEST_F(ConsoleUiTest, ProgressViewPrintsEachStatusLineWhileShown) {
  auto view = ui_.CreateProgressView("Обновление файлов программы", "Ожидание завершения клиента");
  view->SetStatus("not yet shown");
  // Nothing prints before Show, but the status is kept.
  EXPECT_EQ(Output(), "");
  view->Show();
  view->SetPosition(1);
  view->SetStatus("Ожидание завершения клиента");
  view->SetStatus("Копирование: a.dll");
  view->Close();
  view->SetStatus("after close");
  // Show prints the header and the kept status. SetPosition adds no line, and nothing prints after
  // Close.
  EXPECT_EQ(Output(),
            "--- Обновление файлов программы ---\n"
            "not yet shown\n"
            "Ожидание завершения клиента\n"
            "Копирование: a.dll\n");
}

TEST_F(ConsoleUiTest, StatusViewLetsTheJobRunOnWithoutWaiting) {
  auto view = ui_.CreateStatusView({true, true});
  view->SetInfo("Загрузка");
  // ShowModal prints the header, the default caption and the info, then answers mrOk without
  // waiting.
  EXPECT_EQ(view->ShowModal(), mrOk);
  EXPECT_EQ(Output(), "--- Статус ---\nВыполнение...\nЗагрузка\n");
  // After the modal answer the window is gone; later steps print only when shown again.
  view->SetInfo("Шаг 2");
  EXPECT_EQ(Output(), "");
  view->Show();
  view->SetInfo("Шаг 3");
  // Showing again reprints the header, the caption and the info kept while hidden, then each new
  // line.
  EXPECT_EQ(Output(), "--- Статус ---\nВыполнение...\nШаг 2\nШаг 3\n");
}

// Counts every event the settings view could raise.
class CountingEvents : public ISettingsViewEvents {
 public:
  void OnChanged() override { ++calls; }
  void OnComponentToggled(bool) override { ++calls; }
  void OnOk() override { ++calls; }
  void OnCancel() override { ++calls; }
  int calls = 0;
};

TEST_F(ConsoleUiTest, SettingsViewPrintsItsValuesAndRaisesNothing) {
  auto events = std::make_shared<CountingEvents>();
  auto view = ui_.CreateSettingsView(events);
  view->SetSource(UpdateSource::Share);
  view->SetPath("\\\\srv\\ClientUpdater");
  view->AddComponent("Клиентское приложение", true, false);
  view->AddComponent("Конфигурация подключения", false, true);
  view->Show();
  // The loop returns because nothing keeps it alive, and no event was raised along the way.
  ui_.RunMessageLoop();
  EXPECT_EQ(Output(),
            "--- Обновление клиентской части ---\n"
            "Тип обновления: Общая папка\n"
            "Полный путь: \\\\srv\\ClientUpdater\n"
            "Список путей: \n"
            "Компоненты:\n"
            "  [x] Клиентское приложение\n"
            "  [ ] Конфигурация подключения\n"
            "[OK] [Отмена] -> Отмена\n");
  EXPECT_EQ(events->calls, 0);
  EXPECT_EQ(view->Path(), "\\\\srv\\ClientUpdater");
}

// A ConsoleUi made without a stream writes to standard error.
TEST(ConsoleUiDefaultTest, WritesToStandardError) {
  ConsoleUi ui;
  ::testing::internal::CaptureStderr();
  // Flag value 64 prints as [information].
  ui.MessageBox("C", "Процесс обновления завершен", 64);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "--- C [information] ---\nПроцесс обновления завершен\n[OK] -> OK\n");
}

// Lets main-thread calls run on this, the GUI, thread until Ended holds, then joins Worker.
void ServeUntil(ConsoleUi& ui, std::thread& worker, const std::atomic<bool>& ended) {
  // Keeps running queued calls so a worker waiting in RunOnMainThread can go on.
  while (!ended) {
    ui.ProcessMainThreadCalls();
    std::this_thread::yield();
  }
  worker.join();
  // Runs whatever the worker queued after the last pass.
  ui.ProcessMainThreadCalls();
}

TEST_F(ConsoleUiTest, AWorkersCallRunsOnTheGuiThreadWhenItLetsCallsRun) {
  const std::thread::id gui = std::this_thread::get_id();
  struct Case {
    const char* name;
    std::function<void(ConsoleUi&)> serve;
  };
  const Case cases[] = {
      {"ProcessMainThreadCalls", [](ConsoleUi& ui) { ui.ProcessMainThreadCalls(); }},
      {"ProcessMessages", [](ConsoleUi& ui) { ui.ProcessMessages(); }},
      {"RunMessageLoop", [](ConsoleUi& ui) { ui.RunMessageLoop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> ended{false};
    std::thread::id ranOn;
    std::thread::id worker;
    // The worker waits in RunOnMainThread until this thread serves it with the case's call.
    std::thread thread([&] {
      worker = std::this_thread::get_id();
      ui_.RunOnMainThread([&] { ranOn = std::this_thread::get_id(); });
      ended = true;
    });
    while (!ended) {
      c.serve(ui_);
      std::this_thread::yield();
    }
    thread.join();
    EXPECT_EQ(ranOn, gui);
    // The call must run on the test's thread, never on the worker that asked for it.
    EXPECT_NE(ranOn, worker);
  }
}

TEST_F(ConsoleUiTest, OffTheGuiThreadNoCallRuns) {
  bool ran = false;
  // Queued from the test's thread, the call waits until that thread lets calls run.
  ui_.QueueOnMainThread([&] { ran = true; });
  std::thread([&] {
    ui_.ProcessMainThreadCalls();
    ui_.ProcessMessages();
    // None of the three runs a queued call when called from another thread.
    ui_.RunMessageLoop();
  }).join();
  EXPECT_FALSE(ran);
  ui_.ProcessMainThreadCalls();
  EXPECT_TRUE(ran);
}

TEST_F(ConsoleUiTest, MainThreadCallsNestAndPassTheirExceptionsBack) {
  int depth = 0;
  // On the test's thread RunOnMainThread runs the call at once, so the nested call does not wait
  // on itself.
  ui_.RunOnMainThread([&] {
    ++depth;
    ui_.RunOnMainThread([&] { ++depth; });
  });
  EXPECT_EQ(depth, 2);
  // What the call throws reaches the caller, directly on the test's thread and across threads for
  // a worker.
  EXPECT_THROW(ui_.RunOnMainThread([] { throw std::runtime_error("on the GUI thread"); }),
               std::runtime_error);
  std::string caught;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    try {
      ui_.RunOnMainThread([] { throw std::runtime_error("for the worker"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    ended = true;
  });
  ServeUntil(ui_, worker, ended);
  EXPECT_EQ(caught, "for the worker");
}

TEST_F(ConsoleUiTest, EachWorkersCallsRunOnTheGuiThreadInTheirOrder) {
  const std::thread::id gui = std::this_thread::get_id();
  constexpr int kWorkers = 4;
  constexpr int kCalls = 50;
  std::vector<std::vector<int>> ran(kWorkers);
  bool elsewhere = false;
  std::atomic<int> running{kWorkers};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kCalls; ++i) {
        auto call = [&, w, i] {
          if (std::this_thread::get_id() != gui) elsewhere = true;
          ran[w].push_back(i);
        };
        // Even calls wait and odd calls only queue, yet each worker's calls still run in the order
        // issued.
        if (i % 2 == 0) {
          ui_.RunOnMainThread(call);
        } else {
          ui_.QueueOnMainThread(call);
        }
      }
      --running;
    });
  }
  // Serves while any worker is still issuing calls. The pass after the joins runs what was queued
  // last.
  while (running > 0) {
    ui_.ProcessMainThreadCalls();
    std::this_thread::yield();
  }
  for (std::thread& t : workers) t.join();
  ui_.ProcessMainThreadCalls();
  EXPECT_FALSE(elsewhere);
  std::vector<int> inOrder(kCalls);
  for (int i = 0; i < kCalls; ++i) inOrder[i] = i;
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(ran[w], inOrder) << "worker " << w;
}

TEST_F(ConsoleUiTest, AQueuedCallRunsWhenCallsRunAndItsExceptionGoesToTheReport) {
  std::vector<std::string> reports;
  // The handler collects what queued calls throw instead of letting it escape.
  SetApplicationExceptionHandler([&](const std::exception& e) { reports.push_back(e.what()); });
  std::vector<int> ran;
  EXPECT_NO_THROW(ui_.QueueOnMainThread([&] {
    ran.push_back(1);
    // A call queued by a running call runs in the same ProcessMainThreadCalls pass.
    ui_.QueueOnMainThread([&] { ran.push_back(2); });
    throw std::runtime_error("job failed");
  }));
  // Even on the test's thread, QueueOnMainThread only queues the call.
  EXPECT_TRUE(ran.empty()) << "queued, not run at once, also on the GUI thread";
  ui_.ProcessMainThreadCalls();
  // Removes the handler so later reports do not go into this test's vector.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(reports, std::vector<std::string>{"job failed"});
}

// An exception that nobody up the stack catches is shown as the error dialog of the message
// dialogs, which the console prints like any other.
TEST(ConsoleUiExceptionTest, AnEscapedExceptionIsPrintedAsTheErrorDialog) {
  const testing::ScopedApplicationTitle title("Обновление");
  std::ostringstream out;
  const auto ui = std::make_shared<ConsoleUi>(out);
  const std::shared_ptr<IUi> previous = SetUi(ui);
  {
    // While TExceptionDialogs lives, an exception escaping a queued call is shown as the error
    // dialog.
    const TExceptionDialogs dialogs;
    // The message gains a final period, and each info line prints after ">> ".
    ui->QueueOnMainThread([] { throw ENError::WithInfo("Сбой задания", "стек\nвызовов"); });
    ui->ProcessMainThreadCalls();
  }
  SetUi(previous);
  EXPECT_EQ(out.str(),
            "--- Обновление [error] ---\n"
            "Сбой задания.\n"
            ">> стек\n"
            ">> вызовов\n"
            "[OK] -> OK\n");
}

// Nothing keeps a console's loop alive, but what was queued before it ends is delivered, and
// what comes too late is reported, not dropped without a word.
TEST(ConsoleUiEndTest, TheLoopDeliversWhatIsQueuedAndTheEndReportsWhatIsLeft) {
  std::ostringstream out;
  std::vector<std::string> ran;
  {
    ConsoleUi ui(out);
    ui.QueueOnMainThread([&] {
      ran.push_back("result");
      ui.QueueOnMainThread([&] { ran.push_back("queued by the result"); });
    });
    // The loop returns once the queue is empty, after also running the call that the first call
    // queued.
    ui.RunMessageLoop();
    EXPECT_EQ(ran, (std::vector<std::string>{"result", "queued by the result"}));
    EXPECT_EQ(out.str(), "");
    // Queued after the loop ended, these never run, and the destructor prints how many were
    // dropped.
    ui.QueueOnMainThread([&] { ran.push_back("too late"); });
    ui.QueueOnMainThread([&] { ran.push_back("too late as well"); });
  }
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(out.str(),
            "--- 2 queued main-thread call(s) dropped: the user interface ended before they "
            "ran ---\n");
}

// Blocks from this thread and from three workers, 50 each, must come out as whole header, text and
// button triples: 200 in all.
TEST_F(ConsoleUiTest, BlocksOfTheGuiThreadAndOfWorkersStayWhole) {
  std::atomic<int> running{3};
  std::vector<std::thread> workers;
  for (int w = 1; w <= 3; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        ui_.RunOnMainThread([&] { ui_.MessageBox("T" + std::to_string(w), "line", MB_OK); });
      }
      --running;
    });
  }
  // The GUI thread's own boxes, between which it lets the workers' calls run.
  for (int i = 0; i < 50 || running > 0; ++i) {
    if (i < 50) ui_.MessageBox("T0", "line", MB_OK);
    ui_.ProcessMainThreadCalls();
  }
  for (std::thread& t : workers) t.join();
  std::istringstream lines(Output());
  std::string header, text, buttons;
  int blocks = 0;
  while (std::getline(lines, header)) {
    ASSERT_TRUE(std::getline(lines, text));
    ASSERT_TRUE(std::getline(lines, buttons));
    EXPECT_EQ(header.rfind("--- T", 0), 0u) << header;
    EXPECT_EQ(text, "line");
    EXPECT_EQ(buttons, "[OK] -> OK");
    ++blocks;
  }
  EXPECT_EQ(blocks, 200);
}

}  // namespace
}  // namespace xel2
