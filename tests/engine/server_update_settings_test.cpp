/*
 * Tests how TUpdateEngine asks the update service for the client-update description, spreads the
 * answer over the global UpdaterParams, and opens a session to the update server. The fixture
 * wires error handlers and a global server over a FakeServerConnection whose responder returns
 * answer_, so each test only sets answer_ before calling LoadParamsFromServer. Results are read
 * back from UpdaterParams, the tasks the connection recorded, and the UI items and log lines that
 * EngineEnv collects. The answer's items are applied one by one, so a failing item leaves the
 * earlier ones in place and the later ones unapplied.
 */
#include "engine/server_update_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/app_server.h"
#include "appserver/http_face.h"
#include "appserver/request_log.h"
#include "engine/update_engine.h"
#include "engine_env.h"
#include "session/error_handlers.h"
#include "session/nserver.h"
#include "session/server_job.h"
#include "settings/updater_params.h"
#include "support/fake_server_connection.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {
namespace {

using testing::EngineEnv;
using testing::FakeServerConnection;
using testing::ReplyText;
using testing::ShownKind;
using testing::TempDir;

// GlobalServer over a scripted transport that answers get_resource_description with answer_.
class ServerUpdateSettingsTest : public ::testing::Test {
 protected:
  // The error handlers exist before the global server is created, and the server is initialised
  // over the fake connection only after the job sleep hook is swapped for a lambda that does
  // nothing; the old hook is kept so the destructor can put it back.
  ServerUpdateSettingsTest() {
    CreateNServerErrorHandlers();
    RegisterStandardErrorHandlers();
    CreateGlobalServer();
    previousSleep_ = SetServerJobSleep([](int) {});
    GlobalServer().Init(connection_);
    // The responder captures this and reads answer_ when each job runs, not when it is installed,
    // so a test may change answer_ after construction, even between calls in one test.
    connection_->SetProcessJobResponder([this](const std::string&) { return ReplyText(answer_); });
  }
  // Undoes the constructor in reverse order: the global server goes first, while its error
  // handlers and the restored sleep hook are still valid.
  ~ServerUpdateSettingsTest() override {
    FreeGlobalServer();
    SetServerJobSleep(previousSleep_);
    FreeNServerErrorHandlers();
  }

  EngineEnv env_;
  TempDir dir_;
  std::shared_ptr<FakeServerConnection> connection_ = std::make_shared<FakeServerConnection>();
  // A bare root with no attributes, which the MissingAndEmpty test shows changes no parameter.
  std::string answer_ = "<CLIENTUPDATE/>";

 private:
  TNServerJobSleep previousSleep_;
};

TEST_F(ServerUpdateSettingsTest, AsksWithTheBareTaskElement) {
  TUpdateEngine::LoadParamsFromServer();

  // Exactly one job per load, and the request is the bare CLIENTUPDATE element with no children.
  ASSERT_EQ(connection_->Tasks().size(), 1u);
  const XmlNode task = LoadXMLRoot(connection_->Tasks()[0]);
  EXPECT_EQ(task.Name(), "CLIENTUPDATE");
  EXPECT_EQ(task.Attribute("action"), "get_resource_description");
  EXPECT_FALSE(task.HasChildNodes());
  std::vector<std::string> names;
  for (const auto& [name, value] : task.Attributes()) names.push_back(name);
  // The names are compared as an ordered list, so any extra attribute, or a change of order, fails
  // the test.
  EXPECT_EQ(names, (std::vector<std::string>{"action", "TRUST_CODE", "zip_result"}))
      << "nothing of its own beyond the action";
}

TEST_F(ServerUpdateSettingsTest, EveryItemOfTheAnswerReachesItsParameter) {
  // Escaping is layered: the resource description is escaped twice, so after XML parsing it still
  // holds &#13;&#10;, which must be decoded once more to give "\r\n"; update_server_ini is escaped
  // once and its &#10; becomes "\n" on parsing.
  answer_ =
      "<CLIENTUPDATE client_resource_description=\"&lt;RESOURCELIST/&gt;&amp;#13;&amp;#10;x\""
      " client_update_type_default=\"4\" client_share_folder=\"\\\\server\\Клиент\""
      " client_pathes_list=\"a;&quot;b c&quot;\" update_server_ini=\"[HTTP]&#10;URL=u\"/>";

  TUpdateEngine::LoadParamsFromServer();

  const TUpdaterParams& params = UpdaterParams();
  EXPECT_EQ(params.ResData(), "<RESOURCELIST/>\r\nx");
  EXPECT_EQ(params.ServerUpdateKind(), 4);
  EXPECT_TRUE(params.isTakedServer());
  // The effective kind follows the server's 4 only because isTakedServer is set.
  EXPECT_EQ(params.UpdateKind(), 4) << "the user left the choice to the server";
  EXPECT_EQ(params.Path(), "\\\\server\\Клиент");
  EXPECT_EQ(params.ExPathes(), "a;\"b c\"");
  EXPECT_EQ(params.ConnectionIni(), "[HTTP]\nURL=u");

  // Init reloads the parameters from storage: the kind, path and extra paths were saved, while the
  // taken-from-server flag and the connection INI live only in memory for this run.
  TUpdaterParams::Init();
  EXPECT_EQ(UpdaterParams().ServerUpdateKind(), 4) << "stored";
  EXPECT_EQ(UpdaterParams().Path(), "\\\\server\\Клиент");
  EXPECT_EQ(UpdaterParams().ExPathes(), "a;\"b c\"");
  EXPECT_FALSE(UpdaterParams().isTakedServer()) << "only for the run that was told";
  EXPECT_TRUE(UpdaterParams().ConnectionIni().empty());
}

// The path and INI are seeded with local values so the test can show that a missing or empty item
// overwrites neither; the expected kind 1 and empty extra paths are the untouched starting values.
TEST_F(ServerUpdateSettingsTest, MissingAndEmptyItemsChangeNothing) {
  UpdaterParams().SetPath("\\\\mine");
  UpdaterParams().SetConnectionIni("[HTTP]\nURL=mine");
  const std::string resData = UpdaterParams().ResData();
  // The second answer gives every item as an empty string, together with an empty
  // client_updater_params element.
  for (const char* answer :
       {"<CLIENTUPDATE/>",
        "<CLIENTUPDATE client_resource_description=\"\" client_update_type_default=\"\""
        " client_share_folder=\"\" client_pathes_list=\"\" update_server_ini=\"\">"
        "<client_updater_params></client_updater_params></CLIENTUPDATE>"}) {
    SCOPED_TRACE(answer);
    answer_ = answer;

    TUpdateEngine::LoadParamsFromServer();

    const TUpdaterParams& params = UpdaterParams();
    EXPECT_EQ(params.ResData(), resData);
    EXPECT_EQ(params.ServerUpdateKind(), 1);
    EXPECT_FALSE(params.isTakedServer());
    EXPECT_EQ(params.Path(), "\\\\mine");
    EXPECT_EQ(params.ExPathes(), "");
    EXPECT_EQ(params.ConnectionIni(), "[HTTP]\nURL=mine");
  }
}

// The resource list comes before the kind, so it is already stored when "one" fails to convert;
// the share folder comes after the kind, so the path stays empty and the server flag is never set.
TEST_F(ServerUpdateSettingsTest, AKindThatIsNoNumberFailsAfterTheResourceListWasTaken) {
  answer_ =
      "<CLIENTUPDATE client_resource_description=\"&lt;RESOURCELIST/&gt;\""
      " client_update_type_default=\"one\" client_share_folder=\"\\\\server\"/>";

  EXPECT_THROW(TUpdateEngine::LoadParamsFromServer(), EConvertError);

  EXPECT_EQ(UpdaterParams().ResData(), "<RESOURCELIST/>");
  EXPECT_FALSE(UpdaterParams().isTakedServer());
  EXPECT_EQ(UpdaterParams().Path(), "") << "items after the failure are not applied";
}

TEST_F(ServerUpdateSettingsTest, TheUpdaterParamsIniWinsOverTheUpdateServerIniWhenItHasOne) {
  struct Case {
    const char* what;
    const char* params;  // the escaped text of client_updater_params
    const char* ini;
  };
  // Only a non-empty ini element inside client_updater_params replaces update_server_ini's value;
  // an empty or missing one leaves "URL=a".
  const Case cases[] = {
      {"an ini of its own", "&lt;PARAMS&gt;&lt;ini&gt;[HTTP]&#10;URL=b&lt;/ini&gt;&lt;/PARAMS&gt;",
       "[HTTP]\nURL=b"},
      {"an empty ini", "&lt;PARAMS&gt;&lt;ini/&gt;&lt;/PARAMS&gt;", "[HTTP]\nURL=a"},
      {"no ini", "&lt;PARAMS&gt;&lt;other&gt;x&lt;/other&gt;&lt;/PARAMS&gt;", "[HTTP]\nURL=a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared in each round so that one case's INI cannot make the next case pass.
    UpdaterParams().SetConnectionIni("");
    answer_ = std::string("<CLIENTUPDATE update_server_ini=\"[HTTP]&#10;URL=a\">") +
              "<client_updater_params>" + c.params + "</client_updater_params></CLIENTUPDATE>";

    TUpdateEngine::LoadParamsFromServer();

    EXPECT_EQ(UpdaterParams().ConnectionIni(), c.ini);
  }
}

// The attributes are taken before the nested parameters are parsed, so the share folder is set
// even though the unparsable text throws.
TEST_F(ServerUpdateSettingsTest, UpdaterParamsThatAreNoXmlFailAfterTheAttributesWereTaken) {
  answer_ =
      "<CLIENTUPDATE client_share_folder=\"\\\\server\">"
      "<client_updater_params>not xml</client_updater_params></CLIENTUPDATE>";

  EXPECT_THROW(TUpdateEngine::LoadParamsFromServer(), Exception);

  EXPECT_EQ(UpdaterParams().Path(), "\\\\server");
}

// A WARNINGS block does not stop the load: its text reaches the UI as exactly one shown item, and
// the share folder is still applied.
TEST_F(ServerUpdateSettingsTest, WarningsOfTheAnswerAreShownAndTheSettingsStillApplied) {
  answer_ =
      "<CLIENTUPDATE client_share_folder=\"\\\\server\">"
      "<WARNINGS><WARNING>Сервер обновлений перегружен</WARNING></WARNINGS></CLIENTUPDATE>";

  TUpdateEngine::LoadParamsFromServer();

  EXPECT_EQ(UpdaterParams().Path(), "\\\\server");
  const auto shown = env_.Ui().ShownItems();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].Text.find("Сервер обновлений перегружен"), std::string::npos);
}

// An empty reply has no root element to read items from, so the load throws instead of changing
// nothing.
TEST_F(ServerUpdateSettingsTest, AnAnswerWithoutARootElementIsAnError) {
  answer_ = "";
  EXPECT_THROW(TUpdateEngine::LoadParamsFromServer(), Exception);
}

// With no connection INI set, no update server is named: the call returns false, does not replace
// the passed session and writes no log line.
TEST_F(ServerUpdateSettingsTest, NoUpdateServerNamedGivesFalseAndLeavesTheSessionAlone) {
  auto server = std::make_unique<TNServer>();
  TNServer* const before = server.get();

  EXPECT_FALSE(TUpdateEngine::GetUpdateServerConnection(server));

  EXPECT_EQ(server.get(), before);
  EXPECT_TRUE(env_.LogLines().empty());
}

// The INI names a server mode that cannot be initialised; the call logs the switch, then throws
// and leaves the session pointer null rather than half-open.
TEST_F(ServerUpdateSettingsTest, AnUpdateServerThatCannotBeInitialisedLeavesNoSession) {
  UpdaterParams().SetConnectionIni("[SERVER]\nServerMode=CORBA\n");
  auto server = std::make_unique<TNServer>();

  EXPECT_THROW(TUpdateEngine::GetUpdateServerConnection(server), Exception);

  EXPECT_EQ(server, nullptr);
  EXPECT_EQ(env_.LogLines(), std::vector<std::string>{"Switching to update server.."});
}

// A real app server listens on a local port, while the client INI file points at port 1 and turns
// compression off. The update server's INI overrides only the HTTP URL, so the session reaches the
// live server yet keeps ClientCompression false from the client INI file.
TEST_F(ServerUpdateSettingsTest, TheUpdateServerIsOpenedWithTheClientIniFileUnderItsSettings) {
  TempDir release;
  TempDir logDir;
  appserver::TRequestLog log(logDir / "requests.log");
  appserver::TAppServerSetup setup;
  setup.ReleaseDir = release.Path();
  setup.ClientUpdate.ResourceList = "<RESOURCELIST><RESOURCE/></RESOURCELIST>";
  appserver::TAppServer core(std::move(setup));
  appserver::THttpFace face(core, log, appserver::THttpFaceOptions{});
  const int port = face.Start();
  ClientEnvironment().ClientIniFile = dir_.WriteFile(
      "Xel2Clnt.ini",
      "[SERVER]\nServerMode=HTTP\nClientCompression=FALSE\n[HTTP]\nURL=http://127.0.0.1:1/\n");
  UpdaterParams().SetConnectionIni("[HTTP]\nURL=http://127.0.0.1:" + std::to_string(port) + "/\n");
  std::unique_ptr<TNServer> server;

  ASSERT_TRUE(TUpdateEngine::GetUpdateServerConnection(server));

  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(server->Active());
  EXPECT_FALSE(server->ClientCompression()) << "the client INI file's own key stays";
  EXPECT_EQ(env_.LogLines(),
            (std::vector<std::string>{"Switching to update server..", "Open connection..."}));
  // Closes the session explicitly while the HTTP face is still serving.
  server.reset();
}

}  // namespace
}  // namespace xel2
