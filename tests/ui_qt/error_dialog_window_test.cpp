/*
 * Drives the Qt error dialog through RunErrorDialog the way a user would, then checks what it
 * shows and what it answers. Each test registers a callback with WhenModal before calling
 * RunErrorDialog. The callback runs while the dialog's modal loop is open, finds parts by object
 * name through Child or findChild, and acts on them; where the answer matters, the ModalResult
 * returned is compared afterwards. IgnorableRequest and PlainRequest build the two requests most
 * tests start from. The small helpers read the tab widget, press the details toggle and list the
 * tabs a user can see.
 */
#include "ui_qt/error_dialog_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "ui/error_dialog_layout.h"
#include "ui_qt/qt_pump.h"
#include "ui_qt/qt_text.h"

namespace xel2 {
namespace {

using testing::Child;
using testing::kLeftOpen;
using testing::WhenModal;

// As the logic fills it for an error the server allows to ignore, with its ignore parameters.
ErrorDialogRequest IgnorableRequest() {
  ErrorDialogRequest request;
  request.Caption = "ClientUpdater";
  request.Title = "Ошибки при выполнении операции. Игнорировать?";
  request.Icon = DialogIcon::Question;
  // The bool marks an entry as ignorable. Having one entry of each kind is what lets the picture
  // test compare the two kinds of row.
  request.Entries = {{"Документ изменён другим пользователем", true},
                     {"Остаток на складе отрицательный", false}};
  request.Details = "XEL-1042 at TDocument.Post";
  request.Buttons = {{"Да", mrYes}, {"Да для всех", mrYesToAll}, {"Нет", mrCancel}};
  // DefaultResult is the answer to Enter where the focus starts, and CancelResult is the answer to
  // Esc and the close box, as the key cases further down check.
  request.DefaultResult = mrYes;
  request.CancelResult = mrCancel;
  // This is the exact text Ctrl+C must put on the clipboard: caption, messages and details,
  // separated by double carriage returns. It is compared verbatim, so every separator counts.
  request.CopyText =
      "ClientUpdater\r\rДокумент изменён другим пользователем\r\r"
      "Остаток на складе отрицательный\r\rXEL-1042 at TDocument.Post";
  return request;
}

// A plain error window: one "OK" that gives the cancel answer.
ErrorDialogRequest PlainRequest() {
  ErrorDialogRequest request;
  request.Caption = "ClientUpdater";
  request.Title = "Ошибки при выполнении операции.";
  request.Icon = DialogIcon::Error;
  request.Entries = {{"Сервер приложения недоступен", false}};
  // The only button answers mrCancel, as do Enter and Esc, so OK, Enter and Esc all give the same
  // answer on this window.
  request.Buttons = {{"OK", mrCancel}};
  request.DefaultResult = mrCancel;
  request.CancelResult = mrCancel;
  // There are no Details here, so the copy text ends with the separator after the message. Tests
  // that need details or a response set them on a copy of this request.
  request.CopyText = "ClientUpdater\r\rСервер приложения недоступен\r\r";
  return request;
}

// Shorthand for ToQString, used to compare the request's std::string texts with what the widgets
// show.
QString Q(const std::string& text) {
  return ToQString(text);
}

// Finds the tab widget by its object name. Every test here expects it to exist.
QTabWidget& Pages(QDialog& dialog) {
  return *dialog.findChild<QTabWidget*>("pgsData");
}

// Toggles between the collapsed and expanded views. The tests expect the button caption "<<" when
// collapsed and ">>" when expanded.
void ClickDetails(QDialog& dialog) {
  Child<QPushButton>(dialog, "btnDetails")->click();
}

// Returns the captions of the tabs a user can see, in tab order. It returns none at all when the
// tab bar is hidden, as in the collapsed view. For example, with details but no response it
// returns Ошибка and Подробно.
std::vector<QString> VisibleTabs(QTabWidget& pages) {
  std::vector<QString> shown;
  if (!pages.tabBar()->isVisible()) return shown;
  for (int i = 0; i < pages.count(); ++i) {
    if (pages.isTabVisible(i)) shown.push_back(pages.tabText(i));
  }
  return shown;
}

// Checks the first, collapsed view: caption, title and icon, a 44-pixel title panel, 90 by 23
// buttons in request order with Yes as default, a hidden tab bar on the error page, and the
// details already loaded into a read-only memo.
TEST(ErrorDialogWindowTest, ShowsTheRequestCollapsed) {
  const ErrorDialogRequest request = IgnorableRequest();
  WhenModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "ClientUpdater");
    EXPECT_EQ(Child<QLabel>(dialog, "panTitleMsg")->text(), Q(request.Title));
    EXPECT_FALSE(Child<QLabel>(dialog, "imgIcon")->pixmap().isNull());
    EXPECT_EQ(Child<QWidget>(dialog, "panTitle")->height(), 44);
    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"btnYes", "Да"}, {"btnYesToAll", "Да для всех"}, {"btnCancel", "Нет"}};
    // Starts below any x so the first button passes. Each later button must then lie strictly to
    // the right of the one before it.
    int lastLeft = -1;
    for (const auto& [name, caption] : buttons) {
      SCOPED_TRACE(name);
      auto* button = Child<QPushButton>(dialog, name);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), QString::fromUtf8(caption));
      EXPECT_EQ(button->size(), QSize(90, 23));
      EXPECT_GT(button->x(), lastLeft);  // in the request's order, left to right
      lastLeft = button->x();
    }
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnYes")->isDefault());
    EXPECT_EQ(Child<QPushButton>(dialog, "btnDetails")->text(), "<<");
    // The collapsed view hides the tab bar even though details exist, so only the error list
    // shows.
    EXPECT_FALSE(Pages(dialog).tabBar()->isVisible());
    EXPECT_EQ(Pages(dialog).currentWidget()->objectName(), "tabError");
    auto* list = Child<QListWidget>(dialog, "trvData");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), Q(request.Entries[0].Message));
    EXPECT_EQ(list->item(1)->text(), Q(request.Entries[1].Message));
    EXPECT_EQ(Child<QPlainTextEdit>(dialog, "edtAltMsg")->toPlainText(), Q(request.Details));
    EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "edtAltMsg")->isReadOnly());
  });
  RunErrorDialog(request);
}

TEST(ErrorDialogWindowTest, IgnorableAndPlainEntriesHaveDifferentPictures) {
  WhenModal([](QDialog& dialog) {
    auto* list = Child<QListWidget>(dialog, "trvData");
    // Grabs each row with 300 pixels cut off its right side. This keeps the picture at the left
    // and drops most of the identical text.
    const QImage ignorable =
        list->grab(list->visualItemRect(list->item(0)).adjusted(0, 0, -300, 0)).toImage();
    const QImage plain =
        list->grab(list->visualItemRect(list->item(1)).adjusted(0, 0, -300, 0)).toImage();
    EXPECT_NE(ignorable, plain);
  });
  ErrorDialogRequest request = IgnorableRequest();
  // The same text twice, so only the pictures differ.
  request.Entries = {{"Одно и то же", true}, {"Одно и то же", false}};
  RunErrorDialog(request);
}

// Each case opens a fresh dialog, acts on it from inside the modal loop and compares
// RunErrorDialog's answer. kLeftOpen is the expected value when the act does not close the window.
TEST(ErrorDialogWindowTest, EachButtonAndKeyAnswersItsResult) {
  using Act = std::function<void(QDialog&)>;
  auto click = [](const char* name) -> Act {
    return [name](QDialog& d) { QTest::mouseClick(Child<QPushButton>(d, name), Qt::LeftButton); };
  };
  // Focuses the list first, so the key reaches the dialog through a child that has no button of
  // its own. Enter then gives the default result and Esc the cancel result.
  auto keyOnList = [](Qt::Key key) -> Act {
    return [key](QDialog& d) {
      auto* list = Child<QListWidget>(d, "trvData");
      list->setFocus();
      QTest::keyClick(list, key);
    };
  };
  // Where a user's key goes: to whatever has the focus when the window appears.
  auto userKey = [](Qt::Key key) -> Act {
    return [key](QDialog&) {
      // A missing focus widget fails the case, since a key sent there would reach nothing.
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      QTest::keyClick(focus, key);
    };
  };
  struct Case {
    const char* name;
    ErrorDialogRequest request;
    Act act;
    ModalResult expected;
  };
  // The plain-request cases show that Enter gives that request's default, mrCancel, not a Yes. The
  // focused-button case shows that Enter presses the focused button rather than the default.
  const Case cases[] = {
      {"Enter where the focus starts", IgnorableRequest(), userKey(Qt::Key_Return), mrYes},
      {"Esc where the focus starts", IgnorableRequest(), userKey(Qt::Key_Escape), mrCancel},
      {"Enter where the focus starts, plain", PlainRequest(), userKey(Qt::Key_Return), mrCancel},
      {"Да", IgnorableRequest(), click("btnYes"), mrYes},
      {"Да для всех", IgnorableRequest(), click("btnYesToAll"), mrYesToAll},
      {"Нет", IgnorableRequest(), click("btnCancel"), mrCancel},
      {"Enter in the list", IgnorableRequest(), keyOnList(Qt::Key_Return), mrYes},
      {"Enter on a focused button presses that one", IgnorableRequest(),
       [](QDialog& d) {
         auto* no = Child<QPushButton>(d, "btnCancel");
         no->setFocus();
         QTest::keyClick(no, Qt::Key_Return);
       },
       mrCancel},
      {"Esc", IgnorableRequest(), keyOnList(Qt::Key_Escape), mrCancel},
      {"close box", IgnorableRequest(), [](QDialog& d) { d.close(); }, mrCancel},
      {"OK", PlainRequest(), click("btnCancel"), mrCancel},
      {"Enter without ignoring", PlainRequest(), keyOnList(Qt::Key_Enter), mrCancel},
      {"details toggle answers nothing", PlainRequest(), click("btnDetails"), kLeftOpen},
  };
  // WhenModal is set anew before each run, so every dialog receives its own case's act.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenModal(c.act);
    EXPECT_EQ(RunErrorDialog(c.request), c.expected);
  }
}

TEST(ErrorDialogWindowTest, CtrlCCopiesTheRequestsTextWhereverTheFocusIs) {
  const ErrorDialogRequest request = IgnorableRequest();
  WhenModal([&](QDialog& dialog) {
    // Clears the clipboard first, so a stale text left on it cannot make the comparison pass.
    QGuiApplication::clipboard()->clear();
    auto* list = Child<QListWidget>(dialog, "trvData");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Q(request.CopyText));

    // A memo with a selection would copy only that; the window's text wins.
    QGuiApplication::clipboard()->clear();
    // Expanding with details set moves the focus to the details memo. There, Ctrl+C would
    // otherwise copy only the memo's own selection.
    ClickDetails(dialog);
    auto* memo = Child<QPlainTextEdit>(dialog, "edtAltMsg");
    ASSERT_TRUE(memo->hasFocus());
    // Selecting all makes a copy by the memo yield just Details, which differs from CopyText, so
    // the check tells the two apart.
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo->textCursor().selectedText(), Q(request.Details));
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Q(request.CopyText));
  });
  RunErrorDialog(request);
}

// Covers every mix of empty and non-empty Details and Response. Expanding shows the error tab plus
// one tab per non-empty text. It opens the details page and focuses its memo when there are
// details; otherwise it stays on the list. Collapsing hides every tab and returns to the error
// page.
TEST(ErrorDialogWindowTest, ExpandingOffersTheTabsThatHaveText) {
  struct Case {
    std::string details;
    std::string response;
    std::vector<QString> tabs;
    const char* active;
    const char* focused;
  };
  const Case cases[] = {
      {"", "", {"Ошибка"}, "tabError", "trvData"},
      {"stack", "", {"Ошибка", "Подробно"}, "tabDetails", "edtAltMsg"},
      {"", "<ERROR/>", {"Ошибка", "Ответ сервера"}, "tabError", "trvData"},
      {"stack", "<ERROR/>", {"Ошибка", "Подробно", "Ответ сервера"}, "tabDetails", "edtAltMsg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details + "|" + c.response);
    // Starts from the plain request, whose Details and Response are empty, so each case sets both
    // texts itself.
    ErrorDialogRequest request = PlainRequest();
    request.Details = c.details;
    request.Response = c.response;
    WhenModal([&](QDialog& dialog) {
      ClickDetails(dialog);
      EXPECT_EQ(Child<QPushButton>(dialog, "btnDetails")->text(), ">>");
      EXPECT_EQ(VisibleTabs(Pages(dialog)), c.tabs);
      EXPECT_EQ(Pages(dialog).currentWidget()->objectName(), c.active);
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focused);
      ClickDetails(dialog);
      EXPECT_EQ(Child<QPushButton>(dialog, "btnDetails")->text(), "<<");
      EXPECT_TRUE(VisibleTabs(Pages(dialog)).empty());
      EXPECT_EQ(Pages(dialog).currentWidget()->objectName(), "tabError");
    });
    RunErrorDialog(request);
  }
}

TEST(ErrorDialogWindowTest, OpensAtAThirdOfTheScreenCentred) {
  WhenModal([](QDialog& dialog) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const WindowSize expected = InitialErrorDialogSize({screen.width(), screen.height()});
    EXPECT_EQ(dialog.width(), expected.Width);
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 240));
    // Centring uses integer halving. For example, a 1920-pixel screen and a 640-pixel dialog give
    // x = 640.
    EXPECT_EQ(dialog.x(), (screen.width() - dialog.width()) / 2);
    EXPECT_EQ(dialog.y(), (screen.height() - dialog.height()) / 2);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  });
  RunErrorDialog(PlainRequest());
}

// Each view keeps the height it had when the user left it. Expanding first opens at the larger of
// 240 and a third of the screen height, for example 360 on a 1080-pixel screen. A user's 420
// expanded height and 310 collapsed height then survive the following toggles, and every toggle
// re-centres the window vertically.
TEST(ErrorDialogWindowTest, EachViewKeepsTheHeightTheUserGaveIt) {
  WhenModal([](QDialog& dialog) {
    const int screen = QGuiApplication::primaryScreen()->geometry().height();
    const int collapsed = dialog.height();
    ClickDetails(dialog);
    EXPECT_EQ(dialog.height(), std::max(240, screen / 3));
    EXPECT_EQ(dialog.y(), (screen - dialog.height()) / 2);
    dialog.resize(dialog.width(), 420);
    ClickDetails(dialog);
    EXPECT_EQ(dialog.height(), collapsed);
    EXPECT_EQ(dialog.y(), (screen - collapsed) / 2);
    dialog.resize(dialog.width(), 310);
    ClickDetails(dialog);
    EXPECT_EQ(dialog.height(), 420);
    EXPECT_EQ(dialog.y(), (screen - 420) / 2);
    ClickDetails(dialog);
    EXPECT_EQ(dialog.height(), 310);
  });
  RunErrorDialog(IgnorableRequest());
}

TEST(ErrorDialogWindowTest, RowsAreAsHighAsTheirWrappedText) {
  ErrorDialogRequest request = PlainRequest();
  request.Entries = {{"Коротко", false},
                     {"Длинное сообщение об ошибке, которое не помещается в одну строку списка "
                      "и переносится на следующие строки, как положено многострочным строкам",
                      true}};
  WhenModal([](QDialog& dialog) {
    auto* list = Child<QListWidget>(dialog, "trvData");
    // Forces the list to lay out its items now, so the row rectangles are current.
    list->doItemsLayout();
    const int line = list->fontMetrics().lineSpacing();
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), ErrorRowHeight(line));
    // The long row must wrap to at least three lines at the starting width.
    EXPECT_GE(list->visualItemRect(list->item(1)).height(), ErrorRowHeight(3 * line));
    // Narrower, the long row takes more lines.
    const int before = list->visualItemRect(list->item(1)).height();
    dialog.resize(dialog.minimumWidth(), dialog.height());
    // Lets the resize reach the list through the event loop before the items are laid out again.
    QApplication::processEvents();
    list->doItemsLayout();
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), ErrorRowHeight(line));
    // At the minimum width the short row keeps one line, and the long row can only grow taller.
    EXPECT_GE(list->visualItemRect(list->item(1)).height(), before);
  });
  RunErrorDialog(request);
}

}  // namespace
}  // namespace xel2
