// The standard boxes of the Qt interface: the buttons, the default and the answer of Esc that
// the seam's rules decide, shown and answered as a user would.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/message_box_flags.h"
#include "ui_qt/qt_pump.h"
#include "ui_qt/qt_text.h"
#include "ui_qt/qt_ui.h"

namespace xel2 {
namespace {

using testing::WhenModal;

// What the box showed, seen from its own loop.
struct Shown {
  QString Title;
  QString Text;
  // These defaults stay when Inspect finds that the modal window is no message box.
  Qt::TextFormat Format = Qt::AutoText;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  std::vector<std::string> Captions;  // left to right
  // Stays empty when no visible button is the default.
  std::string DefaultCaption;
};

// Collects only visible push buttons, so any hidden ones are skipped, and sorts them by x. Index i
// is then the i-th button a user sees from the left.
std::vector<QPushButton*> ButtonsLeftToRight(QWidget& box) {
  std::vector<QPushButton*> buttons;
  for (QPushButton* button : box.findChildren<QPushButton*>()) {
    if (button->isVisible()) buttons.push_back(button);
  }
  std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
    // Compares global x because the buttons may have different parents, and their local x values
    // would not be comparable.
    return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
  });
  return buttons;
}

// Reads the title, text, format, icon and button captions of the box. A window that is not a
// QMessageBox adds a test failure and returns the defaults, so the caller's checks then fail on
// values instead of crashing.
Shown Inspect(QWidget& window) {
  Shown shown;
  auto* box = qobject_cast<QMessageBox*>(&window);
  if (box == nullptr) {
    ADD_FAILURE() << "the modal window is no message box";
    return shown;
  }
  shown.Title = box->windowTitle();
  shown.Text = box->text();
  shown.Format = box->textFormat();
  shown.Icon = box->icon();
  for (QPushButton* button : ButtonsLeftToRight(*box)) {
    shown.Captions.push_back(FromQString(button->text()));
    if (button->isDefault()) shown.DefaultCaption = FromQString(button->text());
  }
  return shown;
}

// How the user answers: a key, as typed into the window, or the close box.
enum class Gesture { Enter, Esc, CloseBox };

// Sends keys to the focused widget when it lies inside the box, as a real keystroke would go, and
// otherwise to the box itself. The close box is the window's close(), which the tests expect to
// answer like Esc.
void Answer(QWidget& box, Gesture gesture) {
  QWidget* focused = QApplication::focusWidget();
  QWidget* target = focused != nullptr && box.isAncestorOf(focused) ? focused : &box;
  switch (gesture) {
    case Gesture::Enter:
      QTest::keyClick(target, Qt::Key_Return);
      break;
    case Gesture::Esc:
      QTest::keyClick(target, Qt::Key_Escape);
      break;
    case Gesture::CloseBox:
      box.close();
      break;
  }
}

// Holds one QtUi that serves every box a test shows.
class MessageBoxTest : public ::testing::Test {
 protected:
  // Shows the box through show, answers it with gesture from its loop and records what it
  // showed.
  template <typename ShowBox>
  int ShowAndAnswer(ShowBox show, Gesture gesture, Shown& shown) {
    // The callback must be registered before show() opens the box, because show() returns the
    // answer only after the gesture has closed it.
    WhenModal([&shown, gesture](QWidget& box) {
      shown = Inspect(box);
      Answer(box, gesture);
    });
    return show();
  }

  QtUi ui_;
};

// Each flag set is shown three times and answered by Enter, Esc and the close box, and Esc and the
// close box must agree. For example, MB_ABORTRETRYIGNORE with MB_DEFBUTTON3 makes Пропустить the
// default, so Enter gives IDIGNORE while Esc gives IDABORT. MB_RETRYCANCEL with MB_DEFBUTTON4, a
// fourth button that box lacks, keeps the first button as default.
TEST_F(MessageBoxTest, TheFlagsDecideButtonsDefaultEscapeAndIcon) {
  struct Case {
    unsigned Flags;
    std::vector<std::string> Captions;
    std::string DefaultCaption;
    int EnterAnswer;
    int EscAnswer;
    QMessageBox::Icon Icon;
  };
  const Case cases[] = {
      {MB_OK | MB_ICONINFORMATION, {"OK"}, "OK", IDOK, IDOK, QMessageBox::Information},
      {MB_OK | MB_ICONERROR, {"OK"}, "OK", IDOK, IDOK, QMessageBox::Critical},
      {MB_YESNO | MB_ICONQUESTION, {"Да", "Нет"}, "Да", IDYES, IDNO, QMessageBox::Question},
      {MB_YESNO | MB_DEFBUTTON2, {"Да", "Нет"}, "Нет", IDNO, IDNO, QMessageBox::NoIcon},
      {MB_OKCANCEL | MB_ICONWARNING, {"OK", "Отмена"}, "OK", IDOK, IDCANCEL, QMessageBox::Warning},
      {MB_YESNOCANCEL | MB_DEFBUTTON2,
       {"Да", "Нет", "Отмена"},
       "Нет",
       IDNO,
       IDCANCEL,
       QMessageBox::NoIcon},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3,
       {"Прервать", "Повторить", "Пропустить"},
       "Пропустить",
       IDIGNORE,
       IDABORT,
       QMessageBox::NoIcon},
      {MB_RETRYCANCEL | MB_DEFBUTTON4,
       {"Повторить", "Отмена"},
       "Повторить",
       IDRETRY,
       IDCANCEL,
       QMessageBox::NoIcon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.Flags));
    const auto show = [&] {
      return ui_.MessageBox("Обновление клиентской части", "Текст", c.Flags);
    };
    Shown shown;
    EXPECT_EQ(ShowAndAnswer(show, Gesture::Enter, shown), c.EnterAnswer);
    EXPECT_EQ(shown.Title, QString::fromUtf8("Обновление клиентской части"));
    EXPECT_EQ(shown.Captions, c.Captions);
    EXPECT_EQ(shown.DefaultCaption, c.DefaultCaption);
    EXPECT_EQ(shown.Icon, c.Icon);
    EXPECT_EQ(ShowAndAnswer(show, Gesture::Esc, shown), c.EscAnswer);
    EXPECT_EQ(ShowAndAnswer(show, Gesture::CloseBox, shown), c.EscAnswer);
  }
}

TEST_F(MessageBoxTest, EachButtonAnswersItsOwnResult) {
  // MessageBoxAnswers lists the answers in button order, so clicking the i-th visible button from
  // the left must give its i-th entry.
  const std::vector<int> answers = MessageBoxAnswers(MB_YESNOCANCEL);
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE("button " + std::to_string(i));
    WhenModal([i](QWidget& box) {
      const std::vector<QPushButton*> buttons = ButtonsLeftToRight(box);
      // Fails the case instead of indexing past the end when the box shows fewer buttons.
      ASSERT_GT(buttons.size(), i);
      QTest::mouseClick(buttons[i], Qt::LeftButton);
    });
    EXPECT_EQ(ui_.MessageBox("c", "t", MB_YESNOCANCEL), answers[i]);
  }
}

// Server texts reach the box: markup stays text, and Windows line breaks break lines.
TEST_F(MessageBoxTest, TheTextIsPlainWithItsLineBreaks) {
  Shown shown;
  ShowAndAnswer(
      [&] {
        return ui_.MessageBox("c", "Не удалось подключиться.\r\r<b>500</b> <img src=x>",
                              MB_ICONERROR);
      },
      Gesture::Enter, shown);
  // With plain text the markup is shown literally, and each carriage return has become a newline.
  EXPECT_EQ(shown.Format, Qt::PlainText);
  EXPECT_EQ(shown.Text, QString::fromUtf8("Не удалось подключиться.\n\n<b>500</b> <img src=x>"));
}

// Enter gives the first button's result. The cases fix the Esc answers: No for Yes/No, Cancel
// where Cancel is offered or no button declines, and mrOk for a Custom box with only OK. Help gets
// no button among the captions.
TEST_F(MessageBoxTest, TheStandardDialogOffersItsSetWithItsEnterAndEsc) {
  struct Case {
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    std::vector<std::string> Captions;
    ModalResult EnterAnswer;
    ModalResult EscAnswer;
    QMessageBox::Icon Icon;
  };
  const Case cases[] = {
      {TMsgDlgType::Confirmation,
       {TMsgDlgBtn::Yes, TMsgDlgBtn::No},
       {"Да", "Нет"},
       mrYes,
       mrNo,
       QMessageBox::Question},
      {TMsgDlgType::Warning,
       {TMsgDlgBtn::Ok, TMsgDlgBtn::Cancel},
       {"OK", "Отмена"},
       mrOk,
       mrCancel,
       QMessageBox::Warning},
      {TMsgDlgType::Confirmation,
       {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel},
       {"Да", "Нет", "Отмена"},
       mrYes,
       mrCancel,
       QMessageBox::Question},
      // No button declines: Esc and the close box still answer Cancel.
      {TMsgDlgType::Error,
       {TMsgDlgBtn::Abort, TMsgDlgBtn::Retry, TMsgDlgBtn::Ignore},
       {"Прервать", "Повторить", "Пропустить"},
       mrAbort,
       mrCancel,
       QMessageBox::Critical},
      {TMsgDlgType::Information,
       {TMsgDlgBtn::Yes, TMsgDlgBtn::Help},
       {"Да"},
       mrYes,
       mrCancel,
       QMessageBox::Information},
      {TMsgDlgType::Custom, {TMsgDlgBtn::Ok}, {"OK"}, mrOk, mrOk, QMessageBox::NoIcon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("buttons " + std::to_string(c.Buttons.Bits()));
    // The same request is shown three times, once for each gesture.
    const StandardDialogRequest request{c.Type, "Подтверждение", "Продолжить?", c.Buttons};
    const auto show = [&] { return ui_.StandardDialog(request); };
    Shown shown;
    EXPECT_EQ(ShowAndAnswer(show, Gesture::Enter, shown), c.EnterAnswer);
    EXPECT_EQ(shown.Title, QString::fromUtf8("Подтверждение"));
    EXPECT_EQ(shown.Text, QString::fromUtf8("Продолжить?"));
    EXPECT_EQ(shown.Captions, c.Captions);
    EXPECT_EQ(shown.Icon, c.Icon);
    EXPECT_EQ(ShowAndAnswer(show, Gesture::Esc, shown), c.EscAnswer);
    EXPECT_EQ(ShowAndAnswer(show, Gesture::CloseBox, shown), c.EscAnswer);
  }
}

// First run: types into the masked field and confirms with Enter, so the typed text comes back.
// Second run: types and then presses Esc, which must return an empty string rather than the typed
// text.
TEST_F(MessageBoxTest, TheKeyPasswordIsTypedMaskedAndCancelGivesNone) {
  QString echo;
  WhenModal([&echo](QWidget& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // The echo mode is read inside the loop, while the line edit still exists.
    echo = QString::number(edit->echoMode());
    QTest::keyClicks(edit, "s3cr3t!");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_EQ(ui_.AskKeyPassword("Ключ", "Пароль закрытого ключа:"), "s3cr3t!");
  EXPECT_EQ(echo, QString::number(QLineEdit::Password));

  WhenModal([](QWidget& dialog) {
    QTest::keyClicks(dialog.findChild<QLineEdit*>(), "typed");
    QTest::keyClick(dialog.findChild<QLineEdit*>(), Qt::Key_Escape);
  });
  EXPECT_EQ(ui_.AskKeyPassword("Ключ", "Пароль закрытого ключа:"), "");
}

}  // namespace
}  // namespace xel2
