#include "ui/prog_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_ui.h"

namespace xel2 {
namespace {

TEST(ProgFormTest, NextPositionStepsAndStartsOverAfterTheEnd) {
  struct Row {
    int From;
    int Max;
    int To;
  };
  for (const Row& row : {Row{0, 100, 1}, Row{1, 100, 2}, Row{99, 100, 100}, Row{100, 100, 1},
                         Row{2, 3, 3}, Row{3, 3, 1}, Row{0, 1, 1}, Row{1, 1, 0}, Row{0, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << row.From << " of " << row.Max);
    EXPECT_EQ(TProgForm::NextPosition(row.From, row.Max), row.To);
  }
}

TEST(ProgFormTest, ABarSetToTheFileCountEndsAtTheLastFile) {
  testing::ScopedFakeUi ui;
  TProgForm form("C", "S");
  const auto view = ui->ProgressViews()[0];
  EXPECT_EQ(view->Max(), TProgForm::kDefaultMax) << "the design range until set";
  form.SetMax(3);
  EXPECT_EQ(view->Max(), 3);
  for (const char* file : {"a", "b", "c"}) form.SetStatus(file);
  EXPECT_EQ(view->Positions().back(), 3);
  form.SetMax(-5);
  EXPECT_EQ(form.Max(), 0);
}

TEST(ProgFormTest, WindowHasTheGivenTextsAndIsShownOnlyWhenAsked) {
  testing::ScopedFakeUi ui;
  {
    TProgForm form("Обновление файлов программы", "Ожидание завершения клиента");
    ASSERT_EQ(ui->ProgressViews().size(), 1u);
    const auto view = ui->ProgressViews()[0];
    EXPECT_EQ(view->Caption(), "Обновление файлов программы");
    EXPECT_EQ(view->Status(), "Ожидание завершения клиента");
    EXPECT_FALSE(view->IsShown());
    EXPECT_EQ(form.Position(), TProgForm::kMin);
    form.Show();
    EXPECT_TRUE(view->IsShown());
    EXPECT_EQ(ui->Last().Kind, testing::ShownKind::ProgressView);
    EXPECT_EQ(ui->Last().Caption, "Обновление файлов программы");
  }
  EXPECT_TRUE(ui->ProgressViews()[0]->IsClosed()) << "the window closes with the form";
}

TEST(ProgFormTest, DesignTextsAreTheDefaults) {
  testing::ScopedFakeUi ui;
  TProgForm form;
  EXPECT_EQ(ui->ProgressViews()[0]->Caption(), "Подготовка к запуску XEL2");
  EXPECT_EQ(ui->ProgressViews()[0]->Status(), "Очищение кешированных данных...");
}

TEST(ProgFormTest, EachStatusStepsTheBarShowsTheTextAndLetsEventsRun) {
  testing::ScopedFakeUi ui;
  TProgForm form("C", "S");
  form.Show();
  int queuedRuns = 0;
  ui->QueueOnMainThread([&] { ++queuedRuns; });

  form.SetStatus("Копирование: a.dll");
  form.SetStatus("Копирование: b.dll");

  const auto view = ui->ProgressViews()[0];
  EXPECT_EQ(form.Position(), 2);
  EXPECT_EQ(view->StatusLines(),
            (std::vector<std::string>{"Копирование: a.dll", "Копирование: b.dll"}));
  EXPECT_EQ(view->Positions().back(), 2);
  EXPECT_EQ(ui->ProcessMessagesCount(), 2);
  EXPECT_EQ(queuedRuns, 1) << "pending events ran";
}

TEST(ProgFormTest, AWaitOfAHundredStepsEndsAtTheEndAndTheNextStepStartsOver) {
  testing::ScopedFakeUi ui;
  TProgForm form("Обновление файлов программы", "Ожидание завершения клиента");
  form.Show();
  int steps = 0;
  do {
    form.SetStatus("Ожидание завершения клиента");
    ++steps;
  } while (form.Position() < TProgForm::kDefaultMax);
  EXPECT_EQ(steps, 100);
  form.SetStatus("again");
  EXPECT_EQ(form.Position(), 1);
  EXPECT_EQ(ui->ProgressViews()[0]->Positions().back(), 1);
}

}  // namespace
}  // namespace xel2
