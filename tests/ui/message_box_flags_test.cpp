/*
 * Checks the helpers that read Windows message box flags: the answers a button code offers, which
 * one declines, which is the default, which icon is asked for, and the Russian captions of the
 * answers.
 */
#include "ui/message_box_flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace xel2 {
namespace {

// The decline answer is IDCANCEL where it is offered, IDNO for Yes/No, IDABORT for
// Abort/Retry/Ignore and IDOK for a lone OK.
TEST(MessageBoxFlagsTest, ButtonCodesGiveTheirAnswers) {
  struct Case {
    unsigned flags;
    std::vector<int> answers;
    int decline;
  };
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_YESNO | MB_ICONWARNING, {IDYES, IDNO}, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDCANCEL},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},
      // An unknown button code still gives a box that can be closed.
      {0xF, {IDOK}, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(MessageBoxAnswers(c.flags), c.answers);
    EXPECT_EQ(MessageBoxDeclineAnswer(c.flags), c.decline);
  }
}

// MB_DEFBUTTON2 and MB_DEFBUTTON3 choose the second and third offered answer, counted from the
// first.
TEST(MessageBoxFlagsTest, DefaultButtonCountsFromTheFirst) {
  EXPECT_EQ(MessageBoxDefaultAnswer(MB_YESNOCANCEL), IDYES);
  EXPECT_EQ(MessageBoxDefaultAnswer(MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxDefaultAnswer(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
  // A default beyond the last button is the first one.
  EXPECT_EQ(MessageBoxDefaultAnswer(MB_YESNO | MB_DEFBUTTON3), IDYES);
  EXPECT_EQ(MessageBoxDefaultAnswer(MB_OK | MB_DEFBUTTON4), IDOK);
}

TEST(MessageBoxFlagsTest, IconsAreTheSecondDigit) {
  // 16, 32, 48 and 64 are 0x10 to 0x40, so the icon is read from the second hexadecimal digit
  // alone, whatever the button and default bits are.
  EXPECT_EQ(MessageBoxIconOf(16), DialogIcon::Error);
  EXPECT_EQ(MessageBoxIconOf(32), DialogIcon::Question);
  EXPECT_EQ(MessageBoxIconOf(48), DialogIcon::Warning);
  EXPECT_EQ(MessageBoxIconOf(64 | MB_OKCANCEL | MB_DEFBUTTON2), DialogIcon::Information);
  EXPECT_EQ(MessageBoxIconOf(MB_YESNO), DialogIcon::None);
}

TEST(MessageBoxFlagsTest, EveryOfferedAnswerHasACaption) {
  // Walks every button code from 0 to MB_CANCELTRYCONTINUE, so an answer added to any of them
  // without a caption fails here.
  for (unsigned type = 0; type <= MB_CANCELTRYCONTINUE; ++type) {
    for (int answer : MessageBoxAnswers(type)) {
      SCOPED_TRACE(answer);
      EXPECT_FALSE(MessageBoxAnswerCaption(answer).empty());
    }
  }
  EXPECT_EQ(MessageBoxAnswerCaption(IDYES), "Да");
  EXPECT_EQ(MessageBoxAnswerCaption(IDCANCEL), "Отмена");
  // An answer no box offers has an empty caption.
  EXPECT_EQ(MessageBoxAnswerCaption(0), "");
}

// What both interfaces show: the buttons in their order, each named for its answer; flags
// beyond the button code change nothing of it.
TEST(MessageBoxFlagsTest, TheButtonsPairCaptionsWithAnswersInOrder) {
  EXPECT_EQ(MessageBoxButtons(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3),
            (std::vector<DialogButton>{{"Да", IDYES}, {"Нет", IDNO}, {"Отмена", IDCANCEL}}));
  EXPECT_EQ(MessageBoxButtons(MB_ICONERROR), (std::vector<DialogButton>{{"OK", IDOK}}));
  EXPECT_EQ(MessageBoxButtons(MB_CANCELTRYCONTINUE),
            (std::vector<DialogButton>{
                {"Отмена", IDCANCEL}, {"Повторить", IDTRYAGAIN}, {"Продолжить", IDCONTINUE}}));
}

}  // namespace
}  // namespace xel2
