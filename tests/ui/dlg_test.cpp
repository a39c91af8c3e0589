/*
 * Tests TDlg's message boxes against the fake UI held by ScopedFakeUi, which records each standard
 * dialog requested; tests set the result of a coming dialog with Answer. The fixture also sets the
 * application title, so captions can be checked. The cases cover the default button sets, the
 * answer passed back, how Confirm maps answers (including the unattended one), and the notices'
 * abort mode.
 */
#include "ui/dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_ui.h"
#include "support/scoped_title.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using B = TMsgDlgBtn;
using testing::ScopedFakeUi;

class DlgTest : public ::testing::Test {
 protected:
  ScopedFakeUi ui_;

 private:
  // Every dialog is captioned with this title, as MsgBoxShowsTheStandardDialogAndAnswersTheButton
  // checks.
  testing::ScopedApplicationTitle title_{"Обновление"};
};

TEST_F(DlgTest, AnEmptySetAsksYesOrNoOnlyInAConfirmation) {
  struct Case {
    TMsgDlgType type;
    TMsgDlgButtons given;
    TMsgDlgButtons shown;
  };
  // An empty set gets a default by type: Yes and No for Confirmation, Ok for every other type. A
  // non-empty set is shown as given.
  const Case cases[] = {
      {TMsgDlgType::Confirmation, {}, {B::Yes, B::No}},
      {TMsgDlgType::Information, {}, {B::Ok}},
      {TMsgDlgType::Warning, {}, {B::Ok}},
      {TMsgDlgType::Error, {}, {B::Ok}},
      {TMsgDlgType::Custom, {}, {B::Ok}},
      {TMsgDlgType::Confirmation, {B::Ok, B::Cancel}, {B::Ok, B::Cancel}},
      {TMsgDlgType::Error, {B::Retry}, {B::Retry}},
  };
  for (const Case& c : cases) {
    // The table has no names, so the two traces identify a failing case by its type number and the
    // bits of its given set.
    SCOPED_TRACE(static_cast<int>(c.type));
    SCOPED_TRACE(c.given.Bits());
    EXPECT_EQ(TDlg::MsgBoxButtons(c.type, c.given), c.shown);
  }
}

TEST_F(DlgTest, MsgBoxShowsTheStandardDialogAndAnswersTheButton) {
  ui_->Answer(mrRetry);
  EXPECT_EQ(TDlg::MsgBox("Диск занят", TMsgDlgType::Warning, {B::Retry, B::Cancel}), mrRetry);
  // No answer is set for this dialog, and it is expected to give mrNo.
  EXPECT_EQ(TDlg::MsgBox("Сохранить?", TMsgDlgType::Confirmation), mrNo);
  const std::vector<StandardDialogRequest> shown = ui_->StandardDialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Type, TMsgDlgType::Warning);
  EXPECT_EQ(shown[0].Caption, "Обновление");
  EXPECT_EQ(shown[0].Text, "Диск занят");
  EXPECT_EQ(shown[0].Buttons, (TMsgDlgButtons{B::Retry, B::Cancel}));
  EXPECT_EQ(shown[1].Buttons, (TMsgDlgButtons{B::Yes, B::No}));
}

TEST_F(DlgTest, YesNoCancelOffersAllThreeAndAnswersThePressedOne) {
  // Each pass sets one answer and checks only the latest recorded dialog; the record grows by one
  // per pass.
  for (ModalResult answer : {mrYes, mrNo, mrCancel}) {
    SCOPED_TRACE(answer);
    ui_->Answer(answer);
    EXPECT_EQ(TDlg::YesNoCancel("Сохранить изменения?"), answer);
    EXPECT_EQ(ui_->StandardDialogs().back().Type, TMsgDlgType::Confirmation);
    EXPECT_EQ(ui_->StandardDialogs().back().Buttons, (TMsgDlgButtons{B::Yes, B::No, B::Cancel}));
  }
}

TEST_F(DlgTest, ConfirmIsTrueForYesFalseForNoAndCancelAbortsSilently) {
  enum class Outcome { True, False, Aborts };
  struct Case {
    const char* name;
    bool cancelButton;
    std::optional<ModalResult> answer;  // none: nobody answers (the unattended answer)
    Outcome outcome;
  };
  // With no answer, the result depends on whether Cancel is offered: without it the box declines
  // (false), with it the call aborts just as pressing Cancel does.
  const Case cases[] = {
      {"yes", false, mrYes, Outcome::True},
      {"no", false, mrNo, Outcome::False},
      {"unattended declines", false, std::nullopt, Outcome::False},
      {"yes with cancel offered", true, mrYes, Outcome::True},
      {"no with cancel offered", true, mrNo, Outcome::False},
      {"cancel", true, mrCancel, Outcome::Aborts},
      {"unattended cancels", true, std::nullopt, Outcome::Aborts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) ui_->Answer(*c.answer);
    std::optional<bool> result;
    bool aborted = false;
    // Confirm reports Cancel by throwing EAbort rather than by a value, so the try records which
    // path was taken.
    try {
      result = TDlg::Confirm("Продолжить?", c.cancelButton);
    } catch (const EAbort&) {
      aborted = true;
    }
    EXPECT_EQ(aborted, c.outcome == Outcome::Aborts);
    // result is set only when Confirm returned.
    if (c.outcome != Outcome::Aborts) EXPECT_EQ(result, c.outcome == Outcome::True);
    TMsgDlgButtons offered{B::Yes, B::No};
    if (c.cancelButton) offered.Add(B::Cancel);
    // The buttons depend only on cancelButton: Yes and No, plus Cancel when it is true.
    EXPECT_EQ(ui_->StandardDialogs().back().Buttons, offered);
    EXPECT_EQ(ui_->StandardDialogs().back().Text, "Продолжить?");
  }
}

TEST_F(DlgTest, NoticesShowOneOkAndAbortModeEndsTheOperationAfterwards) {
  struct Case {
    const char* name;
    // std::function gives the three notice functions one type for the table.
    std::function<void(const std::string&, bool)> notice;
    TMsgDlgType type;
  };
  const Case cases[] = {
      {"Info", TDlg::Info, TMsgDlgType::Information},
      {"Warn", TDlg::Warn, TMsgDlgType::Warning},
      {"Error", TDlg::Error, TMsgDlgType::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NO_THROW(c.notice("Готово", false));
    EXPECT_THROW(c.notice("Готово", true), EAbort);
    const std::vector<StandardDialogRequest> shown = ui_->StandardDialogs();
    ASSERT_GE(shown.size(), 2u);
    // The last two records come from this pass's two calls: the plain one and the aborting one.
    for (size_t i = shown.size() - 2; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].Type, c.type);
      EXPECT_EQ(shown[i].Buttons, TMsgDlgButtons{B::Ok});
    }
    // The latest shown item was answered mrOk, so in abort mode the dialog is shown and answered
    // before EAbort is thrown.
    EXPECT_EQ(ui_->ShownItems().back().Answer, mrOk) << "shown before the abort";
  }
}

}  // namespace
}  // namespace xel2
