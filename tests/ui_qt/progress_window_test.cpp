// The progress form of the waits and the engines: its controls and size, its window kind, and
// that a stream of changes ends with the latest one shown.
#include "ui_qt/progress_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <memory>
#include <optional>
#include <string>

#include "ui_qt/qt_pump.h"
#include "ui_qt/qt_ui.h"

namespace xel2 {
namespace {

using testing::PumpUntil;

// Each test gets its own QtUi and progress view; window_ is the view seen as a QDialog, while
// status_ and bar_ are looked up by object name and can be null, which only the first test checks.
class ProgressWindowTest : public ::testing::Test {
 protected:
  // Members start in declaration order (ui_, view_, window_, status_, bar_), and each later one
  // reads an earlier one, so the fields must keep that order; the dynamic_cast to a reference
  // throws std::bad_cast if the view is not a QDialog.
  ProgressWindowTest()
      : view_(ui_.CreateProgressView("Обновление файлов программы", "Ожидание завершения клиента")),
        window_(dynamic_cast<QDialog&>(*view_)),
        status_(window_.findChild<QLabel*>("StatusLabel")),
        bar_(window_.findChild<QProgressBar*>("ProgressBar")) {}

  QtUi ui_;
  std::shared_ptr<IProgressView> view_;
  QDialog& window_;
  QLabel* status_;
  QProgressBar* bar_;
};

TEST_F(ProgressWindowTest, ShowsThePictureTheStatusAndTheBarInItsDesignedPlaces) {
  view_->Show();
  EXPECT_EQ(window_.windowTitle(), QString::fromUtf8("Обновление файлов программы"));
  EXPECT_EQ(window_.size(), QSize(490, 58));
  const auto* image = window_.findChild<QLabel*>("Image1");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(status_, nullptr);
  ASSERT_NE(bar_, nullptr);
  EXPECT_FALSE(image->pixmap().isNull());
  EXPECT_EQ(image->size(), QSize(40, 40));
  EXPECT_EQ(status_->text(), QString::fromUtf8("Ожидание завершения клиента"));
  EXPECT_EQ(status_->width(), 424);
  EXPECT_TRUE(status_->alignment() & Qt::AlignVCenter);
  EXPECT_EQ(bar_->size(), QSize(425, 16));
  EXPECT_EQ(bar_->minimum(), 0);
  // The bar counts in parts rather than positions: each position of SetMax is kProgressStepParts
  // units of the bar, so the default maximum is kProgressMax of them.
  EXPECT_EQ(bar_->maximum(), kProgressMax * kProgressStepParts);
  EXPECT_EQ(bar_->value(), 0);
  // Nothing overlaps: the picture left of the text, the text above the bar.
  EXPECT_LE(image->geometry().right(), status_->geometry().left());
  EXPECT_LE(status_->geometry().bottom(), bar_->geometry().top());
  EXPECT_TRUE(window_.rect().contains(bar_->geometry()));
}

TEST_F(ProgressWindowTest, StaysOnTopWithoutCaptionButtons) {
  const Qt::WindowFlags flags = window_.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
}

TEST_F(ProgressWindowTest, TheUserCannotCloseItItsOwnerCan) {
  view_->Show();
  // This close() is refused, as a close by the user would be; only the owner's Close hides the
  // window, and the second Close shows that closing twice is harmless.
  window_.close();
  EXPECT_TRUE(window_.isVisible());
  view_->Close();
  EXPECT_FALSE(window_.isVisible());
  view_->Close();
  EXPECT_FALSE(window_.isVisible());
}

// The engines change the status per file far faster than a window can be drawn: whatever the
// window skips, it ends with the latest values.
TEST_F(ProgressWindowTest, AStreamOfChangesEndsWithTheLatestShown) {
  view_->Show();
  view_->SetMax(5000);
  for (int i = 1; i <= 5000; ++i) {
    view_->SetPosition(i);
    view_->SetStatus("file " + std::to_string(i));
  }
  // The 5000 changes run without pumping, so only the final text is awaited; the bar must then
  // stand at 5000 steps of kProgressStepParts, i.e. full.
  EXPECT_TRUE(PumpUntil([&] { return status_->text() == "file 5000"; }))
      << status_->text().toStdString();
  EXPECT_EQ(bar_->maximum(), 5000 * kProgressStepParts);
  EXPECT_EQ(bar_->value(), 5000 * kProgressStepParts);
}

TEST_F(ProgressWindowTest, PositionsOutsideTheBarShowAsItsEnds) {
  struct Case {
    int Max;
    int Position;
    int ShownMax;
    int ShownValue;
  };
  // A bar of maximum 0 is empty, not a running busy bar.
  const Case cases[] = {
      {100, 150, 100, 100}, {100, -3, 100, 0}, {0, 5, 1, 0}, {-4, 2, 1, 0}, {10, 7, 10, 7}};
  view_->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Max) + " " + std::to_string(c.Position));
    view_->SetMax(c.Max);
    view_->SetPosition(c.Position);
    EXPECT_TRUE(PumpUntil([&] {
      return bar_->maximum() == c.ShownMax * kProgressStepParts &&
             bar_->value() == c.ShownValue * kProgressStepParts;
    })) << bar_->maximum()
        << " " << bar_->value();
  }
}

// A large file is one step of the bar; its part moves the bar within that step.
TEST_F(ProgressWindowTest, APartOfAStepMovesTheBarWithinItAndTheNextPositionStartsAfresh) {
  struct Case {
    const char* what;
    int Position;
    std::optional<int> Part;
    int ShownValue;
  };
  // These values hold with kProgressStepParts at 1000: position 1 starts at 1000, and part 500
  // adds half a step to give 1500. A part of 1700 stops at 2000 and -1 stays at 1000; position 4
  // equals the maximum, so its part 900 stays at 4000.
  const Case cases[] = {
      {"half the second step", 1, 500, 1500},
      {"a part beyond the step is its end", 1, 1700, 2000},
      {"a part below the step is its start", 1, -1, 1000},
      {"a new position starts at its step", 3, std::nullopt, 3000},
      {"the last step has no step after it", 4, 900, 4000},
  };
  view_->Show();
  view_->SetMax(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_->SetPosition(c.Position);
    if (c.Part) view_->SetStepPart(*c.Part);
    EXPECT_TRUE(PumpUntil([&] {
      return bar_->maximum() == 4 * kProgressStepParts && bar_->value() == c.ShownValue;
    })) << bar_->value();
  }
}

TEST_F(ProgressWindowTest, ALongStatusIsCutAtItsEndWithinTheLabel) {
  view_->Show();
  const std::string path = "Копирование " + std::string(300, 'x') + "\\конец.dll";
  view_->SetStatus(path);
  // QChar(0x2026) is the ellipsis: the text is elided at its right end to fit the label's width,
  // and the tooltip keeps the whole path.
  EXPECT_TRUE(PumpUntil([&] { return status_->text().endsWith(QChar(0x2026)); }))
      << status_->text().toStdString();
  EXPECT_TRUE(status_->text().startsWith(QString::fromUtf8("Копирование")));
  EXPECT_LE(status_->fontMetrics().horizontalAdvance(status_->text()), status_->width());
  EXPECT_EQ(status_->toolTip(), QString::fromStdString(path));
}

}  // namespace
}  // namespace xel2
