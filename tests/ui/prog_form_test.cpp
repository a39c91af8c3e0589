/*
 * Tests TProgForm, a progress window drawn through the fake UI's progress view. Constructing a
 * form creates one view with the given or default caption and status, Show displays it, and
 * destroying the form closes it. Each SetStatus records a status line, advances the position by
 * NextPosition (which starts over after Max) and processes pending UI events. SetStepProgress
 * moves the bar within the current step in thousandths (StepPartOf) and redraws at most once per
 * 100 ms.
 */
#include "ui/prog_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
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
  // Steps by one up to Max and then returns to 1. With Max 1 the step from 1 gives 0, and with Max
  // 0 the position stays 0.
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
  // Until SetMax is called the view uses kDefaultMax.
  EXPECT_EQ(view->Max(), TProgForm::kDefaultMax) << "the design range until set";
  form.SetMax(3);
  EXPECT_EQ(view->Max(), 3);
  for (const char* file : {"a", "b", "c"}) form.SetStatus(file);
  // With Max 3, three statuses end at 3 rather than starting over.
  EXPECT_EQ(view->Positions().back(), 3);
  form.SetMax(-5);
  // A negative maximum is expected to become 0.
  EXPECT_EQ(form.Max(), 0);
}

TEST(ProgFormTest, WindowHasTheGivenTextsAndIsShownOnlyWhenAsked) {
  testing::ScopedFakeUi ui;
  {
    // The form lives in an inner scope so its destruction can be checked against the still-live
    // fake UI.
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
  // This queued callback should run during the ProcessMessages that SetStatus triggers.
  ui->QueueOnMainThread([&] { ++queuedRuns; });

  form.SetStatus("Копирование: a.dll");
  form.SetStatus("Копирование: b.dll");

  const auto view = ui->ProgressViews()[0];
  EXPECT_EQ(form.Position(), 2);
  EXPECT_EQ(view->StatusLines(),
            (std::vector<std::string>{"Копирование: a.dll", "Копирование: b.dll"}));
  EXPECT_EQ(view->Positions().back(), 2);
  // Each SetStatus is expected to call ProcessMessages once.
  EXPECT_EQ(ui->ProcessMessagesCount(), 2);
  EXPECT_EQ(queuedRuns, 1) << "pending events ran";
}

TEST(ProgFormTest, AWaitOfAHundredStepsEndsAtTheEndAndTheNextStepStartsOver) {
  testing::ScopedFakeUi ui;
  TProgForm form("Обновление файлов программы", "Ожидание завершения клиента");
  form.Show();
  int steps = 0;
  // Counting the statuses from kMin until kDefaultMax is reached: a hundred steps are expected.
  do {
    form.SetStatus("Ожидание завершения клиента");
    ++steps;
  } while (form.Position() < TProgForm::kDefaultMax);
  EXPECT_EQ(steps, 100);
  form.SetStatus("again");
  EXPECT_EQ(form.Position(), 1);
  EXPECT_EQ(ui->ProgressViews()[0]->Positions().back(), 1);
}

TEST(ProgFormTest, StepPartIsTheShareDoneInThousandthsRoundedDown) {
  struct Row {
    uint64_t Done;
    uint64_t Total;
    int Part;
  };
  // Part is done × 1000 / total, capped at 1000 when done exceeds total. The UINT64_MAX rows check
  // that huge totals still give the expected parts.
  for (const Row& row :
       {Row{0, 5, 0}, Row{1, 3, 333}, Row{2, 3, 666}, Row{999, 1000, 999}, Row{5, 5, 1000},
        Row{7, 5, 1000}, Row{1, UINT64_MAX, 0}, Row{UINT64_MAX / 2, UINT64_MAX, 500}}) {
    SCOPED_TRACE(::testing::Message() << row.Done << " of " << row.Total);
    EXPECT_EQ(TProgForm::StepPartOf(row.Done, row.Total), row.Part);
  }
}

// A file of ten pieces fetched faster than the eye: the bar moves within the file's step when
// its part changes, at most ten times a second, and the position and status stay per file.
TEST(ProgFormTest, TheBarMovesWithinAStepAtMostTenTimesASecond) {
  using std::chrono::milliseconds;
  testing::ScopedFakeUi ui;
  TProgForm form("C", "S");
  const auto view = ui->ProgressViews()[0];
  form.SetMax(3);
  form.SetStatus("Копируется файл: a");
  // A default time point is used as a base, and only the offsets added to it matter.
  const std::chrono::steady_clock::time_point start;
  struct Call {
    uint64_t Done;
    int AtMs;
  };
  // Of 1000 bytes: shown are the first call and each change 100 ms or more after the last shown.
  const Call calls[] = {{100, 0},   {200, 40},  {300, 99},  {400, 100}, {400, 300},
                        {500, 350}, {600, 399}, {900, 420}, {900, 520}, {1000, 620}};
  // Trace: 100 at 0 ms is shown; 200 and 300 come too soon; 400 at 100 ms is shown; 400 at 300 ms
  // is no change; 500 at 350 ms is shown; 600 and 900 come too soon; 900 at 520 ms and 1000 at 620
  // ms are shown.
  for (const Call& call : calls)
    form.SetStepProgress(call.Done, 1000, start + milliseconds(call.AtMs));
  EXPECT_EQ(view->StepParts(),
            (std::vector<std::pair<int, int>>{{1, 100}, {1, 400}, {1, 500}, {1, 900}, {1, 1000}}));
  EXPECT_EQ(form.StepPart(), 1000);
  EXPECT_EQ(form.Position(), 1);
  EXPECT_EQ(view->StatusLines(), std::vector<std::string>{"Копируется файл: a"});

  // A total of zero is ignored even though 100 ms have passed.
  form.SetStepProgress(5, 0, start + milliseconds(2000));
  EXPECT_EQ(view->StepParts().size(), 5u) << "without a total nothing moves";

  form.SetStatus("Копируется файл: b");
  EXPECT_EQ(form.StepPart(), 0) << "the next step starts at its beginning";
  // Shown at once, with position 2, since 2000 ms is well past the last redraw.
  form.SetStepProgress(500, 1000, start + milliseconds(2000));
  EXPECT_EQ(view->StepParts().back(), (std::pair<int, int>{2, 500}));
}

}  // namespace
}  // namespace xel2
