/*
 * Tests server tasks made by GetNServerTaskIntf: the task element each factory builds, access to
 * parameters and attributes, and Execute, ExecXML, Exec and ExecData over the scripted fake
 * connection. Server answers that start with "XEL-" or "error:" become ENError. A lost connection
 * on an active session asks whether to send the task again, an ignorable error asks and resends
 * with ignore_exception elements, and a batch answer leaves only the unfinished subtasks in the
 * task. The status window tests hold the polls with HoldPolls so the job stays running while the
 * window's buttons and progress are checked, then release them with ReleasePolls and pump until
 * the completion arrives.
 */
#include "session/server_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/nserver.h"
#include "session/session_env.h"
#include "ui/exception_dialogs.h"
#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {
namespace {

using testing::ReplyText;
using testing::ReplyThrow;
using testing::ReplyValue;
using testing::StatusArray;

// An "error:" answer whose ERROR element carries two IGNORE_PARAMS entries, each with a code and a
// param; both ignorable-error tests use it.
constexpr const char* kIgnorable =
    "error:<ERROR code=\"77\"><MESSAGE><![CDATA[Остаток отрицательный]]></MESSAGE>"
    "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"10\" PARAM=\"A\"/><IGNORE_PARAMS CODE=\"11\" "
    "PARAM=\"B\"/></IGNORE_PARAMS></ERROR>";

class ServerTaskTest : public testing::SessionTest {
 protected:
  // A procedure task named docs with action save.
  INServerTaskPtr NewTask() {
    return GetNServerTaskIntf(server_, kProcTypeProcedure, "docs", "save");
  }

  // The ignore_exception elements of a sent task as "id|param".
  static std::vector<std::string> IgnoreElements(const std::string& task) {
    // Only direct children count; a missing id shows as "?", and "|param" is added only when the
    // attribute exists.
    std::vector<std::string> found;
    for (const XmlNode& child : ChildElements(LoadXMLRoot(task))) {
      if (child.Name() != "ignore_exception") continue;
      std::string item = child.Attribute("id").value_or("?");
      if (const auto param = child.Attribute("param")) item += "|" + *param;
      found.push_back(item);
    }
    return found;
  }
};

// Proc type 1 builds an element named by the upper-cased name, and type 2 builds a REFERENCE
// element with ref_name. The action attribute appears only when the action is not empty.
TEST_F(ServerTaskTest, FactoryBuildsTheTaskElement) {
  struct Case {
    int procType;
    std::string name;
    std::string action;
    std::string xml;
  };
  const Case cases[] = {
      {1, "clientupdate", "get_resource_description",
       "<CLIENTUPDATE action=\"get_resource_description\"/>"},
      {1, "Public", "", "<PUBLIC/>"},
      {2, "X", "", "<REFERENCE ref_name=\"X\"/>"},
      {2, "Banks", "list", "<REFERENCE ref_name=\"Banks\" action=\"list\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const INServerTaskPtr task = GetNServerTaskIntf(server_, c.procType, c.name, c.action);
    EXPECT_EQ(task->GetXML(), c.xml);
    EXPECT_EQ(&task->GetServer(), &server_);
  }
  // Proc type 3 raises an Exception with exactly this message.
  try {
    GetNServerTaskIntf(server_, 3, "X", "");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "GetNServerTaskIntf: Invalid ProcType!");
  }
}

// Parameter names match without regard to case ("TWO" finds Two). GetParam joins CDATA sections
// ("ab") and ignores plain text ("old" reads as ""). SetParam replaces an element's content with
// one CDATA section and keeps the element's spelling; a new element is created upper-cased, and
// the later "new" reuses it.
TEST_F(ServerTaskTest, ParamsLiveInOneCDataSection) {
  const INServerTaskPtr task = GetNServerTaskIntf(
      server_, LoadXMLRoot("<DOC><Plain>old</Plain><Two><![CDATA[a]]><![CDATA[b]]></Two></DOC>"));
  EXPECT_TRUE(task->GetParam("missing").IsNull());
  EXPECT_EQ(task->GetParam("TWO").ToString(), "ab");
  EXPECT_EQ(task->GetParam("plain").ToString(), "");
  struct Case {
    const char* name;
    const char* value;
    const char* xml;
  };
  const Case cases[] = {
      {"NEW", "1 < 2", "<NEW><![CDATA[1 < 2]]></NEW>"},
      {"new", "again", "<NEW><![CDATA[again]]></NEW>"},
      {"Plain", "fresh", "<Plain><![CDATA[fresh]]></Plain>"},
      {"two", "c", "<Two><![CDATA[c]]></Two>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    task->SetParam(c.name, c.value);
    EXPECT_EQ(task->GetParam(c.name).ToString(), c.value);
    EXPECT_NE(task->GetXML().find(c.xml), std::string::npos) << task->GetXML();
  }
  // An integer attribute is stored and read back as text.
  task->SetAttribute("ID", 12);
  EXPECT_EQ(task->GetAttribute("ID").ToString(), "12");
  EXPECT_TRUE(task->GetAttribute("none").IsNull());
}

// Execute returns the answer text as is, and ExecXML returns it parsed.
TEST_F(ServerTaskTest, ExecuteAnswersTheTextAsDelivered) {
  connection_->ScriptProcessJob(ReplyText("<RESULT a=\"1\"/>"));
  EXPECT_EQ(NewTask()->Execute(), "<RESULT a=\"1\"/>");
  connection_->ScriptProcessJob(ReplyText("<RESULT a=\"2\"/>"));
  EXPECT_EQ(NewTask()->ExecXML().Attribute("a"), "2");
}

// "XEL-1234 ..." gives code 1234, and the message gains a server-error prefix and \r. An "error:"
// answer gives the ERROR code, MESSAGE as Msg and ALTERMSG as Info. Neither case shows anything on
// the UI.
TEST_F(ServerTaskTest, ServerErrorsAreRaisedAsENError) {
  struct Case {
    std::string answer;
    int code;
    std::string msg;
    std::string info;
  };
  const Case cases[] = {
      {"XEL-1234 Нет прав", 1234, "Произошла серверная ошибка\rXEL-1234 Нет прав", ""},
      {"error:<ERROR code=\"5\"><MESSAGE><![CDATA[Нельзя]]></MESSAGE><ALTERMSG><![CDATA[why]]>"
       "</ALTERMSG></ERROR>",
       5, "Нельзя", "why"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    connection_->ScriptProcessJob(ReplyText(c.answer));
    try {
      NewTask()->Execute();
      FAIL() << "no exception";
    } catch (const ENError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.Msg(), c.msg);
      EXPECT_EQ(e.Info(), c.info);
    }
  }
  EXPECT_TRUE(ui_->ShownItems().empty());
}

// LogIn makes the session active, and tasks are counted from there. Losing the connection while
// polling shows one confirmation dialog; answering yes resends an identical task, which the second
// ProcessJob reply answers.
TEST_F(ServerTaskTest, LostConnectionAsksAndYesSendsTheTaskAgain) {
  LogIn();
  const size_t loginTasks = connection_->Tasks().size();
  connection_->ScriptProcessJob(ReplyText("job started:6"));
  connection_->ScriptJobStatus(
      ReplyThrow(ENError("Нет соединения с сервером приложений.\r\rrefused", kConnectionLostCode)));
  connection_->ScriptProcessJob(ReplyText("<RESULT/>"));
  ui_->Answer(mrYes);
  EXPECT_EQ(NewTask()->Execute(), "<RESULT/>");
  const std::vector<std::string> tasks = connection_->Tasks();
  ASSERT_EQ(tasks.size(), loginTasks + 2);
  EXPECT_EQ(tasks[loginTasks], tasks[loginTasks + 1]);
  const auto dialogs = ui_->StandardDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].Text, "Нет соединения с сервером приложений.\r\rПопробовать восстановить?");
  EXPECT_EQ(dialogs[0].Type, TMsgDlgType::Confirmation);
}

// Before login the lost connection is raised without a dialog. After login, answering no raises
// EAbort carrying the transport's text, after exactly one dialog.
TEST_F(ServerTaskTest, LostConnectionDeclinedOrInactiveEnds) {
  const auto lost = [] {
    return ReplyThrow(ENError("Нет соединения с сервером приложений.\r\rx", kConnectionLostCode));
  };
  // An inactive session (a login in progress) is not asked about: the error is raised.
  connection_->ScriptProcessJob(lost());
  EXPECT_THROW(NewTask()->Execute(), ENError);
  EXPECT_TRUE(ui_->StandardDialogs().empty());

  LogIn();
  connection_->ScriptProcessJob(lost());
  ui_->Answer(mrNo);
  try {
    NewTask()->Execute();
    ADD_FAILURE() << "declined: the task ends silently";
  } catch (const EAbort& e) {
    // Line breaks come back from the error answer's XML as line feeds.
    EXPECT_EQ(e.Reason(), "Нет соединения с сервером приложений.\n\nx")
        << "the transport's text, for the log";
  }
  EXPECT_EQ(ui_->StandardDialogs().size(), 1u);
}

// Answering yes sends each code with its param, and yes to all sends the codes only. An
// IGNORE_PARAMS without entries sends the error's own code. Each case gets its own fake UI so that
// the dialog count is per case.
TEST_F(ServerTaskTest, IgnorableErrorIsSentAgainWithIgnoreElements) {
  struct Case {
    const char* name;
    std::string error;
    int answer;
    std::vector<std::string> ignore;
  };
  const Case cases[] = {
      {"Да", kIgnorable, mrYes, {"10|A", "11|B"}},
      {"Да для всех", kIgnorable, mrYesToAll, {"10", "11"}},
      {"Да without pairs", "error:<ERROR code=\"33\"><IGNORE_PARAMS/></ERROR>", mrYes, {"33"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedFakeUi ui;
    connection_->ScriptProcessJob(ReplyText(c.error));
    connection_->ScriptProcessJob(ReplyText("<SAVED/>"));
    ui->Answer(c.answer);
    EXPECT_EQ(NewTask()->Execute(), "<SAVED/>");
    EXPECT_EQ(IgnoreElements(connection_->Tasks().back()), c.ignore);
    ASSERT_EQ(ui->ErrorDialogs().size(), 1u);
  }
}

// Cancel on the ignorable-error dialog raises EAbort, and the task is not sent again.
TEST_F(ServerTaskTest, IgnorableErrorDeclinedEndsSilently) {
  connection_->ScriptProcessJob(ReplyText(kIgnorable));
  ui_->Answer(mrCancel);
  EXPECT_THROW(NewTask()->Execute(), EAbort);
  EXPECT_EQ(connection_->Tasks().size(), 1u);
}

// The first two subtasks are marked completed; the third carries its error as nested ERROR XML in
// errStr. Because "]]>" cannot appear inside a CDATA section, the inner one is closed and reopened
// across two sections. The raised ENError comes from that nested error, and only the unfinished
// subtask C stays in the task document.
TEST_F(ServerTaskTest, BatchAnswerLeavesTheUnfinishedSubtasks) {
  const INServerTaskPtr task =
      GetNServerTaskIntf(server_, LoadXMLRoot("<TASK><A/><B/><C/></TASK>"));
  connection_->ScriptProcessJob(ReplyText(
      "<ANSWER><R completed=\"true\"/><R completed=\"true\"/><R completed=\"false\"><errStr>"
      "<![CDATA[<ERROR code=\"4\"><MESSAGE><![CDATA[C failed]]]]><![CDATA[></MESSAGE></ERROR>]]>"
      "</errStr></R></ANSWER>"));
  try {
    task->Execute();
    FAIL() << "no exception";
  } catch (const ENError& e) {
    EXPECT_EQ(e.Msg(), "C failed");
    EXPECT_EQ(e.Code(), 4);
  }
  std::vector<std::string> remaining;
  for (const XmlNode& child : ChildElements(task->GetDoc())) remaining.push_back(child.Name());
  EXPECT_EQ(remaining, std::vector<std::string>{"C"});
}

// A waiting Exec whose callback asks for a redo on its first call sends the task twice and sees
// both answers without error.
TEST_F(ServerTaskTest, RedoFromTheCallbackSendsAgain) {
  connection_->ScriptProcessJob(ReplyText("<ONE/>"));
  connection_->ScriptProcessJob(ReplyText("<TWO/>"));
  std::vector<std::string> seen;
  INServerJobPtr job;
  NewTask()->Exec(true, kExecDefaultFlags, job,
                  [&](const INServerJobPtr& done, const INServerErrorPtr& error, bool& redo) {
                    EXPECT_FALSE(error);
                    seen.push_back(done->GetResultData());
                    redo = seen.size() == 1;
                  });
  EXPECT_EQ(seen, (std::vector<std::string>{"<ONE/>", "<TWO/>"}));
  EXPECT_EQ(connection_->Tasks().size(), 2u);
  // A waiting start never shows the status window.
  EXPECT_TRUE(ui_->StatusViews().empty());
}

// ExecData hands the callback empty data and the error with code 9 taken from "XEL-0009", then
// throws ENError.
TEST_F(ServerTaskTest, ExecDataGetsTheAnswerAndTheError) {
  connection_->ScriptProcessJob(ReplyText("XEL-0009 x"));
  std::string data = "unset";
  INServerErrorPtr seen;
  EXPECT_THROW(NewTask()->ExecData(true,
                                   [&](const std::string& d, const INServerErrorPtr& e) {
                                     data = d;
                                     seen = e;
                                   }),
               ENError);
  EXPECT_EQ(data, "");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->GetCode(), 9);
}

// Answering mrCancel to the status window sends CancelJob for job 21. HoldPolls keeps the job
// running so the window can be checked; after ReleasePolls the completion arrives and the window
// is closed.
TEST_F(ServerTaskTest, StatusWindowCancelSendsTheCancelRequest) {
  connection_->ScriptProcessJob(ReplyText("job started:21"));
  connection_->ScriptJobStatus(ReplyValue(StatusArray(4, 2, "Копирование")));
  ui_->Answer(mrCancel);
  HoldPolls();
  std::vector<std::string> seen;
  INServerJobPtr job;
  NewTask()->Exec(false, kExecDefaultFlags, job,
                  [&](const INServerJobPtr& done, const INServerErrorPtr&, bool&) {
                    seen.push_back(done->GetResultData());
                  });
  const auto views = ui_->StatusViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(views[0]->Options().CancelButton);
  EXPECT_TRUE(views[0]->Options().HideButton);
  const auto calls = connection_->Calls();
  EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                         [](const auto& call) {
                           return call.Operation == "CancelJob" && call.Argument == "21";
                         }),
            calls.end());
  ReleasePolls();
  testing::PumpUntil(*ui_, [&] { return seen.size() == 1; });
  EXPECT_TRUE(views[0]->IsClosed());
}

// mrOk returns to the caller with the job still active. No CancelJob is sent, the late answer is
// still delivered, and the window closes once it arrives.
TEST_F(ServerTaskTest, StatusWindowHideReturnsAndTheResultStillArrives) {
  connection_->ScriptProcessJob(ReplyText("job started:22"));
  connection_->ScriptJobStatus(ReplyValue(StatusArray(4, 2, "Шаг")));
  connection_->ScriptJobStatus(ReplyValue(StatusArray(4, 3, "Шаг 2")));
  connection_->ScriptFetchJob(ReplyText("<LATE/>"));
  ui_->Answer(mrOk);
  HoldPolls();
  std::vector<std::string> seen;
  INServerJobPtr job;
  NewTask()->Exec(false, kExecDefaultFlags, job,
                  [&](const INServerJobPtr& done, const INServerErrorPtr&, bool&) {
                    seen.push_back(done->GetResultData());
                  });
  // "Скрыть" returned to the caller while the job runs on.
  EXPECT_TRUE(job->GetActive());
  EXPECT_TRUE(seen.empty());
  ReleasePolls();
  testing::PumpUntil(*ui_, [&] { return seen.size() == 1; });
  EXPECT_EQ(seen, std::vector<std::string>{"<LATE/>"});
  const auto ops = connection_->Operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "CancelJob"), 0);
  const auto views = ui_->StatusViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(views[0]->IsClosed());
  // The polls after the window appeared reached it (the first one may come before the
  // window): a bar while there is more than one unit of work, a running bar for the last
  // status (one unit of work).
  const std::vector<std::string> lines = views[0]->InfoLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Шаг 2", ""}));
  EXPECT_EQ(views[0]->Max(), 4);
  EXPECT_EQ(views[0]->Position(), 3);
  EXPECT_FALSE(views[0]->ProgressMode());
}

// The status window's Cancel and Hide buttons appear only when their flags are set; the default
// flags turn on both.
TEST_F(ServerTaskTest, StatusWindowButtonsFollowTheExecFlags) {
  struct Case {
    uint8_t flags;
    bool cancel;
    bool hide;
  };
  const Case cases[] = {
      {kExecShowStatus | kExecStatusModal, false, false},
      {kExecShowStatus | kExecStatusModal | kExecCancelButton, true, false},
      {kExecShowStatus | kExecStatusModal | kExecHideButton, false, true},
      {kExecDefaultFlags, true, true},
  };
  for (const Case& c : cases) {
    // Cast so the trace prints a number rather than a character.
    SCOPED_TRACE(static_cast<int>(c.flags));
    connection_->ScriptProcessJob(ReplyText("job started:30"));
    connection_->ScriptJobStatus(ReplyValue(StatusArray(4, 1, "Шаг")));
    HoldPolls();
    bool done = false;
    INServerJobPtr job;
    NewTask()->Exec(false, c.flags, job,
                    [&](const INServerJobPtr&, const INServerErrorPtr&, bool&) { done = true; });
    const auto view = ui_->StatusViews().back();
    EXPECT_EQ(view->Options().CancelButton, c.cancel);
    EXPECT_EQ(view->Options().HideButton, c.hide);
    ReleasePolls();
    testing::PumpUntil(*ui_, [&] { return done; });
    EXPECT_TRUE(view->IsClosed());
  }
}

// Nobody up the stack waits for a job started without waiting: its server error is raised on
// the main thread, where the application's exception handling shows it.
TEST_F(ServerTaskTest, TheErrorOfAJobNobodyWaitsForIsShownInTheErrorDialog) {
  const TExceptionDialogs dialogs;
  connection_->ScriptProcessJob(ReplyText("job started:31"));
  connection_->ScriptFetchJob(ReplyText("XEL-0042 Нет прав"));
  INServerJobPtr job;
  // With no flags and no callback Exec returns without throwing. The server error is shown later,
  // on the main thread, as one error dialog whose message gains a trailing period.
  EXPECT_NO_THROW(NewTask()->Exec(false, 0, job, nullptr));
  testing::PumpUntil(*ui_, [&] { return !ui_->MessageDialogs().empty(); });
  const std::vector<MessageDialogRequest> shown = ui_->MessageDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Type, TMsgDlgType::Error);
  EXPECT_EQ(shown[0].Message, "Произошла серверная ошибка\rXEL-0042 Нет прав.");
}

// ExecTaskXML parses the text and runs it on the global session. Malformed XML raises
// EDOMParseError and empty text raises Exception. After FreeGlobalServer, the factory overload
// that takes no server throws std::logic_error.
TEST_F(ServerTaskTest, ExecTaskXmlRunsOnTheGlobalSession) {
  CreateGlobalServer();
  GlobalServer().Init(connection_);
  connection_->ScriptProcessJob(ReplyText("<PIECE/>"));
  EXPECT_EQ(ExecTaskXML("<CLIENTUPDATE action=\"get_file\" file_name=\"a.dll\" offset=\"0\"/>"),
            "<PIECE/>");
  const std::string sent = connection_->Tasks().back();
  EXPECT_EQ(testing::AttributeOf(sent, "file_name"), "a.dll");
  EXPECT_THROW(ExecTaskXML("<CLIENTUPDATE"), EDOMParseError);
  EXPECT_THROW(ExecTaskXML(""), Exception);
  FreeGlobalServer();
  EXPECT_THROW(GetNServerTaskIntf(1, "X", ""), std::logic_error);
}

}  // namespace
}  // namespace xel2
