/*
 * Checks TMsgDlg, which turns a dialog type, message, detail text and button set into a
 * MessageDialogRequest and shows it through the current UI. Request orders and captions the
 * buttons, picks the Enter and Esc results, chooses side buttons for errors and for a detail
 * without a set, tidies the message and builds the copy text. The Show functions pass that request
 * to the UI and return its answer, and ExceptionText pulls message and detail out of an exception.
 * The fixture's application title is the caption whenever no caption is given.
 */
#include "ui/msg_dlg.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "com/com_error.h"
#include "support/fake_ui.h"
#include "support/scoped_title.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using B = TMsgDlgBtn;
using testing::ScopedFakeUi;

// The Cyrillic "О" and Latin "K" of the button set's OK, and the Latin side button.
const std::string kSetOk = "\xD0\x9EK";
const std::string kSideOk = "OK";

class MsgDlgTest : public ::testing::Test {
 private:
  testing::ScopedApplicationTitle title_{"Обновление"};
};

// The set's order does not matter. Buttons come as Yes, OK, No or Cancel, Abort, Retry, Ignore,
// and then All, No to all, Yes to all, Close; Help is dropped. Cancel shows No's caption and
// answers mrCancel like No. Enter is Yes, else OK, else nothing. Esc is Abort when present, else
// mrCancel even when no button gives it.
TEST_F(MsgDlgTest, ButtonsFollowTheSetAndTheSideButtonRule) {
  struct Case {
    const char* name;
    TMsgDlgType type;
    std::string info;
    TMsgDlgButtons set;
    bool side;
    std::vector<DialogButton> buttons;
    ModalResult enter;
    ModalResult esc;
  };
  const Case cases[] = {
      {"yes and no",
       TMsgDlgType::Confirmation,
       "",
       {B::Yes, B::No},
       false,
       {{"Да", mrYes}, {"Нет", mrCancel}},
       mrYes,
       mrCancel},
      {"abort takes Esc from no",
       TMsgDlgType::Confirmation,
       "",
       {B::Abort, B::No, B::Yes},
       false,
       {{"Да", mrYes}, {"Нет", mrCancel}, {"Отмена", mrAbort}},
       mrYes,
       mrAbort},
      {"cancel reads as no",
       TMsgDlgType::Warning,
       "",
       {B::Cancel, B::Ok},
       false,
       {{kSetOk, mrOk}, {"Нет", mrCancel}},
       mrOk,
       mrCancel},
      {"yes wins Enter over OK",
       TMsgDlgType::Confirmation,
       "",
       {B::Ok, B::Yes},
       false,
       {{"Да", mrYes}, {kSetOk, mrOk}},
       mrYes,
       mrCancel},
      {"no default button",
       TMsgDlgType::Warning,
       "",
       {B::Ignore, B::Retry, B::Abort},
       false,
       {{"Отмена", mrAbort}, {"Повторить", mrRetry}, {"Игнорировать", mrIgnore}},
       mrNone,
       mrAbort},
      {"the rest, help left out",
       TMsgDlgType::Custom,
       "",
       {B::Close, B::Help, B::YesToAll, B::NoToAll, B::All},
       false,
       {{"Все", mrAll},
        {"Нет для всех", mrNoToAll},
        {"Да для всех", mrYesToAll},
        {"Закрыть", mrClose}},
       mrNone,
       mrCancel},
      {"no set, no detail: no button",
       TMsgDlgType::Information,
       "",
       {},
       false,
       {},
       mrNone,
       mrCancel},
      {"no set with detail: side buttons",
       TMsgDlgType::Information,
       "подробно",
       {},
       true,
       {{kSideOk, mrOk}},
       mrOk,
       mrCancel},
      {"a set with detail keeps its row",
       TMsgDlgType::Information,
       "подробно",
       {B::Ok},
       false,
       {{kSetOk, mrOk}},
       mrOk,
       mrCancel},
      {"an error always has side buttons",
       TMsgDlgType::Error,
       "",
       {},
       true,
       {{kSideOk, mrOk}},
       mrOk,
       mrCancel},
      {"an error's set is not shown",
       TMsgDlgType::Error,
       "",
       {B::Yes, B::No},
       true,
       {{kSideOk, mrOk}},
       mrOk,
       mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageDialogRequest request = TMsgDlg::Request(c.type, "Текст", c.info, c.set);
    EXPECT_EQ(request.SideButtons, c.side);
    EXPECT_EQ(request.Buttons, c.buttons);
    EXPECT_EQ(request.DefaultResult, c.enter);
    EXPECT_EQ(request.CancelResult, c.esc);
    EXPECT_EQ(request.Type, c.type);
  }
}

// The expected caption uses a Unicode escape for its first letter, so it differs from the Latin
// side button's caption in that letter only.
TEST_F(MsgDlgTest, TheSetsOkIsCyrillicOAndLatinK) {
  const std::vector<DialogButton> buttons = TMsgDlg::SetButtons({B::Ok});
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].Caption,
            "\u041E"
            "K");
  EXPECT_NE(buttons[0].Caption, "OK");
}

// Whitespace, including tabs and line breaks, is trimmed from both ends, and inner CR LF is kept.
// A period is added unless the text already ends in a period, question mark or exclamation mark.
// An empty error becomes the generic error text, while other empty messages stay empty.
TEST_F(MsgDlgTest, MessageIsTrimmedAndEndsWithPunctuation) {
  struct Case {
    TMsgDlgType type;
    std::string in;
    std::string shown;
  };
  const Case cases[] = {
      {TMsgDlgType::Warning, "Файл не найден", "Файл не найден."},
      {TMsgDlgType::Confirmation, "Продолжить?", "Продолжить?"},
      {TMsgDlgType::Information, "Готово!", "Готово!"},
      {TMsgDlgType::Information, "Готово.", "Готово."},
      {TMsgDlgType::Information, "Ждите...", "Ждите..."},
      {TMsgDlgType::Warning, " \t текст \r\n", "текст."},
      {TMsgDlgType::Warning, "Вопрос? ", "Вопрос?"},
      {TMsgDlgType::Error, "", "Ошибка."},
      {TMsgDlgType::Error, " \r\n ", "Ошибка."},
      {TMsgDlgType::Information, "", ""},
      {TMsgDlgType::Confirmation, "   ", ""},
      {TMsgDlgType::Custom, "строка 1\r\nстрока 2", "строка 1\r\nстрока 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TMsgDlg::MessageText(c.type, c.in), c.shown);
    // Request applies the same rule, so it shows what MessageText gives.
    EXPECT_EQ(TMsgDlg::Request(c.type, c.in, "", {B::Ok}).Message, c.shown);
  }
}

// The copy text is the caption, CR LF and the message as given, untrimmed, then CR LF and the
// detail only when there is one. The detail opens only when asked and when there is detail to
// open.
TEST_F(MsgDlgTest, CaptionDetailAndCopyText) {
  struct Case {
    const char* name;
    std::string msg;
    std::string info;
    std::string caption;
    bool expand;
    std::string shownCaption;
    bool detailShown;
    std::string copy;
  };
  const Case cases[] = {
      {"the application's title", "Сообщение", "", "", false, "Обновление", false,
       "Обновление\r\nСообщение"},
      {"a caption of its own", "Сообщение", "", "Другое", false, "Другое", false,
       "Другое\r\nСообщение"},
      {"detail open", " Сообщение ", "стек вызовов", "", true, "Обновление", true,
       "Обновление\r\n Сообщение \r\nстек вызовов"},
      {"detail closed", "Сообщение", "стек", "", false, "Обновление", false,
       "Обновление\r\nСообщение\r\nстек"},
      {"nothing to open", "Сообщение", "", "", true, "Обновление", false,
       "Обновление\r\nСообщение"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageDialogRequest request =
        TMsgDlg::Request(TMsgDlgType::Warning, c.msg, c.info, {B::Ok}, c.caption, c.expand);
    EXPECT_EQ(request.Caption, c.shownCaption);
    EXPECT_EQ(request.Detail, c.info);
    EXPECT_EQ(request.DetailShown, c.detailShown);
    EXPECT_EQ(request.CopyText, c.copy);
  }
}

// Each helper is shown unattended through a fresh fake UI. The expected answer is the Esc result
// where a button offers it, otherwise the single button's answer, and the Esc result when there is
// no button.
TEST_F(MsgDlgTest, TheClassFunctionsShowTheirTypeAndAnswer) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    ModalResult (*show)();
    TMsgDlgType type;
    std::string message;
    std::vector<DialogButton> buttons;
    bool side;
    ModalResult unattended;
  };
  const Case cases[] = {
      {"warning with OK",
       [] { return TMsgDlg::ShowWarning("Файл не найден", {B::Ok}); },
       TMsgDlgType::Warning,
       "Файл не найден.",
       {{kSetOk, mrOk}},
       false,
       mrOk},
      {"confirmation",
       [] {
         return TMsgDlg::ShowConfirmation("Продолжить?", {B::Yes, B::No});
       },
       TMsgDlgType::Confirmation,
       "Продолжить?",
       {{"Да", mrYes}, {"Нет", mrCancel}},
       false,
       mrCancel},
      {"information with a set",
       [] { return TMsgDlg::ShowInformation("Готово", TMsgDlgButtons{B::Ok}); },
       TMsgDlgType::Information,
       "Готово.",
       {{kSetOk, mrOk}},
       false,
       mrOk},
      {"information with a detail text",
       [] { return TMsgDlg::ShowInformation("Готово", "подробно"); },
       TMsgDlgType::Information,
       "Готово.",
       {{kSideOk, mrOk}},
       true,
       mrOk},
      {"information without anything to press: Esc",
       [] { return TMsgDlg::ShowInformation("Готово", ""); },
       TMsgDlgType::Information,
       "Готово.",
       {},
       false,
       mrCancel},
      {"a dialog of any type",
       [] { return TMsgDlg::ShowDlg(TMsgDlgType::Custom, "x", "", {B::Retry}); },
       TMsgDlgType::Custom,
       "x.",
       {{"Повторить", mrRetry}},
       false,
       mrRetry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFakeUi ui;
    EXPECT_EQ(c.show(), c.unattended);
    ASSERT_EQ(ui->MessageDialogs().size(), 1u);
    const MessageDialogRequest shown = ui->MessageDialogs()[0];
    EXPECT_EQ(shown.Type, c.type);
    EXPECT_EQ(shown.Caption, "Обновление");
    EXPECT_EQ(shown.Message, c.message);
    EXPECT_EQ(shown.Buttons, c.buttons);
    EXPECT_EQ(shown.SideButtons, c.side);
  }
}

// The first dialog takes mrYes and opens its detail because the last argument asks for it. The
// second, called without that argument, takes mrAbort with the detail closed.
TEST_F(MsgDlgTest, ShowDlgAnswersTheButtonPressedAndOpensTheDetail) {
  ScopedFakeUi ui;
  ui->Answers({mrYes, mrAbort});
  const TMsgDlgButtons set{B::Yes, B::No, B::Abort};
  EXPECT_EQ(TMsgDlg::ShowDlg(TMsgDlgType::Confirmation, "Заменить?", "a.dll", set, "", true),
            mrYes);
  EXPECT_EQ(TMsgDlg::ShowDlg(TMsgDlgType::Confirmation, "Заменить?", "a.dll", set), mrAbort);
  const std::vector<MessageDialogRequest> shown = ui->MessageDialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].DetailShown);
  EXPECT_FALSE(shown[1].DetailShown);
}

// LF becomes CR LF, but an existing CR LF and a lone CR are kept as they are. Info becomes the
// detail, and an exception without it gets an empty detail.
TEST_F(MsgDlgTest, ExceptionTextTakesMsgAndInfoWithWindowsLineBreaks) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    TExceptionText text;
  };
  const Case cases[] = {
      {"an ENError with Info",
       std::make_exception_ptr(ENError::WithInfo("Нет связи\nс сервером", "стек\nвызовов")),
       {"Нет связи\r\nс сервером", "стек\r\nвызовов"}},
      {"line breaks already right stay",
       std::make_exception_ptr(ENError::WithInfo("a\r\nb", "\n\nc\r\n")),
       {"a\r\nb", "\r\n\r\nc\r\n"}},
      {"a lone carriage return stays",
       std::make_exception_ptr(ENError("Произошла серверная ошибка \rXEL-0042", -1)),
       {"Произошла серверная ошибка \rXEL-0042", ""}},
      {"an ENError without a message of its own shows its text",
       std::make_exception_ptr(ENError::Formatted("Сессия занята")),
       {"Сессия занята", ""}},
      {"our other exceptions",
       std::make_exception_ptr(Exception("XML format error\n")),
       {"XML format error\r\n", ""}},
      {"any std::exception", std::make_exception_ptr(std::runtime_error("plain")), {"plain", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(TMsgDlg::ExceptionText(e), c.text);
    }
  }
}

// An EOleException's description is parsed as XML. The first MESSAGE and the first ALTERMSG found
// anywhere below the root give the message and the detail, and the root element itself does not
// count. Text that does not parse is used whole, and an EOleSysError's description is not parsed.
TEST_F(MsgDlgTest, ExceptionTextOfACOMAutomationErrorReadsItsXml) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    TExceptionText text;
  };
  const auto ole = [](const char* description) {
    return std::make_exception_ptr(com::EOleException(description, com::E_FAIL));
  };
  const Case cases[] = {
      {"the first MESSAGE and ALTERMSG anywhere below the root",
       ole("<ERROR code=\"-1\"><DATA><MESSAGE><![CDATA[Связь\nпотеряна]]></MESSAGE></DATA>"
           "<MESSAGE><![CDATA[второе]]></MESSAGE><ALTERMSG><![CDATA[подробно]]></ALTERMSG>"
           "<ALTERMSG><![CDATA[ещё]]></ALTERMSG></ERROR>"),
       {"Связь\r\nпотеряна", "подробно"}},
      {"no ALTERMSG",
       ole("<ERROR><MESSAGE><![CDATA[Ошибка сервера]]></MESSAGE></ERROR>"),
       {"Ошибка сервера", ""}},
      {"the root itself is not below the root",
       ole("<MESSAGE><![CDATA[корень]]></MESSAGE>"),
       {"", ""}},
      {"a description that is not XML",
       ole("Нет связи\nс сервером"),
       {"Нет связи\r\nс сервером", ""}},
      {"a COM system error is not read as XML",
       std::make_exception_ptr(
           com::EOleSysError("<ERROR><MESSAGE><![CDATA[x]]></MESSAGE></ERROR>", com::E_FAIL)),
       {"<ERROR><MESSAGE><![CDATA[x]]></MESSAGE></ERROR>", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(TMsgDlg::ExceptionText(e), c.text);
    }
  }
}

// Both calls show an error with the single side OK and return mrOk; the empty message becomes the
// generic error text.
TEST_F(MsgDlgTest, ShowExceptionIsAnErrorWithSideButtons) {
  ScopedFakeUi ui;
  EXPECT_EQ(TMsgDlg::ShowException(ENError::WithInfo("Сбой\nзагрузки", "подробности")), mrOk);
  EXPECT_EQ(TMsgDlg::ShowException(std::runtime_error("")), mrOk);
  const std::vector<MessageDialogRequest> shown = ui->MessageDialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Type, TMsgDlgType::Error);
  EXPECT_EQ(shown[0].Message, "Сбой\r\nзагрузки.");
  EXPECT_EQ(shown[0].Detail, "подробности");
  EXPECT_TRUE(shown[0].SideButtons);
  EXPECT_EQ(shown[0].Buttons, (std::vector<DialogButton>{{kSideOk, mrOk}}));
  EXPECT_EQ(shown[1].Message, "Ошибка.") << "an empty message of an error";
  EXPECT_EQ(shown[1].Detail, "") << "so \">>\" is disabled";
}

}  // namespace
}  // namespace xel2
