/*
 * Tests the console text formatters. A button row ends with "-> " and the answer's caption. A
 * header names the icon kind in brackets. Message text is split into lines at line breaks. Error
 * dialogs print their entries, details after ">> " and response after "<< ".
 */
#include "ui_console/console_text.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/message_box_flags.h"

namespace xel2 {
namespace {

TEST(ConsoleTextTest, TheAnswerIsNamedByItsButton) {
  const std::vector<DialogButton> yesNo = {{"Да", mrYes}, {"Нет", mrCancel}};
  EXPECT_EQ(FormatButtons(yesNo, mrCancel, mrCancel), "[Да] [Нет] -> Нет\n");
  // With no buttons, the cancel answer is printed as Esc.
  EXPECT_EQ(FormatButtons({}, mrCancel, mrCancel), "-> Esc\n");
  // An answer that no button carries is printed as its number.
  EXPECT_EQ(FormatButtons(yesNo, mrClose, mrCancel), "[Да] [Нет] -> 8\n");
}

TEST(ConsoleTextTest, HeaderNamesTheKindOfMessage) {
  EXPECT_EQ(FormatHeader("Заголовок", DialogIcon::Error), "--- Заголовок [error] ---\n");
  EXPECT_EQ(FormatHeader("Заголовок", DialogIcon::None), "--- Заголовок ---\n");
}

TEST(ConsoleTextTest, AFinalLineBreakAddsNoEmptyLine) {
  EXPECT_EQ(FormatMessageBox("C", "a\r\n", MB_OK, IDOK), "--- C ---\na\n[OK] -> OK\n");
  // Only the final line break is dropped, so two breaks still leave one empty line.
  EXPECT_EQ(FormatMessageBox("C", "a\r\n\r\n", MB_OK, IDOK), "--- C ---\na\n\n[OK] -> OK\n");
  EXPECT_EQ(FormatMessageBox("C", "", MB_OK, IDOK), "--- C ---\n[OK] -> OK\n");
}

TEST(ConsoleTextTest, ErrorDialogShowsEveryPart) {
  ErrorDialogRequest request;
  request.Caption = "Обновление клиентской части";
  request.Title = "Ошибки при выполнении операции.";
  // A CR inside an entry starts another "- " line.
  request.Entries = {{"Первая", false}, {"Вторая\rстрока", true}};
  request.Details = "technical";
  request.Response = "<ERROR/>";
  request.Buttons = {{"OK", mrCancel}};
  request.DefaultResult = mrCancel;
  EXPECT_EQ(FormatErrorDialog(request, mrCancel),
            "--- Обновление клиентской части [error] ---\n"
            "Ошибки при выполнении операции.\n"
            "- Первая\n"
            "- Вторая\n"
            "- строка\n"
            ">> technical\n"
            "<< <ERROR/>\n"
            "[OK] -> OK\n");
}

}  // namespace
}  // namespace xel2
