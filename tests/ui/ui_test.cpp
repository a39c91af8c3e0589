/*
 * Tests the process-wide UI slot and the helpers built on it. Ui() throws when nothing is set, and
 * SetUi returns the one it replaced so scopes nest. ShowMessageBox captions each box with the
 * application title. HourglassCursor guards nest, survive exceptions and restore the cursor on the
 * UI they started on.
 */
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_ui.h"
#include "ui/application_title.h"
#include "ui/hourglass_cursor.h"
#include "ui/show_message_box.h"

namespace xel2 {
namespace {

using testing::ScopedFakeUi;
using testing::ShownKind;

TEST(UiTest, WithoutAnImplementationUiRaises) {
  // SetUi returns the UI it replaced, so the test can put it back for the tests that follow.
  const std::shared_ptr<IUi> previous = SetUi(nullptr);
  EXPECT_THROW(Ui(), std::logic_error);
  SetUi(previous);
}

TEST(UiTest, SetUiAnswersThePreviousAndScopesNest) {
  ScopedFakeUi outer;
  {
    ScopedFakeUi inner;
    EXPECT_EQ(Ui(), inner.Get());
  }
  EXPECT_EQ(Ui(), outer.Get());
}

TEST(UiTest, ShowMessageBoxIsCaptionedWithTheTitle) {
  ScopedFakeUi ui;
  SetApplicationTitle("Обновление клиентской части");
  ui->Answer(IDYES);
  EXPECT_EQ(ShowMessageBox("Продолжить?", MB_YESNO | MB_ICONQUESTION), IDYES);
  // The one queued IDYES went to the first box, so this box gets IDOK with nothing queued.
  EXPECT_EQ(ShowMessageBox("Процесс обновления завершен", 64), IDOK);
  // Clears the title so it does not carry into other tests.
  SetApplicationTitle("");

  const auto shown = ui->ShownItems(ShownKind::MessageBox);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Caption, "Обновление клиентской части");
  EXPECT_EQ(shown[0].Text, "Продолжить?");
  EXPECT_EQ(shown[0].Flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(shown[1].Flags, 64u);
  EXPECT_EQ(shown[1].Answer, IDOK);
}

TEST(UiTest, HourglassNestsAndIsRestoredWhenAScopeThrows) {
  ScopedFakeUi ui;
  {
    HourglassCursor outer;
    EXPECT_TRUE(ui->BusyCursor());
    try {
      HourglassCursor inner;
      throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    // The inner guard is gone but the outer one still holds the cursor.
    EXPECT_TRUE(ui->BusyCursor());
  }
  EXPECT_FALSE(ui->BusyCursor());
}

TEST(UiTest, HourglassRestoresTheImplementationItStartedOn) {
  ScopedFakeUi first;
  auto guard = std::make_unique<HourglassCursor>();
  {
    ScopedFakeUi second;
    guard.reset();
    // Releasing the guard while second is installed touches only first, the UI it started on.
    EXPECT_FALSE(second->BusyCursor());
  }
  EXPECT_FALSE(first->BusyCursor());
}

}  // namespace
}  // namespace xel2
