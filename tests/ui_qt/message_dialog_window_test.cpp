/*
 * Runs the Qt message dialog through RunMessageDialog and checks its look, layout, sizing and
 * answers. Each test sets a WhenModal callback that acts on the open dialog through its object
 * names, then calls RunMessageDialog and, where it matters, compares the ModalResult. Row builds a
 * request whose buttons stand in one row below the message. SideError turns such a request into
 * one with OK and a detail toggle at the side, and adds the detail to its copy text. The layout
 * tests tie the window to the rules of the layout header: MessageAreaOf, kMessageTopHeight,
 * kMessageButtonRowHeight and the design client size.
 */
#include "ui_qt/message_dialog_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "ui/message_dialog_layout.h"
#include "ui_qt/qt_pump.h"
#include "ui_qt/qt_text.h"

namespace xel2 {
namespace {

using testing::Child;
using testing::kLeftOpen;
using testing::WhenModal;

// The Cyrillic "О" and Latin "K" of the dialog's own OK.
constexpr char kOk[] = "\xD0\x9EK";

// The enter and esc arguments become DefaultResult and CancelResult. CopyText is the caption and
// the message joined by CRLF, the text Ctrl+C must produce.
MessageDialogRequest Row(TMsgDlgType type, const std::string& message,
                         std::vector<DialogButton> buttons, ModalResult enter, ModalResult esc) {
  MessageDialogRequest request;
  request.Type = type;
  request.Caption = "ClientUpdater";
  request.Message = message;
  request.Buttons = std::move(buttons);
  request.DefaultResult = enter;
  request.CancelResult = esc;
  request.CopyText = "ClientUpdater\r\n" + message;
  return request;
}

// Esc answers mrAbort, the third button's result, so tests can tell it apart from No, which
// answers mrCancel.
MessageDialogRequest YesNoAbort() {
  return Row(TMsgDlgType::Confirmation, "Сохранить изменения?",
             {{"Да", mrYes}, {"Нет", mrCancel}, {"Отмена", mrAbort}}, mrYes, mrAbort);
}

// The detail is appended to the copy text even when it is empty, which leaves a trailing CRLF.
MessageDialogRequest SideError(const std::string& detail) {
  MessageDialogRequest request = Row(TMsgDlgType::Error, "Ошибка соединения с сервером приложения.",
                                     {{"OK", mrOk}}, mrOk, mrCancel);
  request.SideButtons = true;
  request.Detail = detail;
  request.CopyText += "\r\n" + detail;
  return request;
}

// Takes only the row panel's direct children, in child order. The tests treat that order as left
// to right.
std::vector<QPushButton*> RowButtons(QDialog& dialog) {
  auto* panel = Child<QWidget>(dialog, "pnlButtons");
  const QList<QPushButton*> buttons =
      panel->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
  return {buttons.begin(), buttons.end()};
}

QTextEdit& Message(QDialog& dialog) {
  return *Child<QTextEdit>(dialog, "memMsg");
}

// Presses the detail toggle the way a user would.
void PressInfo(QDialog& dialog) {
  QTest::mouseClick(Child<QPushButton>(dialog, "btnInfo"), Qt::LeftButton);
  // The new size reaches the parts through the event loop.
  QApplication::processEvents();
}

// Row layout rules: all buttons share one y; each is kMessageButtonRowHeight minus 8 scaled pixels
// high; each is at least 70 scaled pixels wide and at least its caption plus 8; neighbours are 8
// pixels apart; and the margins on both sides are equal. For example, a button whose right edge is
// at 150 puts the next one at x 159.
TEST(MessageDialogWindowTest, RowDialogShowsItsTextsAndButtonsInOrder) {
  WhenModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "ClientUpdater");
    EXPECT_EQ(Message(dialog).toPlainText(), "Сохранить изменения?");
    EXPECT_TRUE(Message(dialog).isReadOnly());
    EXPECT_FALSE(Child<QWidget>(dialog, "pnlInfoBtns")->isVisible());
    EXPECT_TRUE(Child<QWidget>(dialog, "pnlButtons")->isVisible());
    EXPECT_FALSE(Child<QWidget>(dialog, "pnlInfo")->isVisible());
    const std::vector<QPushButton*> buttons = RowButtons(dialog);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->text(), "Да");
    EXPECT_EQ(buttons[1]->text(), "Нет");
    EXPECT_EQ(buttons[2]->text(), "Отмена");
    EXPECT_TRUE(buttons[0]->isDefault());
    // One row, left to right, centred, each within the window.
    for (size_t i = 0; i < buttons.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(buttons[i]->y(), buttons[0]->y());
      EXPECT_EQ(buttons[i]->height(), kMessageButtonRowHeight - ScaledPixels(8));
      EXPECT_GE(buttons[i]->width(), ScaledPixels(70));
      EXPECT_GE(buttons[i]->width(),
                buttons[i]->fontMetrics().horizontalAdvance(buttons[i]->text()) + 8);
      if (i > 0) EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->geometry().right() + 1 + 8);
    }
    const int left = buttons.front()->x();
    const int right = dialog.width() - 1 - buttons.back()->geometry().right();
    EXPECT_GT(left, 0);
    // Allows one pixel because an odd amount of free width cannot be split evenly.
    EXPECT_NEAR(left, right, 1);
    // A row dialog is not sizable.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  });
  RunMessageDialog(YesNoAbort());
}

// Compares the shown pixels with the style's standard icon at 32 by 32 for each type. The Custom
// type must show no picture at all.
TEST(MessageDialogWindowTest, IconFollowsTheType) {
  struct Case {
    TMsgDlgType type;
    QStyle::StandardPixmap picture;
  };
  const Case cases[] = {
      {TMsgDlgType::Warning, QStyle::SP_MessageBoxWarning},
      {TMsgDlgType::Error, QStyle::SP_MessageBoxCritical},
      {TMsgDlgType::Information, QStyle::SP_MessageBoxInformation},
      {TMsgDlgType::Confirmation, QStyle::SP_MessageBoxQuestion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    WhenModal([&](QDialog& dialog) {
      const QImage shown = Child<QLabel>(dialog, "imgIcon")->pixmap().toImage();
      const QImage expected =
          QApplication::style()->standardIcon(c.picture).pixmap(32, 32).toImage();
      EXPECT_EQ(shown, expected);
    });
    RunMessageDialog(Row(c.type, "Текст.", {{kOk, mrOk}}, mrOk, mrCancel));
  }
  WhenModal(
      [](QDialog& dialog) { EXPECT_TRUE(Child<QLabel>(dialog, "imgIcon")->pixmap().isNull()); });
  RunMessageDialog(Row(TMsgDlgType::Custom, "Текст.", {{kOk, mrOk}}, mrOk, mrCancel));
}

TEST(MessageDialogWindowTest, EachButtonAndKeyAnswersItsResult) {
  using Act = std::function<void(QDialog&)>;
  auto clickRow = [](int index) -> Act {
    return [index](QDialog& d) { QTest::mouseClick(RowButtons(d)[index], Qt::LeftButton); };
  };
  // Sends the key to the dialog itself, whatever child has the focus.
  auto key = [](Qt::Key k) -> Act { return [k](QDialog& d) { QTest::keyClick(&d, k); }; };
  // Where a user's key goes: to whatever has the focus when the window appears.
  auto userKey = [](Qt::Key k) -> Act {
    return [k](QDialog& d) {
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      QTest::keyClick(focus, k);
    };
  };
  // A request with no buttons and mrNone as default, so Enter has nothing to press while Esc still
  // gives mrCancel.
  MessageDialogRequest none = Row(TMsgDlgType::Information, "Готово.", {}, mrNone, mrCancel);
  struct Case {
    const char* name;
    MessageDialogRequest request;
    Act act;
    ModalResult expected;
  };
  // The side >> button only toggles the detail, so that case expects kLeftOpen.
  const Case cases[] = {
      {"Да", YesNoAbort(), clickRow(0), mrYes},
      {"Нет", YesNoAbort(), clickRow(1), mrCancel},
      {"Отмена", YesNoAbort(), clickRow(2), mrAbort},
      {"Enter", YesNoAbort(), key(Qt::Key_Return), mrYes},
      {"Enter where the focus starts", YesNoAbort(), userKey(Qt::Key_Return), mrYes},
      {"Esc where the focus starts", YesNoAbort(), userKey(Qt::Key_Escape), mrAbort},
      {"side Enter where the focus starts", SideError("x"), userKey(Qt::Key_Return), mrOk},
      {"Esc answers the request's cancel", YesNoAbort(), key(Qt::Key_Escape), mrAbort},
      {"close box", YesNoAbort(), [](QDialog& d) { d.close(); }, mrAbort},
      {"no buttons: Esc", none, key(Qt::Key_Escape), mrCancel},
      {"no buttons: Enter presses nothing", none, key(Qt::Key_Return), kLeftOpen},
      {"side OK", SideError("x"), [](QDialog& d) { Child<QPushButton>(d, "btnOk")->click(); },
       mrOk},
      {"side Enter", SideError("x"), key(Qt::Key_Enter), mrOk},
      {"side >> answers nothing", SideError("x"), [](QDialog& d) { PressInfo(d); }, kLeftOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenModal(c.act);
    EXPECT_EQ(RunMessageDialog(c.request), c.expected);
  }
}

TEST(MessageDialogWindowTest, NoButtonsHidesBothButtonAreas) {
  WhenModal([](QDialog& dialog) {
    EXPECT_FALSE(Child<QWidget>(dialog, "pnlButtons")->isVisible());
    EXPECT_FALSE(Child<QWidget>(dialog, "pnlInfoBtns")->isVisible());
    // Without buttons, both button areas are hidden and the window is only the top part high.
    EXPECT_EQ(dialog.height(), kMessageTopHeight);
  });
  RunMessageDialog(Row(TMsgDlgType::Information, "Готово.", {}, mrNone, mrCancel));
}

TEST(MessageDialogWindowTest, CtrlCCopiesTheRequestsText) {
  const MessageDialogRequest request = SideError("EOSError: connection refused");
  WhenModal([&](QDialog& dialog) {
    QGuiApplication::clipboard()->clear();
    // The key goes to the dialog itself; the copy must be the request's CopyText, detail included.
    QTest::keyClick(&dialog, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ToQString(request.CopyText));
  });
  RunMessageDialog(request);
}

TEST(MessageDialogWindowTest, MessageMemoLooksLikeALabel) {
  WhenModal([](QDialog& dialog) {
    QTextEdit& memo = Message(dialog);
    EXPECT_EQ(memo.frameShape(), QFrame::NoFrame);
    // The memo's base colour is the button colour, so the text seems to sit on the window.
    EXPECT_EQ(memo.palette().color(QPalette::Base), memo.palette().color(QPalette::Button));
    // No caret: it can neither be focused nor moved by keys.
    EXPECT_EQ(memo.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(memo.textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_FALSE(memo.textInteractionFlags() & Qt::TextEditable);
  });
  RunMessageDialog(YesNoAbort());
}

// While the detail is hidden, the height is fixed and only the width may grow. Opening the detail
// adds the panel's height, lifts the height cap and sets the minimum height to the top panel plus
// half the panel, capped at 100. For example, a 160-pixel panel gives the top height plus 80.
// Closing returns to the collapsed height.
TEST(MessageDialogWindowTest, SideButtonDialogTogglesItsDetail) {
  const std::string detail = "EOSError: connection refused\r\nat TNServer.Open";
  WhenModal([&](QDialog& dialog) {
    EXPECT_TRUE(Child<QWidget>(dialog, "pnlInfoBtns")->isVisible());
    EXPECT_FALSE(Child<QWidget>(dialog, "pnlButtons")->isVisible());
    auto* ok = Child<QPushButton>(dialog, "btnOk");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    // Fixed geometry: OK and the toggle are both 64 by 20, 6 pixels from the left, and their tops
    // are 28 pixels apart.
    EXPECT_EQ(ok->geometry(), QRect(6, 6, 64, 20));
    auto* info = Child<QPushButton>(dialog, "btnInfo");
    EXPECT_EQ(info->geometry(), QRect(6, 34, 64, 20));
    EXPECT_EQ(info->text(), ">>");
    EXPECT_TRUE(info->isEnabled());
    auto* panel = Child<QWidget>(dialog, "pnlInfo");
    EXPECT_FALSE(panel->isVisible());
    const int closed = dialog.height();
    // Only the width may grow while the detail is hidden.
    EXPECT_EQ(dialog.minimumHeight(), closed);
    EXPECT_EQ(dialog.maximumHeight(), closed);
    EXPECT_EQ(dialog.minimumWidth(), dialog.width());
    EXPECT_EQ(dialog.maximumWidth(), QWIDGETSIZE_MAX);

    PressInfo(dialog);
    EXPECT_EQ(info->text(), "<<");
    EXPECT_TRUE(panel->isVisible());
    // The detail's CRLF shows as a single line break.
    EXPECT_EQ(Child<QPlainTextEdit>(dialog, "memInfo")->toPlainText(),
              "EOSError: connection refused\nat TNServer.Open");
    EXPECT_EQ(dialog.height(), closed + panel->height());
    EXPECT_EQ(dialog.maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_EQ(dialog.minimumHeight(),
              Child<QWidget>(dialog, "pnlTop")->height() + std::min(panel->height() / 2, 100));

    PressInfo(dialog);
    EXPECT_EQ(info->text(), ">>");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(dialog.height(), closed);
  });
  RunMessageDialog(SideError(detail));
}

TEST(MessageDialogWindowTest, DetailButtonIsDisabledWithoutDetail) {
  WhenModal(
      [](QDialog& dialog) { EXPECT_FALSE(Child<QPushButton>(dialog, "btnInfo")->isEnabled()); });
  // An empty detail disables the toggle, so there is nothing to open.
  RunMessageDialog(SideError(""));
}

TEST(MessageDialogWindowTest, DetailShownAtStartIsOpen) {
  MessageDialogRequest request = SideError("stack");
  // DetailShown makes the dialog open with the detail visible and the toggle already reading "<<".
  request.DetailShown = true;
  WhenModal([](QDialog& dialog) {
    EXPECT_TRUE(Child<QWidget>(dialog, "pnlInfo")->isVisible());
    EXPECT_EQ(Child<QPushButton>(dialog, "btnInfo")->text(), "<<");
  });
  RunMessageDialog(request);
}

TEST(MessageDialogWindowTest, LayoutStandsWhereTheSizingRulesReckonIt) {
  // The window sizes itself before its layout has placed anything, from MessageAreaOf; the
  // layout must then put the memo exactly there, or the text is cut or wrapped differently.
  const MessageDialogRequest requests[] = {YesNoAbort(), SideError("stack")};
  for (const MessageDialogRequest& request : requests) {
    SCOPED_TRACE(request.SideButtons);
    WhenModal([&](QDialog& dialog) {
      const int top = Child<QWidget>(dialog, "pnlTop")->height();
      // Recomputes the area from the laid-out width and top height, the same inputs the window
      // sized itself from.
      const MessageArea area = MessageAreaOf(dialog.width(), top, request.SideButtons);
      EXPECT_EQ(Message(dialog).size(), QSize(area.MemoWidth, area.MemoHeight));
      EXPECT_EQ(Child<QWidget>(dialog, "pnlMsg")->height(), area.PanelHeight);
    });
    RunMessageDialog(request);
  }
}

// Short text stays on one unwrapped line, longer text wraps, and text taller than the room gets an
// always-on scroll bar. The width is capped near half the screen, plus a scroll bar and 10 pixels.
// The height is capped at a third of the work area plus the top and the button row. The window is
// centred on the full screen.
TEST(MessageDialogWindowTest, MessageSizesTheWindow) {
  std::string longText;
  // Eight sentences: meant to wrap without needing to scroll.
  for (int i = 0; i < 8; ++i) longText += "Слово за словом складывается длинное сообщение. ";
  std::string hugeText;
  // Two hundred numbered lines: meant to exceed the height cap, so the memo must scroll.
  for (int i = 0; i < 200; ++i)
    hugeText += "Строка " + std::to_string(i) + " очень длинного текста. ";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    std::string text;
    bool oneLine;
    bool scrolls;
  };
  const Case cases[] = {
      {"one line", "Сервер недоступен.", true, false},
      {"wrapped", longText, false, false},
      {"too high: scrolls", hugeText, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenModal([&](QDialog& dialog) {
      QTextEdit& memo = Message(dialog);
      EXPECT_EQ(memo.lineWrapMode() == QTextEdit::NoWrap, c.oneLine);
      EXPECT_EQ(memo.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.scrolls);
      // Every line the memo laid out is visible unless it scrolls.
      const int textHeight = static_cast<int>(memo.document()->size().height());
      if (!c.scrolls) EXPECT_LE(textHeight, memo.viewport()->height());
      if (c.scrolls) EXPECT_GT(textHeight, memo.viewport()->height());
      // The text's ideal width must fit the viewport, so no line is cut off on the right.
      EXPECT_LE(memo.document()->idealWidth(), memo.viewport()->width());
      // Never wider than half the screen lets the memo be (and a scroll bar), and centred.
      const int scrollBar = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
      EXPECT_LE(dialog.width(), screen.width() / 2 + scrollBar + 10);
      EXPECT_LE(dialog.height(), work.height() / 3 + kMessageTopHeight + kMessageButtonRowHeight);
      // Centring uses the full screen geometry, not the work area used for the height cap.
      EXPECT_EQ(dialog.x(), (screen.width() - dialog.width()) / 2);
      EXPECT_EQ(dialog.y(), (screen.height() - dialog.height()) / 2);
    });
    RunMessageDialog(Row(TMsgDlgType::Warning, c.text, {{kOk, mrOk}}, mrOk, mrCancel));
  }
}

// A one-line message is centred horizontally, and the window shrinks below the designed width to
// fit the short text.
TEST(MessageDialogWindowTest, OneLineMessageIsCentredInItsMemo) {
  WhenModal([](QDialog& dialog) {
    QTextEdit& memo = Message(dialog);
    EXPECT_EQ(memo.document()->defaultTextOption().alignment() & Qt::AlignHCenter,
              Qt::AlignHCenter);
    // Narrower than designed: the window follows the short text.
    EXPECT_LT(dialog.width(), kMessageDialogDesignClient.Width);
  });
  RunMessageDialog(Row(TMsgDlgType::Warning, "Сервер недоступен.", {{kOk, mrOk}}, mrOk, mrCancel));
}

// Four buttons, one with a long caption, under a short message: the window still widens enough to
// keep the row inside it with margins on both sides.
TEST(MessageDialogWindowTest, ShortMessageStillLeavesRoomForItsButtons) {
  WhenModal([](QDialog& dialog) {
    const std::vector<QPushButton*> buttons = RowButtons(dialog);
    EXPECT_GT(buttons.front()->x(), 0);
    EXPECT_LT(buttons.back()->geometry().right(), dialog.width() - 1);
  });
  RunMessageDialog(
      Row(TMsgDlgType::Confirmation, "Да?",
          {{"Да", mrYes}, {"Нет", mrCancel}, {"Повторить", mrRetry}, {"Игнорировать", mrIgnore}},
          mrYes, mrCancel));
}

}  // namespace
}  // namespace xel2
