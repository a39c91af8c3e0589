/*
 * Shows the status window through CreateStatusWindow, whose options choose the Cancel and Hide
 * buttons, and finds it among the top-level widgets by object name. The tests check its texts and
 * sizes, the determinate and running modes of its progress bar, and the results of ShowModal,
 * driven by acts set up with WhenModal before the dialog's own loop starts. FittedText is checked
 * on its own, line by line. SetModal and UnsetModal block and free the other windows through the
 * application's single InputBlocker without a loop of their own, and nested modal windows free the
 * others only when the outermost one is unset.
 */
#include "ui_qt/status_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "ui_qt/fitted_label.h"
#include "ui_qt/input_blocker.h"
#include "ui_qt/qt_pump.h"

namespace xel2 {
namespace {

using testing::Child;

// The status window shown; each test shows one at a time when it looks for it.
QWidget* ShownStatusWindow() {
  // Every top-level widget is scanned. A second visible match is a non-fatal failure, and the last
  // match is returned. When no status window is visible, the result is null.
  QWidget* found = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == "TStatusForm" && window->isVisible()) {
      EXPECT_EQ(found, nullptr) << "more than one status window is shown";
      found = window;
    }
  }
  return found;
}

// Shows the window of view and answers it.
QWidget* WindowOf(const std::shared_ptr<IStatusView>& view) {
  // Each test closes or drops its window before showing the next, so the window found is the one
  // this view shows.
  view->Show();
  return ShownStatusWindow();
}

// Another window of the program, with a button that counts its clicks.
struct OtherWindow {
  OtherWindow() {
    // The button's parent is the window, which deletes it. The lambda captures this, and the
    // QWidget member makes the struct impossible to copy or move, so the pointer stays valid.
    button = new QPushButton("Другое окно", &window);
    button->resize(200, 40);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    window.resize(200, 40);
    window.show();
  }
  // Clicks the button as a user would and tells whether it took the click.
  bool Click() {
    // A refused click leaves the count unchanged, which is how a blocked window shows.
    const int before = clicks;
    QTest::mouseClick(button, Qt::LeftButton);
    return clicks > before;
  }

  QWidget window;
  QPushButton* button = nullptr;
  int clicks = 0;
};

TEST(StatusWindowTest, ShowsTheDesignTextsAndSizes) {
  // The options are {CancelButton, HideButton}, as the trace in the next test names them.
  const std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  QWidget* window = WindowOf(view);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Статус");
  EXPECT_EQ(window->size(), QSize(471, 141));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->font().pixelSize(), 11);
  EXPECT_EQ(Child<QLabel>(*window, "labCaption")->text(), "Выполнение...");
  EXPECT_EQ(Child<QLabel>(*window, "labCaption")->height(), 19);
  EXPECT_EQ(Child<QLabel>(*window, "labInfo")->text(), "");
  EXPECT_EQ(Child<QProgressBar>(*window, "ProgressBar")->height(), 16);
  EXPECT_EQ(Child<QWidget>(*window, "panButtons")->height(), 30);
  auto* hide = Child<QPushButton>(*window, "btnBackground");
  auto* cancel = Child<QPushButton>(*window, "btnCancel");
  EXPECT_EQ(hide->text(), "Скрыть");
  EXPECT_EQ(cancel->text(), "Отмена");
  EXPECT_EQ(hide->size(), QSize(80, 20));
  EXPECT_EQ(cancel->size(), QSize(80, 20));
  // Cancel lies wholly to the right of Hide.
  EXPECT_GT(cancel->x(), hide->geometry().right());
  view->SetCaption("Загрузка");
  view->SetInfo("Файл 1 из 3");
  EXPECT_EQ(Child<QLabel>(*window, "labCaption")->text(), "Загрузка");
  EXPECT_EQ(Child<QLabel>(*window, "labInfo")->text(), "Файл 1 из 3");
  view->Close();
  EXPECT_FALSE(window->isVisible());
}

TEST(StatusWindowTest, OptionsDecideTheButtonsShown) {
  struct Case {
    StatusViewOptions options;
  };
  // All four combinations of the two buttons.
  const Case cases[] = {{{false, false}}, {{true, false}}, {{false, true}}, {{true, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.options.CancelButton) + std::to_string(c.options.HideButton));
    const std::shared_ptr<IStatusView> view = CreateStatusWindow(c.options);
    QWidget* window = WindowOf(view);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Child<QPushButton>(*window, "btnCancel")->isVisible(), c.options.CancelButton);
    EXPECT_EQ(Child<QPushButton>(*window, "btnBackground")->isVisible(), c.options.HideButton);
    view->Close();
  }
}

TEST(StatusWindowTest, BarIsDeterminateOrRunning) {
  const std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  QWidget* window = WindowOf(view);
  ASSERT_NE(window, nullptr);
  auto* bar = Child<QProgressBar>(*window, "ProgressBar");
  view->SetProgressMode(true);
  view->SetMax(12);
  view->SetPosition(3);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 12);
  EXPECT_EQ(bar->value(), 3);
  // A position set in running mode is kept: after 5 and a return to determinate mode, the bar
  // shows 5 of 12. Then 40 ends at the maximum, 12.
  view->SetProgressMode(false);
  // A range of nothing is Qt's running bar.
  EXPECT_EQ(bar->maximum(), 0);
  view->SetPosition(5);
  EXPECT_EQ(bar->maximum(), 0);
  view->SetProgressMode(true);
  EXPECT_EQ(bar->maximum(), 12);
  EXPECT_EQ(bar->value(), 5);
  view->SetPosition(40);
  EXPECT_EQ(bar->value(), 12);
  view->Close();
}

TEST(StatusWindowTest, ShowModalAnswersTheButtonOrClose) {
  using Act = std::function<void(QDialog&)>;
  struct Case {
    const char* name;
    StatusViewOptions options;
    Act act;
    ModalResult expected;
  };
  // Each act captures only the name pointer, which points to a string literal and so outlives the
  // loop.
  auto click = [](const char* name) -> Act {
    return [name](QDialog& d) { QTest::mouseClick(Child<QPushButton>(d, name), Qt::LeftButton); };
  };
  // The view is declared before the cases so that "Close meanwhile" reaches whichever view the
  // loop has just made. It is reset after each case, so only one status window is ever shown.
  std::shared_ptr<IStatusView> view;
  const Case cases[] = {
      {"Скрыть", {true, true}, click("btnBackground"), mrOk},
      {"Отмена", {true, true}, click("btnCancel"), mrCancel},
      {"Esc", {true, true}, [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, mrCancel},
      {"Esc without Отмена does nothing",
       {false, true},
       [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
       testing::kLeftOpen},
      {"Close meanwhile", {true, true}, [&view](QDialog&) { view->Close(); }, mrClose},
      {"close box", {false, false}, [](QDialog& d) { d.close(); }, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view = CreateStatusWindow(c.options);
    // The act is registered before ShowModal, which blocks in its own loop until the dialog ends.
    testing::WhenModal(c.act);
    EXPECT_EQ(view->ShowModal(), c.expected);
    view.reset();
  }
}

TEST(StatusWindowTest, AfterShowModalTheWindowCanBeShownAgain) {
  const std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  testing::WhenModal([](QDialog& d) {
    QTest::mouseClick(Child<QPushButton>(d, "btnBackground"), Qt::LeftButton);
  });
  // Hide ends the modal loop with mrOk, but the window can still be shown and hidden again
  // afterwards.
  EXPECT_EQ(view->ShowModal(), mrOk);
  QWidget* window = WindowOf(view);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  view->Hide();
  EXPECT_FALSE(window->isVisible());
}

TEST(StatusWindowTest, LongInfoIsCutWithAnEllipsis) {
  const std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  QWidget* window = WindowOf(view);
  ASSERT_NE(window, nullptr);
  // The label must be a FittedLabel: text() keeps the whole string, while ShownText is what fits,
  // ending in U+2026 when cut.
  auto* info = dynamic_cast<FittedLabel*>(Child<QLabel>(*window, "labInfo"));
  ASSERT_NE(info, nullptr);
  view->SetInfo("Файл ServIntf.dll");
  EXPECT_EQ(info->ShownText(), "Файл ServIntf.dll");
  std::string longText;
  // Twenty repetitions, far more than the label can hold.
  for (int i = 0; i < 20; ++i) longText += "Очень длинное описание шага задания. ";
  view->SetInfo(longText);
  EXPECT_EQ(info->text().toStdString(), longText);
  EXPECT_TRUE(info->ShownText().endsWith(QChar(0x2026)));
  view->Close();
}

TEST(StatusWindowTest, FittedTextKeepsTheLinesThatFit) {
  QFont font;
  font.setPixelSize(11);
  // Box sizes are given in whole line spacings of an 11-pixel font, so each case states how many
  // lines fit. A box lower than one line still shows one line.
  const int line = QFontMetrics(font).lineSpacing();
  const QString words = "раз два три четыре пять шесть семь восемь девять десять";
  struct Case {
    const char* name;
    QString text;
    QSize box;
    int lines;
    bool ellipsis;
  };
  const Case cases[] = {
      {"fits on one line", "раз два", {400, line}, 1, false},
      {"wraps onto two lines that fit", words, {200, 2 * line}, 2, false},
      {"cut on the one line there is", words, {120, line}, 1, true},
      {"cut on the last of two lines", words, {100, 2 * line}, 2, true},
      {"a box lower than a line still shows one", words, {120, line / 2}, 1, true},
      {"line breaks of the text are kept", "раз\nдва", {400, 2 * line}, 2, false},
      {"empty", "", {400, line}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString shown = FittedText(c.text, font, c.box);
    // Splitting an empty string gives one empty item, so empty text counts as zero lines here.
    const QStringList lines = shown.isEmpty() ? QStringList() : shown.split('\n');
    EXPECT_EQ(lines.size(), c.lines) << shown.toStdString();
    EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.ellipsis) << shown.toStdString();
    for (const QString& l : lines)
      EXPECT_LE(QFontMetrics(font).horizontalAdvance(l), c.box.width());
  }
}

TEST(StatusWindowTest, SetModalBlocksTheOtherWindowsWithoutALoop) {
  OtherWindow other;
  const std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  // InputBlocker::Of gives the application-wide blocker that every status window uses. A refused
  // click emits InputRefused with the window that is blocking as its argument.
  InputBlocker& blocker = InputBlocker::Of(*qApp);
  QSignalSpy refused(&blocker, &InputBlocker::InputRefused);
  view->SetModal();  // returns at once: no loop of its own
  QWidget* status = ShownStatusWindow();
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(other.Click());
  ASSERT_EQ(refused.count(), 1);
  EXPECT_EQ(refused.takeFirst().at(0).value<QWidget*>(), status);
  // Keys are refused as well.
  other.button->setFocus();
  QTest::keyClick(other.button, Qt::Key_Space);
  EXPECT_EQ(other.clicks, 0);
  // The status window itself still answers, but only the job ends it.
  EXPECT_FALSE(blocker.IsBlocked(status));
  // The close box is ignored while the window is modal: only UnsetModal ends it.
  status->close();
  EXPECT_TRUE(status->isVisible());
  // Nor does Close: the window must not vanish while the others are still blocked.
  view->Close();
  EXPECT_TRUE(status->isVisible());
  EXPECT_FALSE(other.Click());
  EXPECT_EQ(refused.count(), 1);
  refused.clear();
  // UnsetModal hides the window that Close left open and frees the other window, with no further
  // refusal.
  view->UnsetModal();
  EXPECT_FALSE(status->isVisible());
  EXPECT_TRUE(other.Click());
  EXPECT_EQ(refused.count(), 0);
}

TEST(StatusWindowTest, WindowsOpenedWhileModalAreNotBlocked) {
  const std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  // Only windows that exist at SetModal are blocked; a window made afterwards takes clicks.
  view->SetModal();
  OtherWindow later;
  EXPECT_TRUE(later.Click());
  view->UnsetModal();
}

TEST(StatusWindowTest, NestedModalWindowsFreeTheOthersOnlyAtTheLast) {
  OtherWindow other;
  const std::shared_ptr<IStatusView> outer = CreateStatusWindow({true, true});
  const std::shared_ptr<IStatusView> inner = CreateStatusWindow({true, true});
  // The inner SetModal also blocks the outer status window. UnsetModal on the inner one frees the
  // outer one, but the other window stays blocked until the outer one is unset too.
  outer->SetModal();
  QWidget* outerWindow = ShownStatusWindow();
  inner->SetModal();
  InputBlocker& blocker = InputBlocker::Of(*qApp);
  // The inner one blocks the outer one, which was visible.
  ASSERT_NE(outerWindow, nullptr);
  QSignalSpy refused(&blocker, &InputBlocker::InputRefused);
  QTest::mouseClick(Child<QPushButton>(*outerWindow, "btnCancel"), Qt::LeftButton);
  EXPECT_EQ(refused.count(), 1);
  EXPECT_TRUE(blocker.IsBlocked(outerWindow));
  EXPECT_FALSE(other.Click());
  inner->UnsetModal();
  EXPECT_FALSE(blocker.IsBlocked(outerWindow));
  EXPECT_FALSE(other.Click());
  outer->UnsetModal();
  EXPECT_TRUE(other.Click());
}

TEST(StatusWindowTest, UnsetModalWithoutSetModalDoesNothing) {
  OtherWindow other;
  const std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  QWidget* window = WindowOf(view);
  ASSERT_NE(window, nullptr);
  // Without a SetModal, UnsetModal leaves a shown window alone. The second UnsetModal after Show
  // must not hide it either.
  view->UnsetModal();
  EXPECT_TRUE(window->isVisible());
  view->SetModal();
  view->UnsetModal();
  EXPECT_FALSE(window->isVisible());
  view->Show();
  view->UnsetModal();  // a second one
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(other.Click());
  view->Close();
}

TEST(StatusWindowTest, DestroyingAModalWindowFreesTheOthers) {
  OtherWindow other;
  std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  view->SetModal();
  EXPECT_FALSE(other.Click());
  // Destroying the view while it is modal frees the other windows without any UnsetModal.
  view.reset();
  EXPECT_TRUE(other.Click());
}

TEST(StatusWindowTest, ABlockedWindowDestroyedMeanwhileIsForgotten) {
  auto other = std::make_unique<OtherWindow>();
  // Only the address is kept, and it is compared after the window is gone, never dereferenced.
  const QWidget* address = &other->window;
  const std::shared_ptr<IStatusView> view = CreateStatusWindow({true, true});
  view->SetModal();
  InputBlocker& blocker = InputBlocker::Of(*qApp);
  EXPECT_TRUE(blocker.IsBlocked(address));
  other.reset();
  EXPECT_FALSE(blocker.IsBlocked(address));
  view->UnsetModal();
}

}  // namespace
}  // namespace xel2
