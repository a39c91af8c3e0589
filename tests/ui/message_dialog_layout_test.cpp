/*
 * Checks the arithmetic that places the parts of the message dialog: pixel scaling by dpi, which
 * button areas show, where side buttons and the message stand, how far the message may grow, the
 * detail height, the centred button row and the size limits with side buttons. Each function takes
 * plain numbers, so the cases are worked examples. DesignWindow supplies the measurements of the
 * window as designed.
 */
#include "ui/message_dialog_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xel2 {
namespace {

// The identity at 120 dpi shows that sizes are given for 120 dpi and scaled by dpi / 120, with
// halves rounded up. For example, 8 at 96 is 6.4, so 6, and 3 at 100 is 2.5, so 3.
TEST(MessageDialogLayoutTest, ScaledPixelsRoundLikeMulDiv) {
  struct Case {
    int n;
    int dpi;
    int expected;
  };
  const Case cases[] = {
      {70, 120, 70}, {70, 96, 56},  {10, 96, 8}, {8, 96, 6},  // 6.4
      {5, 96, 4},                                             // 4.0
      {3, 100, 3},                                            // 2.5 rounds up
      {70, 144, 84}, {-10, 96, -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "@" + std::to_string(c.dpi));
    EXPECT_EQ(ScaledPixels(c.n, c.dpi), c.expected);
  }
}

// Side buttons exclude the row below; without them, the row appears only when there are buttons.
TEST(MessageDialogLayoutTest, ButtonAreasFollowTheSideButtonChoiceAndTheButtons) {
  struct Case {
    bool side;
    std::vector<DialogButton> buttons;
    MessageButtonAreas expected;
  };
  const Case cases[] = {
      {true, {{"OK", mrOk}}, {true, false}},
      {true, {}, {true, false}},
      {false, {{"Да", mrYes}, {"Нет", mrCancel}}, {false, true}},
      {false, {}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " " + std::to_string(c.buttons.size()));
    MessageDialogRequest request;
    request.SideButtons = c.side;
    request.Buttons = c.buttons;
    EXPECT_EQ(MessageDialogButtonAreas(request), c.expected);
  }
}

TEST(MessageDialogLayoutTest, SideButtonsStandOneBelowTheOtherInATopHighEnough) {
  // Side buttons start 6 down and stand 28 apart. The top stays 60 high for up to two of them and
  // is 88 for three.
  EXPECT_EQ(SideButtonTop(0), 6);
  EXPECT_EQ(SideButtonTop(1), 34);
  EXPECT_EQ(TopHeightForSideButtons(0), 60);
  EXPECT_EQ(TopHeightForSideButtons(2), 60);  // "OK" and ">>" as designed
  EXPECT_EQ(TopHeightForSideButtons(3), 88);
}

// Against the design's 56-high part and 371 by 48 memo, side buttons take 79 more of the width. A
// top 40 higher adds 40 to both heights, and 129 less client width takes 129 from the memo.
TEST(MessageDialogLayoutTest, MessageStandsBetweenTheIconAndTheSideButtons) {
  struct Case {
    int clientWidth;
    int topHeight;
    bool side;
    MessageArea expected;
  };
  const Case cases[] = {
      {429, 60, false, {56, 371, 48}},
      {429, 60, true, {56, 292, 48}},
      {300, 100, false, {96, 242, 88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.clientWidth) + " " + std::to_string(c.side));
    EXPECT_EQ(MessageAreaOf(c.clientWidth, c.topHeight, c.side), c.expected);
  }
}

// The design window on an 800 x 600 screen: client 429 x 188 in a frame 30 higher; the memo
// 371 wide (icon part 46, margins 12) and 48 high in a part 56 high; the row below 27 high.
MessageFitInput DesignWindow() {
  MessageFitInput in;
  in.ScreenWidth = 800;
  in.WorkAreaHeight = 600;
  in.FormHeight = 218;
  in.FormClientWidth = 429;
  in.FormClientHeight = 188;
  in.MemoWidth = 371;
  in.MemoClientWidth = 371;
  in.MemoClientHeight = 48;
  in.MemoTextMargins = 8;
  in.MessagePanelClientHeight = 56;
  in.ButtonRowHeight = 27;
  in.ScrollBarWidth = 16;
  return in;
}

TEST(MessageDialogLayoutTest, WrapWidthIsWhatHalfTheScreenAllowsTheMemo) {
  // The width is half the screen less what the form holds besides the memo, 429 - 371 = 58. So 400
  // - 58 = 342, and 1921 / 2 truncates to 960, giving 902.
  EXPECT_EQ(MessageWrapWidth(800, 371, 429), 342);
  EXPECT_EQ(MessageWrapWidth(1921, 371, 429), 902);
}

// The last value is how far the top grows: the wrapped height less the memo's 48, so 90 gives 42.
// That growth is capped at the allowed height less 48, which is 85 with the row and 112 without.
// Past the cap the text scrolls, and the first value gains the scroll bar's 16.
TEST(MessageDialogLayoutTest, MessageFit) {
  struct Case {
    const char* name;
    WindowSize oneLine;
    WindowSize wrapped;
    int buttonRow;
    MessageFit expected;
  };
  // Allowed text height with the row: 600 / 3 + 188 - 27 - 218 - 10 = 133; without: 160.
  const Case cases[] = {
      {"short: one centred line", {200, 15}, {200, 15}, 27, {266, true, 20, false, 0}},
      {"just below the wrap width", {341, 15}, {341, 15}, 27, {407, true, 20, false, 0}},
      {"at the wrap width it wraps", {342, 15}, {300, 30}, 27, {368, false, 0, false, 0}},
      {"a line higher than the memo wraps", {100, 60}, {100, 60}, 27, {168, false, 0, false, 12}},
      {"wrapped within the memo", {900, 15}, {340, 45}, 27, {408, false, 0, false, 0}},
      {"wrapped higher than the memo grows the top",
       {900, 15},
       {340, 90},
       27,
       {408, false, 0, false, 42}},
      {"as high as allowed does not scroll", {900, 15}, {340, 133}, 27, {408, false, 0, false, 85}},
      {"higher than allowed scrolls", {900, 15}, {340, 134}, 27, {424, false, 0, true, 85}},
      {"without the row more is allowed", {900, 15}, {340, 160}, 0, {408, false, 0, false, 112}},
      {"without the row, beyond it", {3000, 15}, {340, 900}, 0, {424, false, 0, true, 112}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageFitInput in = DesignWindow();
    in.OneLine = c.oneLine;
    in.Wrapped = c.wrapped;
    in.ButtonRowHeight = c.buttonRow;
    EXPECT_EQ(FitMessage(in), c.expected);
  }
}

// The height is the text plus 22, at most a third of the work area less 10. So 15 gives 37, 168
// reaches 600 / 3 - 10 = 190, 1080 caps at 350, and empty text still gives 22.
TEST(MessageDialogLayoutTest, DetailHeightIsItsTextUpToAThirdOfTheWorkArea) {
  struct Case {
    int textHeight;
    int workArea;
    int expected;
  };
  // The design part: 102 high, no border, the memo 90 inside its margins of 6.
  const Case cases[] = {
      {15, 600, 37},    {80, 600, 102}, {168, 600, 190}, {169, 600, 190},  // a third of 600 less 10
      {500, 1080, 350}, {0, 600, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.textHeight) + " in " + std::to_string(c.workArea));
    EXPECT_EQ(DetailPanelHeight({102, 102, 90, c.textHeight, c.workArea}), c.expected);
  }
}

// At 96 dpi the design's 70-wide minimum scales to 56, the gap of 10 to 8 and the inset of 4 to 3.
// A button fills the row less the inset above and below, and is its text plus 8 when that is
// wider. Two buttons take 56 + 8 + 68 = 132 of 300, so the first starts at (300 - 132) / 2 = 84.
TEST(MessageDialogLayoutTest, ButtonRowIsCentredWithMinimumWidthsAndGaps) {
  struct Case {
    const char* name;
    ButtonRowInput in;
    std::vector<ButtonPlace> expected;
  };
  const Case cases[] = {
      {"one narrow caption at 96 dpi: 56 wide, 21 high", {300, 27, {20}, 96}, {{122, 3, 56, 21}}},
      {"a wide caption: text and 8", {300, 27, {60}, 96}, {{116, 3, 68, 21}}},
      {"two with a gap of 8", {300, 27, {20, 60}, 96}, {{84, 3, 56, 21}, {148, 3, 68, 21}}},
      {"at 120 dpi the design sizes",
       {300, 27, {20, 20}, 120},
       {{75, 4, 70, 19}, {155, 4, 70, 19}}},
      {"odd space rounds down", {301, 28, {20}, 96}, {{122, 3, 56, 22}}},
      {"wider than the row starts left of it",
       {100, 27, {100, 100}, 96},
       {{-62, 3, 108, 21}, {54, 3, 108, 21}}},
      {"no buttons", {300, 27, {}, 96}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LayOutButtonRow(c.in), c.expected);
  }
}

// Sums the button row, top and detail heights, with 0 for a part not shown.
TEST(MessageDialogLayoutTest, ClientHeightAddsThePartsShown) {
  EXPECT_EQ(MessageDialogClientHeight(27, 60, 0), 87);
  EXPECT_EQ(MessageDialogClientHeight(0, 60, 0), 60);
  EXPECT_EQ(MessageDialogClientHeight(27, 72, 102), 201);
}

// Without the detail, the height is fixed at the given one. With the detail, the minimum is the
// top plus half the detail, at most 100: 60 + 51 = 111 and 72 + 100 = 172. No case caps the width.
TEST(MessageDialogLayoutTest, SideButtonDialogGrowsWiderAndOnlyWithDetailsHigher) {
  struct Case {
    const char* name;
    SizeLimitInput in;
    SizeLimits expected;
  };
  const Case cases[] = {
      {"detail hidden: height fixed", {300, 60, false, 60, 102}, {300, 60, std::nullopt, 60}},
      {"detail shown: half of it",
       {300, 162, true, 60, 102},
       {300, 111, std::nullopt, std::nullopt}},
      {"detail shown: at most 100 of it",
       {300, 400, true, 72, 340},
       {300, 172, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SideButtonSizeLimits(c.in), c.expected);
  }
}

}  // namespace
}  // namespace xel2
