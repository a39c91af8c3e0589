/*
 * Tests how a set of standard dialog buttons becomes captioned buttons with their modal results,
 * and which answers Enter and Esc give for a set. Buttons come out in bit order, Help is never
 * shown, and FromBits drops any bit above the known members.
 */
#include "ui/standard_dialog.h"

#include <gtest/gtest.h>

#include <vector>

namespace xel2 {
namespace {

using B = TMsgDlgBtn;

TEST(StandardDialogTest, ButtonsComeInBitOrderWithTheirAnswers) {
  const std::vector<DialogButton> expected = {
      {"Да", mrYes}, {"Нет", mrNo}, {"Отмена", mrCancel}, {"Закрыть", mrClose}};
  // The order of the set's members as written does not matter.
  EXPECT_EQ(StandardDialogButtons({B::Close, B::Cancel, B::No, B::Yes}), expected);
}

TEST(StandardDialogTest, EveryMemberButHelpIsShown) {
  TMsgDlgButtons all;
  // Adds every member from 0 to kCount-1. The 11 expected below is that whole set less Help.
  for (int i = 0; i < TMsgDlgButtons::kCount; ++i) all.Add(static_cast<B>(i));
  const std::vector<DialogButton> shown = StandardDialogButtons(all);
  ASSERT_EQ(shown.size(), 11u);
  for (const DialogButton& b : shown) {
    SCOPED_TRACE(b.Caption);
    EXPECT_NE(b.Result, mrNone);
    EXPECT_NE(b.Caption, "Справка");
  }
  EXPECT_TRUE(StandardDialogButtons({B::Help}).empty());
}

TEST(StandardDialogTest, EnterAndEscFollowThePlatformRules) {
  struct Case {
    TMsgDlgButtons set;
    ModalResult enter;
    ModalResult esc;
  };
  // An empty set has no Enter answer, yet Esc still gives mrCancel. Abort, Retry and Ignore have
  // no Cancel button but also escape to mrCancel. With Yes and Ok together, Ok wins for both keys.
  const Case cases[] = {
      {{B::Ok}, mrOk, mrOk},
      {{B::Yes, B::No}, mrYes, mrNo},
      {{B::Yes, B::No, B::Cancel}, mrYes, mrCancel},
      {{B::Ok, B::Cancel}, mrOk, mrCancel},
      {{B::Abort, B::Retry, B::Ignore}, mrAbort, mrCancel},
      {{B::Yes, B::Ok}, mrOk, mrOk},
      {{}, mrNone, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.Bits());
    EXPECT_EQ(StandardDialogDefault(c.set), c.enter);
    EXPECT_EQ(StandardDialogCancel(c.set), c.esc);
  }
}

TEST(StandardDialogTest, SetKeepsOnlyKnownBits) {
  const TMsgDlgButtons set = TMsgDlgButtons::FromBits(0xFFFFFFFF);
  // Only the low kCount bits survive; every higher bit of the all-ones input is dropped.
  EXPECT_EQ(set.Bits(), (1u << TMsgDlgButtons::kCount) - 1);
  EXPECT_TRUE(TMsgDlgButtons::FromBits(0).Empty());
  // 0b101 sets bits 0 and 2, which are Yes and Ok, so bit i stands for member i.
  EXPECT_EQ(TMsgDlgButtons::FromBits(0b101), (TMsgDlgButtons{B::Yes, B::Ok}));
}

}  // namespace
}  // namespace xel2
