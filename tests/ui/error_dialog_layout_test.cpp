/*
 * Checks the error dialog's layout arithmetic with plain numbers: the tabs its expanded view
 * offers, their captions, its first size, centring, list row heights, shrinking the list on show,
 * and the heights of its two views. ErrorDialogHeights alone keeps state. It is built from the
 * screen height, and each SwitchTo stores the height being left and returns the one being entered.
 */
#include "ui/error_dialog_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xel2 {
namespace {

using Tab = ErrorDialogTab;
using View = ErrorDialogView;

// Error is always offered, Details only for non-empty details and Response only for a non-empty
// response. Details is selected first whenever it is there, otherwise Error.
TEST(ErrorDialogLayoutTest, ExpandedViewOffersTheTabsThatHaveSomethingToShow) {
  struct Case {
    std::string details;
    std::string response;
    ErrorDialogTabs expected;
  };
  const Case cases[] = {
      {"", "", {{Tab::Error}, Tab::Error}},
      {"stack", "", {{Tab::Error, Tab::Details}, Tab::Details}},
      {"", "<ERROR/>", {{Tab::Error, Tab::Response}, Tab::Error}},
      {"stack", "<ERROR/>", {{Tab::Error, Tab::Details, Tab::Response}, Tab::Details}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details + "|" + c.response);
    ErrorDialogRequest request;
    request.Details = c.details;
    request.Response = c.response;
    EXPECT_EQ(ExpandedErrorDialogTabs(request), c.expected);
  }
}

TEST(ErrorDialogLayoutTest, TabCaptions) {
  EXPECT_STREQ(ErrorDialogTabCaption(Tab::Error), "Ошибка");
  EXPECT_STREQ(ErrorDialogTabCaption(Tab::Details), "Подробно");
  EXPECT_STREQ(ErrorDialogTabCaption(Tab::Response), "Ответ сервера");
}

// The size is a third of each side, truncated, but at least 400 by 240: 1201 x 722 gives exactly
// 400 x 240, and 1203 x 724 gives 401 x 241.
TEST(ErrorDialogLayoutTest, InitialSizeIsAThirdOfTheScreenButNotBelowTheMinimum) {
  struct Case {
    WindowSize screen;
    WindowSize expected;
  };
  const Case cases[] = {
      {{1920, 1080}, {640, 360}}, {{800, 600}, {400, 240}},  {{1000, 700}, {400, 240}},
      {{1201, 722}, {400, 240}},  {{1203, 724}, {401, 241}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen.Width) + "x" + std::to_string(c.screen.Height));
    EXPECT_EQ(InitialErrorDialogSize(c.screen), c.expected);
  }
}

// The free space is halved with integer division: 361 / 2 is 180, -1 / 2 is 0 and -3 / 2 is -1.
TEST(ErrorDialogLayoutTest, CentringTruncatesTowardZero) {
  EXPECT_EQ(CentredTop(600, 240), 180);
  EXPECT_EQ(CentredTop(601, 240), 180);
  EXPECT_EQ(CentredTop(600, 601), 0);
  EXPECT_EQ(CentredTop(600, 603), -1);
}

// The row is the text height plus 6, at least 24: 18 gives 24, 19 gives 25 and 45 gives 51.
TEST(ErrorDialogLayoutTest, RowIsThePictureHighOrItsTextWithPadding) {
  EXPECT_EQ(ErrorRowHeight(0), 24);
  EXPECT_EQ(ErrorRowHeight(18), 24);
  EXPECT_EQ(ErrorRowHeight(19), 25);
  EXPECT_EQ(ErrorRowHeight(45), 51);
}

// The list wants the larger of its rows' sum plus 6 and three lines. Only an excess is taken off
// the window, and not below 240. In "rows win", 24 + 51 + 24 + 6 = 105 beats 45, giving 400 - (200
// - 105) = 305. With no rows, 6 loses to 45.
TEST(ErrorDialogLayoutTest, OnShowTheListIsShrunkToItsRowsButNeverGrown) {
  struct Case {
    const char* name;
    ErrorListFit fit;
    int expected;
  };
  const Case cases[] = {
      // Rows 24 + 6 = 30, three "W" 45: the list wants 45 of its 200.
      {"one row, W lines win", {{24}, 15, 200, 400}, 400 - (200 - 45)},
      {"rows win", {{24, 51, 24}, 15, 200, 400}, 400 - (200 - 105)},
      {"exactly as wanted", {{24, 24}, 10, 54, 300}, 300},
      {"list already lower: not enlarged", {{24, 24, 24, 24, 24}, 15, 100, 300}, 300},
      {"the minimum height holds", {{24}, 15, 200, 300}, 240},
      {"no rows", {{}, 15, 100, 300}, 300 - (100 - 45)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FittedErrorDialogHeight(c.fit), c.expected);
  }
}

TEST(ErrorDialogLayoutTest, ViewsStartWithTheCollapsedHeightKeptAndAThirdOfTheScreen) {
  ErrorDialogHeights heights(600);
  EXPECT_EQ(heights.Remembered(View::Collapsed), 0);
  EXPECT_EQ(heights.Remembered(View::Expanded), 200);
  ErrorDialogHeights tall(1080);
  // The first expansion of a 250 high window goes to a third of the screen.
  EXPECT_EQ(tall.SwitchTo(View::Expanded, 250), 360);
  EXPECT_EQ(tall.Remembered(View::Collapsed), 250);
  // Collapsing gives the height it had before.
  EXPECT_EQ(tall.SwitchTo(View::Collapsed, 360), 250);
  EXPECT_EQ(tall.Remembered(View::Expanded), 360);
}

// A stored height is kept as given and raised to the 240 minimum only when it is returned, as the
// 100 that comes back as 240 shows.
TEST(ErrorDialogLayoutTest, EachViewGetsBackTheHeightItWasLeftWith) {
  struct Step {
    View to;
    int current;  // the window's height when the user switches
    int expected;
  };
  // The window appears collapsed at 300; the user resizes each view between the switches.
  const Step steps[] = {
      {View::Expanded, 300, 400},   // a third of 1200
      {View::Collapsed, 520, 300},  // expanded resized to 520
      {View::Expanded, 280, 520},   // collapsed resized to 280
      {View::Collapsed, 520, 280},
      {View::Expanded, 100, 520},   // a height below the minimum is remembered as given...
      {View::Collapsed, 520, 240},  // ...and applied as the minimum
  };
  ErrorDialogHeights heights(1200);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(heights.SwitchTo(steps[i].to, steps[i].current), steps[i].expected);
  }
}

// A third of 600 is 200, below the minimum, so the first expansion gives 240.
TEST(ErrorDialogLayoutTest, AScreenTooLowForAThirdGivesTheMinimum) {
  ErrorDialogHeights heights(600);
  EXPECT_EQ(heights.SwitchTo(View::Expanded, 240), 240);
}

}  // namespace
}  // namespace xel2
