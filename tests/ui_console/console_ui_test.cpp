#include "ui_console/console_ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/application_exception.h"
#include "ui/message_box_flags.h"

namespace xel2 {
namespace {

class ConsoleUiTest : public ::testing::Test {
 protected:
  std::string Output() {
    std::string text = out_.str();
    out_.str("");
    return text;
  }

  std::ostringstream out_;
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
  EXPECT_EQ(ui_.StandardDialog(request), mrCancel);
  EXPECT_EQ(Output(),
            "--- C [question] ---\nОткрыть новую сессию?\n[Да] [Нет] [Отмена] -> Отмена\n");
}

TEST_F(ConsoleUiTest, MessageDialogShowsItsHiddenDetail) {
  MessageDialogRequest request;
  request.Type = TMsgDlgType::Error;
  request.Caption = "C";
  request.Message = "Ошибка.";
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
  EXPECT_EQ(Output(), "");
  view->Show();
  view->SetPosition(1);
  view->SetStatus("Ожидание завершения клиента");
  view->SetStatus("Копирование: a.dll");
  view->Close();
  view->SetStatus("after close");
  EXPECT_EQ(Output(),
            "--- Обновление файлов программы ---\n"
            "not yet shown\n"
            "Ожидание завершения клиента\n"
            "Копирование: a.dll\n");
}

TEST_F(ConsoleUiTest, StatusViewLetsTheJobRunOnWithoutWaiting) {
  auto view = ui_.CreateStatusView({true, true});
  view->SetInfo("Загрузка");
  EXPECT_EQ(view->ShowModal(), mrOk);
  EXPECT_EQ(Output(), "--- Статус ---\nВыполнение...\nЗагрузка\n");
  // After the modal answer the window is gone; later steps print only when shown again.
  view->SetInfo("Шаг 2");
  EXPECT_EQ(Output(), "");
  view->Show();
  view->SetInfo("Шаг 3");
  EXPECT_EQ(Output(), "--- Статус ---\nВыполнение...\nШаг 2\nШаг 3\n");
}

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

TEST(ConsoleUiDefaultTest, WritesToStandardError) {
  ConsoleUi ui;
  ::testing::internal::CaptureStderr();
  ui.MessageBox("C", "Процесс обновления завершен", 64);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "--- C [information] ---\nПроцесс обновления завершен\n[OK] -> OK\n");
}

TEST_F(ConsoleUiTest, MainThreadCallsNestAndPassTheirExceptionsBack) {
  int depth = 0;
  ui_.RunOnMainThread([&] {
    ++depth;
    ui_.RunOnMainThread([&] { ++depth; });
  });
  EXPECT_EQ(depth, 2);
  EXPECT_THROW(ui_.RunOnMainThread([] { throw std::runtime_error("in the call"); }),
               std::runtime_error);
}

TEST_F(ConsoleUiTest, MainThreadCallsOfWorkersNeverOverlap) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        auto call = [&] {
          if (inside.fetch_add(1) != 0) overlapped = true;
          std::this_thread::yield();
          inside.fetch_sub(1);
        };
        if (i % 2 == 0) {
          ui_.RunOnMainThread(call);
        } else {
          ui_.QueueOnMainThread(call);
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_FALSE(overlapped);
}

TEST_F(ConsoleUiTest, AQueuedCallsExceptionGoesToTheReportNotTheCaller) {
  std::vector<std::string> reports;
  SetApplicationExceptionHandler([&](const std::exception& e) { reports.push_back(e.what()); });
  bool ran = false;
  EXPECT_NO_THROW(ui_.QueueOnMainThread([&] {
    ran = true;
    throw std::runtime_error("job failed");
  }));
  SetApplicationExceptionHandler(nullptr);
  EXPECT_TRUE(ran);
  EXPECT_EQ(reports, std::vector<std::string>{"job failed"});
}

TEST_F(ConsoleUiTest, BlocksOfDifferentThreadsStayWhole) {
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      // Worker 0 stands for the GUI thread's own code, which runs outside the main-thread lock.
      for (int i = 0; i < 50; ++i) {
        auto show = [&] { ui_.MessageBox("T" + std::to_string(w), "line", MB_OK); };
        if (w == 0) {
          show();
        } else {
          ui_.RunOnMainThread(show);
        }
      }
    });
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
