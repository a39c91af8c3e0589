/*
 * Tests how server answers are recognised as errors. TryGetServerError accepts plain "XEL-" text
 * or XML after "error:" or "exception:", and the parsed error exposes its fields. The tests also
 * cover turning errors into exceptions and the handled flag that changes raising into aborting.
 * Other helpers write ignore_exception elements into a job's task document, remove completed
 * subtasks after a batch answer, and check a job's result. The handler registry and dialog
 * requests are tested as well. Jobs come from JobOn and errors from ErrorOf, which fails the test
 * for unrecognised text.
 */
#include "session/server_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/error_handlers.h"
#include "session/result_dialogs.h"
#include "session/server_job.h"
#include "support/fake_ui.h"
#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {
namespace {

constexpr const char* kIgnorableXml =
    "<ERROR code=\"77\"><MESSAGE><![CDATA[Сумма превышена]]></MESSAGE>"
    "<ALTERMSG><![CDATA[limit 10]]></ALTERMSG><PARAMS><![CDATA[p=1]]></PARAMS>"
    "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"10\" PARAM=\"A\"/>"
    "<IGNORE_PARAMS CODE=\"11\" PARAM=\"B\"/></IGNORE_PARAMS></ERROR>";

INServerErrorPtr ErrorOf(const std::string& text) {
  INServerErrorPtr error;
  EXPECT_TRUE(TryGetServerError(text, error)) << text;
  return error;
}

INServerJobPtr JobOn(const std::string& taskXml) {
  return std::make_shared<TNServerJob>(nullptr, LoadXMLRoot(taskXml), kJobSubmitOnCaller);
}

// The ignore_exception children of a task element as "id|param" ("id" alone without param).
std::vector<std::string> IgnoreElements(const XmlNode& task) {
  std::vector<std::string> found;
  for (const XmlNode& child : ChildElements(task)) {
    if (child.Name() != "ignore_exception") continue;
    // A child without an id shows up as "?".
    std::string item = child.Attribute("id").value_or("?");
    if (const auto param = child.Attribute("param")) item += "|" + *param;
    found.push_back(item);
  }
  return found;
}

TEST(ServerErrorTest, RecognisesTheThreeErrorForms) {
  struct Case {
    std::string text;
    std::string type;
    std::string data;
    std::string message;
    int code;
  };
  const Case cases[] = {
      {"XEL-1234 Нет прав", "XEL-", "XEL-1234 Нет прав",
       "Произошла серверная ошибка\rXEL-1234 Нет прав", 1234},
      {"XEL-12ab broken", "XEL-", "XEL-12ab broken", "Произошла серверная ошибка\rXEL-12ab broken",
       -1},
      {"XEL-$1F0 hex is no code", "XEL-", "XEL-$1F0 hex is no code",
       "Произошла серверная ошибка\rXEL-$1F0 hex is no code", -1},
      {"error:  <ERROR code=\"5\"><MESSAGE><![CDATA[m]]></MESSAGE></ERROR> ",
       "error:", "<ERROR code=\"5\"><MESSAGE><![CDATA[m]]></MESSAGE></ERROR>", "m", 5},
      {"exception:<ERROR><MESSAGE><![CDATA[lost]]></MESSAGE></ERROR>",
       "exception:", "<ERROR><MESSAGE><![CDATA[lost]]></MESSAGE></ERROR>", "lost", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const INServerErrorPtr error = ErrorOf(c.text);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetSourceType(), c.type);
    EXPECT_EQ(error->GetSourceData(), c.data);
    EXPECT_EQ(error->GetMessage(), c.message);
    EXPECT_EQ(error->GetCode(), c.code);
    EXPECT_FALSE(error->GetHandled());
  }
}

TEST(ServerErrorTest, OtherAnswersAreNoError) {
  // The prefix must start the text in lower case and "XEL" needs its dash; on false the pointer
  // stays null.
  for (const char* text : {"<ANSWER/>", "", "Error: capital", " error:<ERROR/>", "XEL", "job"}) {
    SCOPED_TRACE(text);
    INServerErrorPtr error;
    EXPECT_FALSE(TryGetServerError(text, error));
    EXPECT_FALSE(error);
  }
}

TEST(ServerErrorTest, MalformedErrorXmlRaisesTheXmlError) {
  INServerErrorPtr error;
  // Broken XML after a known prefix throws the parser's error instead of returning false.
  EXPECT_THROW(TryGetServerError("error:<ERROR><MESSAGE>", error), EDOMParseError);
}

TEST(ServerErrorTest, ReadsTheErrorDocument) {
  const INServerErrorPtr error = ErrorOf(std::string("error:") + kIgnorableXml);
  EXPECT_EQ(error->GetMessage(), "Сумма превышена");
  EXPECT_EQ(error->GetExInfo(), "limit 10");
  EXPECT_EQ(error->GetParams(), "p=1");
  EXPECT_EQ(error->GetCode(), 77);
  EXPECT_TRUE(error->GetIgnorable());
  EXPECT_TRUE(error->HasIgnoreParams());
  ASSERT_EQ(error->GetIgnoreParamCount(), 2);
  EXPECT_EQ(error->GetIgnoreParamCode(1), "11");
  EXPECT_EQ(error->GetIgnoreParamValue(1), "B");
  // Pair indices run from 0 to the count minus one; index 2 of two pairs throws.
  EXPECT_THROW(error->GetIgnoreParamCode(2), std::out_of_range);
  EXPECT_EQ(error->GetResponseData(), kIgnorableXml);
  // Only a server's own error answer is offered as the response.
  EXPECT_EQ(ErrorOf(std::string("exception:") + kIgnorableXml)->GetResponseData(), "");
}

TEST(ServerErrorTest, CreateExceptionCarriesEverything) {
  const ENError e = ErrorOf(std::string("error:") + kIgnorableXml)->CreateException();
  // Message carries the raw XML, while Msg carries the MESSAGE text.
  EXPECT_EQ(e.Message(), kIgnorableXml);
  EXPECT_EQ(e.Msg(), "Сумма превышена");
  EXPECT_EQ(e.Info(), "limit 10");
  EXPECT_EQ(e.Params(), "p=1");
  EXPECT_EQ(e.Code(), 77);
  ASSERT_NE(e.IgnoreParams(), nullptr);
  ASSERT_EQ(e.IgnoreParams()->size(), 2u);
  EXPECT_EQ((*e.IgnoreParams())[0].Code, "10");
  EXPECT_EQ((*e.IgnoreParams())[0].Param, "A");
}

TEST(ServerErrorTest, RaiseOrAbortIsSilentOnlyWhenHandled) {
  const INServerErrorPtr error = ErrorOf("XEL-0042 x");
  EXPECT_THROW(error->RaiseOrAbort(), ENError);
  EXPECT_THROW(error->RaiseOrAbortWith(std::make_exception_ptr(Exception("own"))), Exception);
  // With no exception given and the error not yet handled, the call returns without throwing.
  error->RaiseOrAbortWith(nullptr);
  error->SetHandled(true);
  error->SetHandled(false);  // handled never goes back
  EXPECT_TRUE(error->GetHandled());
  for (const auto& raise :
       {std::function<void()>([&] { error->RaiseOrAbort(); }), std::function<void()>([&] {
          error->RaiseOrAbortWith(std::make_exception_ptr(Exception("own")));
        })}) {
    try {
      raise();
      ADD_FAILURE() << "a handled error aborts";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.Message(), "Operation aborted");
      // Once handled, both calls abort, and the reason carries the error's message.
      EXPECT_EQ(e.Reason(), "Произошла серверная ошибка\rXEL-0042 x") << "why, for the log";
    }
  }
}

TEST(ServerErrorTest, AssignIgnoreParamsWritesIgnoreElements) {
  struct Case {
    const char* name;
    std::string error;
    bool codeOnly;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"with params", std::string("error:") + kIgnorableXml, false, {"10|A", "11|B"}},
      {"codes only", std::string("error:") + kIgnorableXml, true, {"10", "11"}},
      {"empty IGNORE_PARAMS: the error's own code",
       "error:<ERROR code=\"33\"><IGNORE_PARAMS/></ERROR>",
       false,
       {"33"}},
      {"no code in the pairs",
       "error:<ERROR code=\"34\"><IGNORE_PARAMS><IGNORE_PARAMS PARAM=\"x\"/></IGNORE_PARAMS>"
       "</ERROR>",
       false,
       {"34"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const INServerJobPtr job = JobOn("<DOC action=\"save\"><ROW/></DOC>");
    ErrorOf(c.error)->AssignIgnoreParams(job, c.codeOnly);
    EXPECT_EQ(IgnoreElements(job->GetTaskDoc()), c.expected);
  }
}

TEST(ServerErrorTest, EmptyIgnoreParamsIsIgnorableWithoutPairs) {
  const INServerErrorPtr error = ErrorOf("error:<ERROR code=\"33\"><IGNORE_PARAMS/></ERROR>");
  // An IGNORE_PARAMS element alone makes the error ignorable; without it the error is not.
  EXPECT_TRUE(error->GetIgnorable());
  EXPECT_FALSE(error->HasIgnoreParams());
  EXPECT_FALSE(ErrorOf("error:<ERROR code=\"33\"/>")->GetIgnorable());
}

TEST(ServerErrorTest, BatchResultsRemoveCompletedSubtasks) {
  struct Case {
    const char* name;
    std::string answer;
    bool error;
    std::vector<std::string> remaining;
  };
  const std::string failed =
      R"(<R completed="false"><errStr><![CDATA[<ERROR code="9"><MESSAGE><![CDATA[third]]]]><![CDATA[></MESSAGE></ERROR>]]></errStr></R>)";
  const Case cases[] = {
      {"true, true, false",
       "<A><R completed=\"true\"/><R completed=\"true\"/>" + failed + "</A>",
       true,
       {"C", "D"}},
      {"not processed steps over",
       "<A><R completed=\"true\"/><R/><R completed=\"true\"/><R completed=\"true\"/></A>",
       false,
       {"B"}},
      {"skipped nodes do not pair",
       "<A>text<ignore_exception id=\"1\"/><R completed=\"true\"/></A>",
       false,
       {"B", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text node "x" and the ignore_exception element are not subtasks.
    const XmlNode task = LoadXMLRoot("<TASK><A/><ignore_exception id=\"5\"/>x<B/><C/><D/></TASK>");
    INServerErrorPtr error;
    EXPECT_EQ(CheckBatchResults(task, LoadXMLRoot(c.answer), error), c.error);
    std::vector<std::string> remaining;
    for (const XmlNode& child : ChildElements(task)) {
      if (child.Name() != "ignore_exception") remaining.push_back(child.Name());
    }
    EXPECT_EQ(remaining, c.remaining);
    if (c.error) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->GetSourceType(), "error:");
      EXPECT_EQ(error->GetMessage(), "third");
      EXPECT_EQ(error->GetCode(), 9);
    }
  }
}

TEST(ServerErrorTest, CheckJobResultClearsAPlainErrorAnswer) {
  const INServerJobPtr job = JobOn("<DOC/>");
  job->SetResultData("XEL-0042 denied");
  INServerErrorPtr error;
  EXPECT_TRUE(CheckJobResult(job, error));
  // A plain "XEL-" answer is turned into the error and cleared from the job; an ordinary answer is
  // left as it was.
  EXPECT_EQ(error->GetCode(), 42);
  EXPECT_EQ(job->GetResultData(), "");

  job->SetResultData("<OK/>");
  EXPECT_FALSE(CheckJobResult(job, error));
  EXPECT_EQ(job->GetResultData(), "<OK/>");
}

TEST(ServerErrorTest, CheckJobResultOfABatchKeepsTheAnswerRoot) {
  const INServerJobPtr job = JobOn("<TASK><A/><B/></TASK>");
  job->SetResultData(
      "<ANSWER><R completed=\"true\"/><R completed=\"false\"><errStr><![CDATA[<E code=\"3\"/>]]>"
      "</errStr></R></ANSWER>");
  INServerErrorPtr error;
  ASSERT_TRUE(CheckJobResult(job, error));
  EXPECT_EQ(error->GetCode(), 3);
  // The completed subtask A is removed while the answer text, with its root, stays in the job.
  EXPECT_EQ(job->GetTaskDoc().Xml(), "<TASK><B/></TASK>");
  EXPECT_NE(job->GetResultData().find("<ANSWER>"), std::string::npos);

  job->SetResultData("not xml");
  // A result that is not XML makes the batch check throw.
  EXPECT_ANY_THROW(CheckJobResult(job, error));
}

// The registry calls the code's handler first and the default only for what it left.
TEST(ServerErrorTest, HandlersRunByCodeThenDefault) {
  TNServerErrorHandlers handlers;
  std::vector<std::string> calls;
  // This handler always asks for a redo but marks the error handled only when its params are
  // "handle".
  handlers.RegisterHandler(-2147467260, [&](auto&, const INServerErrorPtr& e, bool& redo) {
    calls.push_back("lost");
    if (e->GetParams() == "handle") e->SetHandled(true);
    redo = true;
  });
  handlers.SetDefaultErrorHandler([&](auto&, auto&, bool&) { calls.push_back("default"); });
  const INServerJobPtr job = JobOn("<DOC/>");

  bool redo = true;
  // With no handler for the code, only the default runs, and redo is reset to false.
  handlers.Handle(job, ErrorOf("XEL-0001 x"), redo);
  EXPECT_FALSE(redo);
  handlers.Handle(job, ErrorOf("exception:<E code=\"-2147467260\"/>"), redo);
  EXPECT_TRUE(redo);
  handlers.Handle(
      job, ErrorOf("exception:<E code=\"-2147467260\"><PARAMS><![CDATA[handle]]></PARAMS></E>"),
      redo);
  // The second error was left unhandled, so the default ran after it; the third was marked
  // handled, so the default was skipped.
  EXPECT_EQ(calls, (std::vector<std::string>{"default", "lost", "default", "lost"}));
}

TEST(ServerErrorTest, ErrorDialogOffersWhatTheErrorAllows) {
  struct Case {
    const char* name;
    std::string error;
    std::vector<DialogButton> buttons;
    DialogIcon icon;
    std::string title;
  };
  const Case cases[] = {
      {"ignorable with pairs",
       std::string("error:") + kIgnorableXml,
       {{"Да", mrYes}, {"Да для всех", mrYesToAll}, {"Нет", mrCancel}},
       DialogIcon::Question,
       "Ошибки при выполнении операции. Игнорировать?"},
      {"ignorable without pairs",
       "error:<ERROR code=\"1\"><IGNORE_PARAMS/></ERROR>",
       {{"Да", mrYes}, {"Нет", mrCancel}},
       DialogIcon::Question,
       "Ошибки при выполнении операции. Игнорировать?"},
      {"not ignorable",
       "error:<ERROR code=\"1\"/>",
       {{"OK", mrCancel}},
       DialogIcon::Error,
       "Ошибки при выполнении операции."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ErrorDialogRequest request = ServerErrorDialogRequest(*ErrorOf(c.error), false);
    EXPECT_EQ(request.Buttons, c.buttons);
    EXPECT_EQ(request.Icon, c.icon);
    EXPECT_EQ(request.Title, c.title);
    // The false argument keeps the server answer out of the request.
    EXPECT_EQ(request.Response, "");
  }
}

TEST(ServerErrorTest, ErrorDialogListsTheErrorList) {
  const std::string text =
      "error:<ERROR code=\"1\"><MESSAGE><![CDATA[all]]></MESSAGE><ERROR-LIST>"
      "<E flags=\"1\"><MESSAGE><![CDATA[one]]></MESSAGE></E><E><MESSAGE><![CDATA[two]]></MESSAGE>"
      "</E><E flags=\"3\"><MESSAGE><![CDATA[three]]></MESSAGE></E></ERROR-LIST></ERROR>";
  const ErrorDialogRequest request = ServerErrorDialogRequest(*ErrorOf(text), true);
  // An E entry with flags of 1 or 3 is marked, while one without flags is not; with true, the
  // request carries the answer XML.
  EXPECT_EQ(request.Entries,
            (std::vector<ErrorDialogEntry>{{"one", true}, {"two", false}, {"three", true}}));
  EXPECT_NE(request.Response.find("ERROR-LIST"), std::string::npos);

  const ErrorDialogRequest plain = ServerErrorDialogRequest(*ErrorOf("XEL-0001 bad"), true);
  // An error without an ERROR-LIST shows its own message as the only entry.
  EXPECT_EQ(plain.Entries,
            (std::vector<ErrorDialogEntry>{{"Произошла серверная ошибка\rXEL-0001 bad", false}}));
}

}  // namespace
}  // namespace xel2
