/*
 * Tests the dialogs built from server errors. ErrorRecordOf copies a parsed error into a record.
 * ShowServerErrorDialog shows one dialog for a list of errors through ScopedFakeUi, which records
 * each request and returns a preset answer. The buttons depend on whether every error is
 * ignorable, and the details join each error's extra info with CRLF. The "developer" environment
 * variable decides whether the server answer is included.
 */
#include "session/result_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_ui.h"
#include "support/scoped_env.h"
#include "ui/application_title.h"

namespace xel2 {
namespace {

using testing::ScopedEnvVars;
using testing::ScopedFakeUi;

INServerErrorPtr ErrorOf(const std::string& text) {
  INServerErrorPtr error;
  // Fails the test when the text is not recognised; the pointer is then null.
  EXPECT_TRUE(TryGetServerError(text, error)) << text;
  return error;
}

const std::string kIgnorableWithPairs =
    "error:<ERROR code=\"77\"><MESSAGE><![CDATA[Остаток]]></MESSAGE><ALTERMSG><![CDATA[стек 1]]>"
    "</ALTERMSG><IGNORE_PARAMS><IGNORE_PARAMS CODE=\"10\" PARAM=\"A\"/></IGNORE_PARAMS></ERROR>";
const std::string kIgnorable =
    "error:<ERROR code=\"78\"><MESSAGE><![CDATA[Лимит]]></MESSAGE><ALTERMSG><![CDATA[стек 2]]>"
    "</ALTERMSG><IGNORE_PARAMS/></ERROR>";
const std::string kPlain = "XEL-0005 Нет прав";

TEST(ResultDialogsTest, TheRecordOfAServerErrorIsWhatTheDialogReads) {
  const TNErrorRecord record = ErrorRecordOf(*ErrorOf(kIgnorableWithPairs));
  // substr(6) drops the six-byte "error:" prefix.
  EXPECT_EQ(record.ResponseData, kIgnorableWithPairs.substr(6));
  EXPECT_EQ(record.Message, "Остаток");
  EXPECT_EQ(record.ExInfo, "стек 1");
  EXPECT_TRUE(record.Ignorable);
  EXPECT_TRUE(record.HasIgnoreParams);
  const TNErrorRecord plain = ErrorRecordOf(*ErrorOf(kPlain));
  EXPECT_EQ(plain.ResponseData, "") << "only an \"error:\" answer carries its response";
  EXPECT_FALSE(plain.Ignorable);
}

TEST(ResultDialogsTest, AListOfErrorsIsShownInOneDialog) {
  struct Case {
    const char* name;
    std::vector<std::string> errors;
    std::vector<DialogButton> buttons;
    std::vector<ErrorDialogEntry> entries;
    std::string details;
  };
  const Case cases[] = {
      {"all ignorable, one with pairs",
       {kIgnorable, kIgnorableWithPairs},
       {{"Да", mrYes}, {"Да для всех", mrYesToAll}, {"Нет", mrCancel}},
       {{"Лимит", true}, {"Остаток", true}},
       "стек 2\r\nстек 1"},
      {"one not ignorable",
       {kIgnorableWithPairs, kPlain},
       {{"OK", mrCancel}},
       {{"Остаток", true}, {"Произошла серверная ошибка\rXEL-0005 Нет прав", false}},
       "стек 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<INServerErrorPtr> errors;
    for (const std::string& text : c.errors) errors.push_back(ErrorOf(text));
    ScopedFakeUi ui;
    // The fake returns the first button's result, which ShowServerErrorDialog must pass back.
    ui->Answer(c.buttons.front().Result);
    EXPECT_EQ(ShowServerErrorDialog(errors), c.buttons.front().Result);
    ASSERT_EQ(ui->ErrorDialogs().size(), 1u);
    const ErrorDialogRequest shown = ui->ErrorDialogs()[0];
    EXPECT_EQ(shown.Title, ServerErrorDialogRequest(errors, false).Title);
    EXPECT_EQ(shown.Buttons, c.buttons);
    EXPECT_EQ(shown.Entries, c.entries);
    EXPECT_EQ(shown.Details, c.details);
  }
}

TEST(ResultDialogsTest, AnEmptyListShowsNothing) {
  ScopedFakeUi ui;
  EXPECT_EQ(ShowServerErrorDialog(std::vector<INServerErrorPtr>{}), mrNone);
  EXPECT_TRUE(ui->ShownItems().empty());
}

TEST(ResultDialogsTest, TheServerAnswerIsShownInDeveloperModeOnly) {
  for (const char* developer : {"1", "0"}) {
    SCOPED_TRACE(developer);
    ScopedEnvVars env;
    env.Set("developer", developer);
    ScopedFakeUi ui;
    ShowServerErrorDialog(*ErrorOf(kIgnorable));
    const std::string response = ui->ErrorDialogs().at(0).Response;
    // The response stays empty unless "developer" is exactly "1".
    EXPECT_EQ(response.empty(), std::string(developer) != "1") << response;
  }
}

}  // namespace
}  // namespace xel2
