/*
 * Tests UnattendedAnswer, the answer a dialog gets when nobody is there to press a button. Each
 * request kind is covered: message box flags, standard button sets, dialogs with explicit buttons
 * and answers, and status windows. Information is acknowledged, a question is declined, and a
 * status window lets the job run on.
 */
#include "ui/unattended_answer.h"

#include <gtest/gtest.h>

#include "ui/message_box_flags.h"

namespace xel2 {
namespace {

using B = TMsgDlgBtn;

TEST(UnattendedAnswerTest, MessageBoxAcknowledgesOrDeclines) {
  EXPECT_EQ(UnattendedAnswer(MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(UnattendedAnswer(MB_OK | MB_ICONERROR), IDOK);
  EXPECT_EQ(UnattendedAnswer(MB_YESNO | MB_ICONQUESTION), IDNO);
  // The default button does not make a question answer itself.
  EXPECT_EQ(UnattendedAnswer(MB_OKCANCEL | MB_DEFBUTTON1), IDCANCEL);
  // Abort, Retry and Ignore have no Cancel or No, so Abort is the decline.
  EXPECT_EQ(UnattendedAnswer(MB_ABORTRETRYIGNORE), IDABORT);
}

TEST(UnattendedAnswerTest, StandardDialogAcknowledgesOrDeclines) {
  struct Case {
    TMsgDlgButtons set;
    ModalResult answer;
  };
  // Yes alone is acknowledged. No declines a Yes/No set, and Cancel outranks No. Retry with
  // Ignore, and the empty set, fall back to mrCancel.
  const Case cases[] = {
      {{B::Ok}, mrOk},
      {{B::Yes}, mrYes},
      {{B::Yes, B::No}, mrNo},
      {{B::Yes, B::No, B::Cancel}, mrCancel},
      {{B::Abort, B::Retry, B::Ignore}, mrAbort},
      {{B::Retry, B::Ignore}, mrCancel},
      {{}, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.Bits());
    StandardDialogRequest request;
    request.Type = TMsgDlgType::Confirmation;
    request.Buttons = c.set;
    EXPECT_EQ(UnattendedAnswer(request), c.answer);
  }
}

TEST(UnattendedAnswerTest, DecidedDialogsTakeTheOnlyButtonOrTheCancelAnswer) {
  MessageDialogRequest side;
  side.Type = TMsgDlgType::Error;
  side.SideButtons = true;
  side.Buttons = {{"OK", mrOk}};
  EXPECT_EQ(UnattendedAnswer(side), mrOk);

  MessageDialogRequest question;
  question.Buttons = {{"Да", mrYes}, {"Нет", mrCancel}, {"Отмена", mrAbort}};
  question.DefaultResult = mrYes;
  question.CancelResult = mrAbort;
  // CancelResult decides here: mrAbort wins over the default mrYes.
  EXPECT_EQ(UnattendedAnswer(question), mrAbort);

  MessageDialogRequest noButtons;
  // A request left at its defaults gives mrCancel.
  EXPECT_EQ(UnattendedAnswer(noButtons), mrCancel);

  ErrorDialogRequest ignorable;
  ignorable.Buttons = {{"Да", mrYes}, {"Да для всех", mrYesToAll}, {"Нет", mrCancel}};
  ignorable.DefaultResult = mrYes;
  // The ignorable error is declined with mrCancel rather than its default mrYes.
  EXPECT_EQ(UnattendedAnswer(ignorable), mrCancel);

  ErrorDialogRequest plain;
  plain.Buttons = {{"OK", mrCancel}};
  EXPECT_EQ(UnattendedAnswer(plain), mrCancel);
}

TEST(UnattendedAnswerTest, StatusWindowLetsTheJobRunOn) {
  EXPECT_EQ(UnattendedAnswer(StatusViewOptions{true, true}), mrOk);
  // The answer is mrOk whether or not the second option is set.
  EXPECT_EQ(UnattendedAnswer(StatusViewOptions{true, false}), mrOk);
}

}  // namespace
}  // namespace xel2
