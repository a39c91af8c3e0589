/*
 * Tests how the session's error handlers react to an ended-session reply and a lost connection,
 * and how the session module creates and frees its process-wide objects. Each ErrorHandlersTest
 * case queues replies on the fake connection, which hands them out in order. It then runs a task
 * from NewTask and checks the fake UI and the server. The server's interactive guard is shared
 * state, so a test that acquires it releases it again with EnableInteractive. The module tests
 * build their own fake UI and pair InitSessionModule with DoneSessionModule.
 */
#include "session/error_handlers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "session/nserver.h"
#include "session/server_job.h"
#include "session/server_task.h"
#include "session/session_env.h"
#include "session/session_module.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using testing::ReplyText;
using testing::ReplyValue;
using testing::StatusArray;

// Scripted reply in the "error:" form that these tests treat as an ended session; it is queued
// once for each attempt that should receive it.
constexpr const char* kSessionEnded =
    "error:<ERROR code=\"8\"><MESSAGE><![CDATA[Сессия закрыта]]></MESSAGE></ERROR>";

class ErrorHandlersTest : public testing::SessionTest {
 protected:
  // Each call builds a new procedure task on the fixture's server, so every Execute sends its own
  // request through the fake connection.
  INServerTaskPtr NewTask() {
    return GetNServerTaskIntf(server_, kProcTypeProcedure, "DOCS", "list");
  }
};

// With no relogin hook, the handler ends the UI and aborts the task. AcquireInteractive returning
// true shows that the guard was free again afterwards.
TEST_F(ErrorHandlersTest, EndedSessionEndsTheProgramWithoutAReloginHook) {
  connection_->ScriptProcessJob(ReplyText(kSessionEnded));
  EXPECT_THROW(NewTask()->Execute(), EAbort);
  EXPECT_TRUE(ui_->Terminated());
  EXPECT_TRUE(server_.AcquireInteractive());
}

// Replies are used in order: the ended-session reply triggers the hook, and its true result makes
// the task resend, which receives "<LIST/>".
TEST_F(ErrorHandlersTest, EndedSessionIsSentAgainAfterARelogin) {
  SetReloginHook([] { return true; });
  connection_->ScriptProcessJob(ReplyText(kSessionEnded));
  connection_->ScriptProcessJob(ReplyText("<LIST/>"));
  EXPECT_EQ(NewTask()->Execute(), "<LIST/>");
  SetReloginHook(nullptr);
  EXPECT_FALSE(ui_->Terminated());
}

// While another handler asks, a second one leaves its error to the default path.
TEST_F(ErrorHandlersTest, BusyInteractionGuardLeavesTheErrorUnhandled) {
  // The test logs in first, so the failure below comes from a live session.
  LogIn();
  // Holding the guard here makes the handler find it busy when the error arrives.
  ASSERT_TRUE(server_.AcquireInteractive());
  connection_->ScriptProcessJob(ReplyText(
      "exception:<ERROR code=\"-2147467260\"><MESSAGE><![CDATA[lost]]></MESSAGE></ERROR>"));
  try {
    NewTask()->Execute();
    FAIL() << "no exception";
  } catch (const ENError& e) {
    EXPECT_TRUE(e.IsServerConnectionInvalid());
    EXPECT_EQ(e.Msg(), "lost");
  }
  // No standard dialog was shown, so the busy handler did not ask the user.
  EXPECT_TRUE(ui_->StandardDialogs().empty());
  server_.EnableInteractive();
}

// The global server exists after init but is not yet initialized. After DoneSessionModule,
// GlobalServer throws instead of returning a freed object.
TEST(SessionModuleTest, InitAndDoneCreateAndFreeTheProcessWideObjects) {
  testing::ScopedFakeUi ui;
  InitSessionModule();
  EXPECT_TRUE(GlobalServerExists());
  EXPECT_NE(NServerErrorHandlers(), nullptr);
  EXPECT_FALSE(GlobalServer().Initialized());
  DoneSessionModule();
  EXPECT_FALSE(GlobalServerExists());
  EXPECT_EQ(NServerErrorHandlers(), nullptr);
  EXPECT_THROW(GlobalServer(), std::logic_error);
}

// The end of the program does not wait for a server that never finishes a job.
TEST(SessionModuleTest, DoneStopsAWorkerThatPollsForever) {
  testing::ScopedFakeUi ui;
  InitSessionModule();
  auto connection = std::make_shared<testing::FakeServerConnection>();
  // After the job-start reply, 100 status replies of StatusArray(2, 1) keep the worker polling
  // with the job still active.
  connection->ScriptProcessJob(ReplyText("job started:1"));
  for (int i = 0; i < 100; ++i) connection->ScriptJobStatus(ReplyValue(StatusArray(2, 1)));
  TNServer server;
  server.Init(connection);
  INServerJobPtr job;
  std::string answer;
  server.ExecJob(
      LoadXMLRoot("<LONG/>"), false,
      [&](const INServerJobPtr& done, bool&) { answer = done->GetResultData(); }, job);
  // DoneSessionModule stops the polling. The callback is queued on the UI and only runs at
  // RunQueuedCalls.
  DoneSessionModule();
  EXPECT_FALSE(job->GetActive());
  ui->RunQueuedCalls();
  // rfind with position 0 is a prefix check on the error text the stopped job delivers.
  EXPECT_EQ(answer.rfind("exception:<ERROR><MESSAGE><![CDATA[Server job polling stopped", 0), 0u)
      << answer;
  ResumeServerJobWorkers();
}

}  // namespace
}  // namespace xel2
