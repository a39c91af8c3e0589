// The client's own session over the real HTTP transport against the reference server on a
// loopback port: what each side was tested for alone has to agree on the wire — the login
// and its digest, TRUST_CODE, packed requests and answers, job polling and the logout.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appserver/app_server.h"
#include "appserver/http_face.h"
#include "appserver/request_log.h"
#include "appserver_env.h"
#include "platform/unicode.h"
#include "session/error_handlers.h"
#include "session/nserver.h"
#include "session/server_job.h"
#include "session/server_task.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"
#include "util/client_env.h"
#include "util/ini_file.h"
#include "util/xml.h"

namespace xel2::appserver {
namespace {

// The server answers this task with attributes taken from its client-update settings, which
// StartServer fills in, so the answer proves the request crossed the wire and came back.
constexpr char kResourceTask[] = R"(<CLIENTUPDATE action="get_resource_description"/>)";

// Each test gets a fresh global session and server. The constructor prepares the client side (log
// directory, error handlers, the global server object and a no-op job sleep) and the destructor
// undoes it, so no state leaks between tests.
class SessionRoundTripTest : public ::testing::Test {
 protected:
  void StartServer(TAppServerSetup setup) {
    setup.ClientUpdate.UpdateTypeDefault = "1";
    // The share folder contains non-ASCII text so the test shows it survives encoding in both
    // directions.
    setup.ClientUpdate.ShareFolder = "\\\\server\\Клиент";
    core_ = testing::MakeServer(release_, std::move(setup));
    face_ = std::make_unique<THttpFace>(*core_, log_, THttpFaceOptions{});
    // Connect builds its URL from this port, so StartServer must run before it.
    port_ = face_->Start();
  }

  // GlobalServer over the HTTP transport to the running server.
  void Connect(bool clientCompression, bool serverCompression) {
    const TMemIniFile ini =
        TMemIniFile::FromText(std::string("[SERVER]\nServerMode=http\nClientCompression=") +
                              (clientCompression ? "TRUE" : "FALSE") +
                              "\nServerCompression=" + (serverCompression ? "TRUE" : "FALSE") +
                              "\n[HTTP]\nURL=http://127.0.0.1:" + std::to_string(port_) + "/\n");
    GlobalServer().Init(&ini);
  }

  SessionRoundTripTest() {
    ClientEnvironment().BootLogDir = logDir_.Path() + "/";
    CreateNServerErrorHandlers();
    RegisterStandardErrorHandlers();
    CreateGlobalServer();
    // Job polling would otherwise wait between status requests; the old sleep is kept so the
    // destructor can restore it.
    previousSleep_ = SetServerJobSleep([](int) {});
  }
  ~SessionRoundTripTest() override {
    // The global session goes first, while the server may still be running; the HTTP face is
    // dropped only afterwards and the client environment last.
    FreeGlobalServer();
    SetServerJobSleep(previousSleep_);
    FreeNServerErrorHandlers();
    face_.reset();
    ResetClientEnvironment();
  }

  xel2::testing::ScopedFakeUi ui_;
  xel2::testing::TempDir release_;
  xel2::testing::TempDir logDir_;
  // logDir_ is declared above, so the directory exists before the log opens in it; the job test
  // reads this file to see which methods were called.
  TRequestLog log_{logDir_ / "requests.log"};
  std::unique_ptr<TAppServer> core_;
  std::unique_ptr<THttpFace> face_;
  int port_ = 0;

 private:
  TNServerJobSleep previousSleep_;
};

TEST_F(SessionRoundTripTest, NobodyLogsInRunsATaskAndLogsOutWithAndWithoutCompression) {
  StartServer({});
  // One server serves both rounds; Connect re-initialises the global server each time, first plain
  // and then compressed in both directions.
  for (const bool compression : {false, true}) {
    SCOPED_TRACE(compression ? "compressed" : "plain");
    Connect(compression, compression);
    GlobalServer().OpenNoBody();
    ASSERT_TRUE(GlobalServer().Active());
    // A nonzero session ID shows that the login answer was read back.
    EXPECT_NE(GlobalServer().SessionID(), 0);
    EXPECT_TRUE(SameText(GlobalServer().UserName(), "nobody")) << GlobalServer().UserName();

    const XmlNode answer = LoadXMLRoot(ExecTaskXML(kResourceTask));
    EXPECT_EQ(answer.Attribute("client_update_type_default"), "1") << answer.Xml();
    EXPECT_EQ(answer.Attribute("client_share_folder"), "\\\\server\\Клиент");

    GlobalServer().Close(true);
    EXPECT_FALSE(GlobalServer().Active());
  }
  EXPECT_TRUE(ui_->ShownItems().empty()) << "nothing to tell the user on a clean run";
}

TEST_F(SessionRoundTripTest, ATaskThatBecomesAJobIsPolledToItsResult) {
  TAppServerSetup setup;
  setup.JobActions = {"get_resource_description"};
  // The action runs as a job of three steps, so the client has to poll for its status and then
  // fetch the result; the log check below looks for both methods.
  setup.JobSteps = 3;
  StartServer(std::move(setup));
  Connect(true, true);
  GlobalServer().OpenNoBody();

  const XmlNode answer = LoadXMLRoot(ExecTaskXML(kResourceTask));

  EXPECT_EQ(answer.Attribute("client_update_type_default"), "1") << answer.Xml();
  GlobalServer().Close(true);
  // The log is read after Close so it holds the whole exchange.
  const std::string log = logDir_.ReadFile("requests.log");
  EXPECT_NE(log.find("job_get_status"), std::string::npos) << log;
  EXPECT_NE(log.find("job_fetch"), std::string::npos) << log;
}

TEST_F(SessionRoundTripTest, AServerErrorReachesTheCallerAsENErrorWithItsCode) {
  TAppServerSetup setup;
  setup.Fail.Actions = {"get_resource_description"};
  // The code chosen here must reach the caller unchanged inside ENError.
  setup.Fail.Code = 1234;
  StartServer(std::move(setup));
  Connect(false, false);
  GlobalServer().OpenNoBody();

  try {
    ExecTaskXML(kResourceTask);
    FAIL() << "no error";
  } catch (const ENError& e) {
    EXPECT_EQ(e.Code(), 1234);
  }
  GlobalServer().Close(true);
}

TEST_F(SessionRoundTripTest, AnIgnorableErrorIgnoredByTheUserIsSentAgainAndPasses) {
  TAppServerSetup setup;
  setup.Fail.Actions = {"get_resource_description"};
  setup.Fail.Code = 77;
  setup.Fail.Ignorable = true;
  StartServer(std::move(setup));
  Connect(false, false);
  GlobalServer().OpenNoBody();
  // The fake UI answers the next dialog with mrYes. Exactly one error dialog is expected, followed
  // by the normal answer to the resent task.
  ui_->Answer(mrYes);

  const XmlNode answer = LoadXMLRoot(ExecTaskXML(kResourceTask));

  EXPECT_EQ(answer.Attribute("client_update_type_default"), "1") << answer.Xml();
  EXPECT_EQ(ui_->ErrorDialogs().size(), 1u);
  GlobalServer().Close(false);
}

TEST_F(SessionRoundTripTest, AServerThatGoesAwayWhileAJobIsPolledAsksToRestoreTheConnection) {
  TAppServerSetup setup;
  setup.JobActions = {"get_resource_description"};
  // With 1000 steps the job cannot finish before the server is stopped.
  setup.JobSteps = 1000;
  StartServer(std::move(setup));
  Connect(true, true);
  GlobalServer().OpenNoBody();
  // The first wait between polls stops the HTTP face, so the next poll finds no server and the
  // client asks whether to restore the connection.
  SetServerJobSleep([this](int) {
    if (face_) face_->Stop();
  });
  // Declining makes ExecTaskXML end with EAbort instead of an error dialog.
  ui_->Answer(mrNo);

  EXPECT_THROW(ExecTaskXML(kResourceTask), EAbort) << "declined: the run ends silently";
  EXPECT_EQ(ui_->StandardDialogs().size(), 1u) << "the question to restore the connection";
  GlobalServer().Close(false);
}

}  // namespace
}  // namespace xel2::appserver
