/*
 * Tests TNErrorDlg, which gathers one error (Init) or several (ShowError) and turns them through
 * Request(developer) into the ErrorDialogRequest a UI shows: caption, title, icon, buttons, Enter
 * and Escape results, one entry per message with its picture flag, details, server response and
 * copy text. Whether every error may be ignored picks the title, icon and buttons. A response
 * holding an ERROR-LIST is split into one entry per E element. ShowDlg hands such a request for an
 * ENError to the UI, here a ScopedFakeUi that records each dialog and returns a preset answer.
 * DeveloperMode, read from the environment, decides whether the response is offered.
 */
#include "ui/n_error_dlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/fake_ui.h"
#include "support/scoped_env.h"
#include "support/scoped_title.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using testing::ScopedEnvVars;
using testing::ScopedFakeUi;

// Plain title, expected whenever at least one error may not be ignored.
constexpr const char* kTitle = "Ошибки при выполнении операции.";
// Question title, expected only when every error may be ignored.
constexpr const char* kIgnoreTitle = "Ошибки при выполнении операции. Игнорировать?";

// The last button of each set answers mrCancel, which every request expects as its CancelResult.
const std::vector<DialogButton> kOkOnly = {{"OK", mrCancel}};
const std::vector<DialogButton> kYesNo = {{"Да", mrYes}, {"Нет", mrCancel}};
const std::vector<DialogButton> kYesAllNo = {
    {"Да", mrYes}, {"Да для всех", mrYesToAll}, {"Нет", mrCancel}};

// An error answer's XML whose ERROR-LIST element is spelt ListName.
std::string ErrorListXml(const std::string& listName) {
  // Three E elements with flags 1, 2 and 7 are expected to give pictures true, false, true. The
  // third message is split over two CDATA sections that are expected joined into one text. The
  // outer MESSAGE never becomes an entry once a list is found.
  return "<ERROR code=\"3\"><MESSAGE><![CDATA[общее]]></MESSAGE><" + listName +
         "><E flags=\"1\"><MESSAGE><![CDATA[первая]]></MESSAGE></E>"
         "<E flags=\"2\"><MESSAGE><![CDATA[вторая]]></MESSAGE></E>"
         "<E flags=\"7\"><MESSAGE><![CDATA[тре]]><![CDATA[тья]]></MESSAGE></E></" +
         listName + "></ERROR>";
}

// title_ sets the application title for each test's life, and every request expects it back as
// Caption.
class NErrorDlgTest : public ::testing::Test {
 private:
  testing::ScopedApplicationTitle title_{"Обновление"};
};

TEST_F(NErrorDlgTest, WhatMayBeIgnoredDecidesTitleIconAndButtons) {
  struct Case {
    const char* name;
    bool canIgnore;
    bool canIgnoreAll;
    std::string title;
    DialogIcon icon;
    std::vector<DialogButton> buttons;
    ModalResult enter;
  };
  // canIgnoreAll has no effect unless canIgnore is set. With both set, a "yes to all" button is
  // added. Enter answers mrYes only when the dialog asks a question, and the entry's picture
  // equals canIgnore.
  const Case cases[] = {
      {"not ignorable", false, false, kTitle, DialogIcon::Error, kOkOnly, mrCancel},
      {"not ignorable, whatever its parameters", false, true, kTitle, DialogIcon::Error, kOkOnly,
       mrCancel},
      {"ignorable without parameters", true, false, kIgnoreTitle, DialogIcon::Question, kYesNo,
       mrYes},
      {"ignorable with parameters", true, true, kIgnoreTitle, DialogIcon::Question, kYesAllNo,
       mrYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNErrorDlg dialog;
    // An empty response leaves the message itself as the only entry.
    dialog.Init("", "Остаток отрицательный", "", c.canIgnore, c.canIgnoreAll);
    const ErrorDialogRequest request = dialog.Request(false);
    EXPECT_EQ(request.Caption, "Обновление");
    EXPECT_EQ(request.Title, c.title);
    EXPECT_EQ(request.Icon, c.icon);
    EXPECT_EQ(request.Buttons, c.buttons);
    EXPECT_EQ(request.DefaultResult, c.enter);
    EXPECT_EQ(request.CancelResult, mrCancel);
    EXPECT_EQ(request.Entries,
              (std::vector<ErrorDialogEntry>{{"Остаток отрицательный", c.canIgnore}}));
  }
}

TEST_F(NErrorDlgTest, AnErrorListInTheResponseGivesOneEntryEachWithItsPicture) {
  // The list element is matched whatever its letter case, and in each spelling the passed message
  // "общее" is replaced by the list's entries.
  for (const char* listName : {"ERROR-LIST", "error-list", "Error-List"}) {
    SCOPED_TRACE(listName);
    TNErrorDlg dialog;
    dialog.Init(ErrorListXml(listName), "общее", "", true, false);
    EXPECT_EQ(
        dialog.Request(false).Entries,
        (std::vector<ErrorDialogEntry>{{"первая", true}, {"вторая", false}, {"третья", true}}));
  }
}

TEST_F(NErrorDlgTest, ErrorListFlagsThatAreNoNumberCountAsZero) {
  TNErrorDlg dialog;
  // A missing flags attribute, an empty one and "x" are all expected to give false, while -1 gives
  // true. The E with no MESSAGE still yields an entry with empty text.
  dialog.Init(
      "<R><ERROR-LIST><E><MESSAGE><![CDATA[a]]></MESSAGE></E><E flags=\"\"/>"
      "<E flags=\"x\"><MESSAGE><![CDATA[c]]></MESSAGE></E><E flags=\"-1\"><MESSAGE>"
      "<![CDATA[d]]></MESSAGE></E></ERROR-LIST></R>",
      "общее", "", false, false);
  EXPECT_EQ(dialog.Request(false).Entries,
            (std::vector<ErrorDialogEntry>{{"a", false}, {"", false}, {"c", false}, {"d", true}}));
}

TEST_F(NErrorDlgTest, TheResponseIsOfferedOnlyInDeveloperModeAndTheDetailsWhenThereAreAny) {
  struct Case {
    const char* name;
    std::string response;
    std::string exInfo;
    bool developer;
    std::string details;
    std::string shownResponse;
    std::vector<ErrorDialogEntry> entries;
  };
  // Details always echo exInfo. Response stays empty unless developer mode is on. An XML response
  // is expected rewritten: the extra spaces in the fourth case are gone, so it is not copied
  // verbatim. A response that does not parse is shown exactly as given.
  const Case cases[] = {
      {"nothing technical", "", "", true, "", "", {{"Сбой", false}}},
      {"details", "", "стек", false, "стек", "", {{"Сбой", false}}},
      {"XML response without developer mode",
       "<ERROR code=\"1\"/>",
       "",
       false,
       "",
       "",
       {{"Сбой", false}}},
      {"XML response in developer mode",
       "<ERROR   code=\"1\"/>",
       "",
       true,
       "",
       "<ERROR code=\"1\"/>",
       {{"Сбой", false}}},
      {"a response that is no XML is kept as it is",
       "XEL-0001 bad <",
       "why",
       true,
       "why",
       "XEL-0001 bad <",
       {{"Сбой", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNErrorDlg dialog;
    dialog.Init(c.response, "Сбой", c.exInfo, false, false);
    const ErrorDialogRequest request = dialog.Request(c.developer);
    EXPECT_EQ(request.Details, c.details);
    EXPECT_EQ(request.Response, c.shownResponse);
    EXPECT_EQ(request.Entries, c.entries);
  }
}

// The buttons are OK only if any error is not ignorable. Otherwise "yes to all" is offered when
// any error carries parameters, and plain yes/no when none does. Entries keep call order, each
// with its own picture.
TEST_F(NErrorDlgTest, AListIsIgnorableOnlyWhenEveryErrorIs) {
  struct Case {
    const char* name;
    std::vector<TNErrorRecord> errors;
    std::vector<DialogButton> buttons;
  };
  // Record fields run in Init's argument order: response, message, details, may ignore, has
  // parameters.
  const TNErrorRecord plain{"", "нельзя", "", false, false};
  const TNErrorRecord ignorable{"", "можно", "", true, false};
  const TNErrorRecord withParams{"", "можно по коду", "", true, true};
  const TNErrorRecord paramsButNotIgnorable{"", "странная", "", false, true};
  const Case cases[] = {
      {"one of two is not ignorable", {ignorable, plain}, kOkOnly},
      {"the last is not ignorable", {withParams, plain}, kOkOnly},
      {"the first is not ignorable", {plain, ignorable, withParams}, kOkOnly},
      {"all ignorable", {ignorable, ignorable}, kYesNo},
      {"any with parameters offers all", {ignorable, withParams}, kYesAllNo},
      {"parameters do not make an error ignorable", {ignorable, paramsButNotIgnorable}, kOkOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNErrorDlg dialog;
    for (const TNErrorRecord& error : c.errors) dialog.ShowError(error);
    const ErrorDialogRequest request = dialog.Request(false);
    EXPECT_EQ(request.Buttons, c.buttons);
    ASSERT_EQ(request.Entries.size(), c.errors.size());
    for (size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(request.Entries[i], (ErrorDialogEntry{c.errors[i].Message, c.errors[i].Ignorable}));
    }
  }
}

TEST_F(NErrorDlgTest, AListGathersEntriesResponsesAndDetailsOfEveryError) {
  TNErrorDlg dialog;
  // This list response expands into its three entries in place, ahead of the later errors.
  dialog.ShowError({ErrorListXml("ERROR-LIST"), "общее", "первый стек", true, false});
  dialog.ShowError({"", "без ответа", "", true, false});
  dialog.ShowError({"<ERROR code=\"2\"/>", "второе", "второй стек", true, false});
  dialog.ShowError({"XEL-0001 bad <", "не XML", "", true, false});
  const ErrorDialogRequest request = dialog.Request(true);
  EXPECT_EQ(request.Entries, (std::vector<ErrorDialogEntry>{{"первая", true},
                                                            {"вторая", false},
                                                            {"третья", true},
                                                            {"без ответа", true},
                                                            {"второе", true},
                                                            {"не XML", true}}));
  // Details of errors that have them are joined with CRLF, and the empty ones are skipped.
  EXPECT_EQ(request.Details, "первый стек\r\nвторой стек");
  const std::string first = ErrorListXml("ERROR-LIST");
  // The non-XML response is dropped, so only two responses are joined with CRLF.
  EXPECT_EQ(request.Response, first + "\r\n<ERROR code=\"2\"/>")
      << "of a list only the answers that are XML are shown";
}

TEST_F(NErrorDlgTest, CopyTextJoinsCaptionEntriesAndDetails) {
  TNErrorDlg dialog;
  dialog.Init(
      "<R><ERROR-LIST><E><MESSAGE><![CDATA[a]]></MESSAGE></E><E/>"
      "<E><MESSAGE><![CDATA[b]]></MESSAGE></E></ERROR-LIST></R>",
      "общее", "стек", false, false);
  // Expected: caption, the non-empty entry texts, then details, with "\r\r" between each part. The
  // empty <E/> adds nothing.
  EXPECT_EQ(dialog.Request(false).CopyText, "Обновление\r\ra\r\rb\r\rстек");
  // Init replaces the earlier error rather than adding to it.
  dialog.Init("", "", "", false, false);
  // Even with an empty message and no details, both "\r\r" separators remain.
  EXPECT_EQ(dialog.Request(false).CopyText, "Обновление\r\r\r\r");
}

TEST_F(NErrorDlgTest, InitEmptiesTheDialog) {
  TNErrorDlg dialog;
  dialog.Init("<R/>", "старое", "стек", false, true);
  dialog.Init();
  const ErrorDialogRequest request = dialog.Request(true);
  EXPECT_TRUE(request.Entries.empty());
  EXPECT_EQ(request.Details, "");
  EXPECT_EQ(request.Response, "");
  // After the reset, the earlier canIgnoreAll=true no longer adds "yes to all".
  EXPECT_EQ(request.Buttons, kYesNo) << "ignorable until an error says otherwise";
}

TEST_F(NErrorDlgTest, DeveloperModeIsTheVariableDeveloperSetToOne) {
  struct Case {
    const char* value;  // null: not set
    bool on;
  };
  // Only the exact text "1" turns developer mode on; a trailing space or "true" does not.
  const Case cases[] = {{nullptr, false}, {"1", true},     {"0", false},
                        {"", false},      {"true", false}, {"1 ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnvVars env;
    env.Set("developer", c.value ? c.value : "");
    // For the unset case the variable is set and then removed, so it is absent when DeveloperMode
    // runs.
    if (!c.value) unsetenv("developer");
    EXPECT_EQ(DeveloperMode(), c.on);
  }
}

TEST_F(NErrorDlgTest, ShowDlgOfAnENErrorOffersWhatItCarries) {
  const ENError fromServer = ENError::CreateFromServerResult(
      "<ERROR code=\"77\"><MESSAGE><![CDATA[Остаток]]></MESSAGE><ALTERMSG><![CDATA[почему]]>"
      "</ALTERMSG><IGNORE_PARAMS><IGNORE_PARAMS CODE=\"10\" PARAM=\"A\"/></IGNORE_PARAMS>"
      "</ERROR>");
  // This code-only answer has no ignore list, and its message is whatever ENError derives, taken
  // from Msg() instead of written out.
  const ENError emptyList = ENError::CreateFromServerResult("<ERROR code=\"5\"/>");
  const ENError ownError("Не найден файл", -1);
  struct Case {
    const char* name;
    const ENError* error;
    bool canIgnore;
    std::vector<DialogButton> buttons;
    std::string message;
    std::string details;
  };
  // A non-empty IGNORE_PARAMS list adds "yes to all" unless canIgnore is false. ALTERMSG is
  // expected as the details.
  const Case cases[] = {
      {"ignore parameters offer all", &fromServer, true, kYesAllNo, "Остаток", "почему"},
      {"not ignorable when the caller says so", &fromServer, false, kOkOnly, "Остаток", "почему"},
      {"an empty ignore list offers no all", &emptyList, true, kYesNo, emptyList.Msg(), ""},
      {"no ignore list at all", &ownError, true, kYesNo, "Не найден файл", ""},
  };
  ScopedEnvVars env;
  // With developer mode on, a response is shown exactly when the error carries response data, as
  // checked at the end of each case.
  env.Set("developer", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFakeUi ui;
    // The fake UI answers with the first button's result, and ShowDlg must return that answer
    // unchanged.
    ui->Answer(c.buttons.front().Result);
    EXPECT_EQ(TNErrorDlg::ShowDlg(*c.error, c.canIgnore), c.buttons.front().Result);
    ASSERT_EQ(ui->ErrorDialogs().size(), 1u);
    const ErrorDialogRequest shown = ui->ErrorDialogs()[0];
    EXPECT_EQ(shown.Buttons, c.buttons);
    EXPECT_EQ(shown.Entries, (std::vector<ErrorDialogEntry>{{c.message, c.canIgnore}}));
    EXPECT_EQ(shown.Details, c.details);
    EXPECT_EQ(shown.Response.empty(), c.error->ResponseData().empty()) << "developer mode";
  }
}

}  // namespace
}  // namespace xel2
