// servintf.dll loaded as the transport loads it, against a real server process on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "servintf/servintf_env.h"
#include "util/variant.h"
#include "util/xml.h"

namespace xel2::servintf::testing {
namespace {

using com::ComPtr;
using com::HRESULT;

// Drives the client library through its component interfaces against a live server process on
// loopback. Before each test body, SetUp creates the ORB object and initializes it as a client.
// The helpers then build engines connected to a location, reach the byte-based extension interface
// of the same object, and log in to obtain a session number. The tests cover the text and byte
// task calls, the start, poll, fetch and cancel cycle of jobs, metadata arrays, error
// descriptions, argument checks, lost servers, reconnection across semicolon-separated locations,
// and the ORB's settings. Several tests start and kill server processes of their own beside the
// fixture's server_.
class ServIntfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orb_ = library_.Create<com::IORBProvider>(com::CLSID_ORB);
    // A server-mode value (2) is refused, as the argument test shows. The ASSERT stops the test
    // before anything is built on an ORB that failed to initialize.
    ASSERT_EQ(orb_->Init(com::kOrbInitClient), com::S_OK);
  }

  // The engine is connected through put_Location and then put_Connected. A failed connect is only
  // an EXPECT, so the unconnected engine is still returned and the failure message carries the
  // engine's own error description.
  ComPtr<com::ITransactEngine> ConnectedEngine(const std::string& location) {
    auto engine = library_.Create<com::ITransactEngine>(com::CLSID_TransactEngine);
    const HRESULT result = Connect(engine, location);
    EXPECT_EQ(result, com::S_OK) << Description(engine);
    return engine;
  }

  ComPtr<com::ITransactEngine> ConnectedEngine() {
    return ConnectedEngine(server_.Location("TransactEngine"));
  }

  // The byte-based calls are on a second interface of the same object, reached by querying for it.
  static ComPtr<com::ITransactEngineEx> Ex(const ComPtr<com::ITransactEngine>& engine) {
    return engine.As<com::ITransactEngineEx>();
  }

  // A login through the engine; the new session number.
  int32_t Login(const ComPtr<com::ITransactEngine>& engine) {
    // The login task goes through the byte call, so the answer comes back as bytes that are then
    // read as text rather than as a BSTR.
    const TBytesAnswer answer = ProcessTaskEx(Ex(engine).Get(), LoginTask());
    EXPECT_EQ(answer.Result, com::S_OK) << Description(engine);
    // A missing SESSION_ID is reported here, but parsing still goes on: value_or("0") makes it 0,
    // which the callers' EXPECT_NE(..., 0) then catches.
    EXPECT_TRUE(answer.Text.find("SESSION_ID") != std::string::npos) << answer.Text;
    // The objects are bound to the low 32 bits of the session number.
    return static_cast<int32_t>(
        std::stoll(LoadXMLRoot(answer.Text).Attribute("SESSION_ID").value_or("0")));
  }

  // Declared before library_, so the server is up before the library loads. Members are destroyed
  // in reverse order, so orb_ is released first, then the library is unloaded, then the server is
  // stopped.
  TCorbaServerProcess server_;
  // Its destructor unloads the library, which requires every object created from it to be released
  // already.
  TServIntfLibrary library_;
  ComPtr<com::IORBProvider> orb_;
};

// The server's log must show a connection from loopback and a job_process line with session 0,
// because the login task runs before any session exists.
TEST_F(ServIntfTest, ATaskTravelsAsBytesAndIsLoggedLikeAnHttpRequest) {
  const auto engine = ConnectedEngine();
  EXPECT_NE(Login(engine), 0);
  EXPECT_NE(server_.Log().find(" corba 127.0.0.1:"), std::string::npos) << server_.Log();
  EXPECT_NE(server_.Log().find(" job_process session=0 task=SESSIONPROVIDER/authentication"),
            std::string::npos)
      << server_.Log();
}

TEST_F(ServIntfTest, TheTextCallsGiveTheAnswerAsText) {
  const auto engine = ConnectedEngine();
  // TakeText converts and frees this out argument, so the same variable can take the later fetched
  // answer.
  com::BSTR answer = nullptr;
  ASSERT_EQ(engine->ProcessTask(Wide(LoginTask()).c_str(), &answer), com::S_OK)
      << Description(engine);
  EXPECT_TRUE(LoadXMLRoot(TakeText(answer)).Attribute("SESSION_ID"));

  int32_t job = 0;
  ASSERT_EQ(engine->StartJob(Wide(LoginTask()).c_str(), &job), com::S_OK);
  // An empty Variant means no status has been read yet, so the body runs at least once. The loop
  // goes on while element 1 is below element 0: {3,1,...} polls again, and {3,3,...} stops.
  for (Variant status;
       status.IsEmpty() || status.AsArray().At(1).ToInt() < status.AsArray().At(0).ToInt();) {
    ASSERT_EQ(engine->GetJobStatus(job, &status), com::S_OK);
  }
  ASSERT_EQ(engine->FetchJobText(job, &answer), com::S_OK) << Description(engine);
  EXPECT_TRUE(LoadXMLRoot(TakeText(answer)).Attribute("SESSION_ID"));
}

TEST_F(ServIntfTest, AJobIsStartedPolledFromTwoThreadsAndFetched) {
  const auto engine = ConnectedEngine();
  int32_t job = 0;
  ASSERT_EQ(engine->StartJob(Wide(LoginTask()).c_str(), &job), com::S_OK) << Description(engine);
  ASSERT_GT(job, 0);

  Variant first;
  HRESULT firstResult = com::E_UNEXPECTED;
  // The poll runs on another thread that is joined at once, so it finishes before the second poll
  // on the test thread. firstResult starts at E_UNEXPECTED so that a thread which never assigned
  // it fails the check.
  std::thread poller([&] { firstResult = engine->GetJobStatus(job, &first); });
  poller.join();
  ASSERT_EQ(firstResult, com::S_OK);
  // The status holds six elements: two integers, the task name, two more integers and a string.
  // Only element 2's text and the order of elements 0 and 1 are checked beyond the types.
  const VarType expected[] = {VarType::Int32, VarType::Int32, VarType::String,
                              VarType::Int32, VarType::Int32, VarType::String};
  ASSERT_EQ(first.AsArray().ElementCount(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(first.AsArray().At(i).Type(), expected[i]);
  }
  EXPECT_EQ(first.AsArray().At(2).ToString(), "SESSIONPROVIDER/authentication");
  EXPECT_LT(first.AsArray().At(1).ToInt(), first.AsArray().At(0).ToInt());

  Variant second;
  ASSERT_EQ(engine->GetJobStatus(job, &second), com::S_OK) << Description(engine);
  // By the second poll element 1 has reached element 0, the same pair the loop in the text test
  // waits on.
  EXPECT_EQ(second.AsArray().At(1).ToInt(), second.AsArray().At(0).ToInt());

  // Fetched through the byte interface, unlike the text fetch in the test above.
  const TBytesAnswer answer = FetchJobEx(Ex(engine).Get(), job);
  ASSERT_EQ(answer.Result, com::S_OK) << Description(engine);
  EXPECT_TRUE(LoadXMLRoot(answer.Text).Attribute("SESSION_ID")) << answer.Text;
}

TEST_F(ServIntfTest, ACancelledJobIsGone) {
  const auto engine = ConnectedEngine();
  int32_t job = 0;
  ASSERT_EQ(engine->StartJob(Wide(LoginTask()).c_str(), &job), com::S_OK);
  // The first cancel reports true; the second reports false because the job is already gone.
  for (const bool expected : {true, false}) {
    SCOPED_TRACE(expected);
    com::ComBool cancelled = 7;
    ASSERT_EQ(engine->CancelJob(job, &cancelled), com::S_OK) << Description(engine);
    EXPECT_EQ(cancelled, com::ToComBool(expected));
  }
}

TEST_F(ServIntfTest, MetadataComesAsThreeArraysOfFourParallelArrays) {
  // The login runs on a separate engine; only its session number is handed to the provider, which
  // the server otherwise refuses, as the next test shows.
  const int32_t session = Login(ConnectedEngine());
  auto provider = library_.Create<com::IDataSetProvider>(com::CLSID_DataSetProvider);
  ASSERT_EQ(Connect(provider, server_.Location("DataSetProvider")), com::S_OK);
  ASSERT_EQ(provider->put_SessionID(session), com::S_OK);
  Variant data;
  ASSERT_EQ(provider->GetMetadata(u"DOCS", &data), com::S_OK) << Description(provider);
  // The server serves an empty release folder, so all twelve inner arrays are empty.
  ASSERT_EQ(data.AsArray().ElementCount(), 3u);
  for (int part = 0; part < 3; ++part) {
    SCOPED_TRACE(part);
    const VariantArray& lists = data.AsArray().At(part).AsArray();
    ASSERT_EQ(lists.ElementCount(), 4u);
    for (int list = 0; list < 4; ++list) EXPECT_EQ(lists.At(list).AsArray().ElementCount(), 0u);
  }
  com::BSTR text = nullptr;
  ASSERT_EQ(provider->GetMetadataText(u"DOCS", &text), com::S_OK);
  EXPECT_EQ(LoadXMLRoot(TakeText(text)).Attribute("provider_name"), "DOCS");
}

TEST_F(ServIntfTest, ServerErrorsKeepTheServersText) {
  const auto engine = ConnectedEngine();
  auto provider = library_.Create<com::IDataSetProvider>(com::CLSID_DataSetProvider);
  ASSERT_EQ(Connect(provider, server_.Location("DataSetProvider")), com::S_OK);

  // Refused by the server: E_FAIL, and the description is the server's error answer.
  Variant data;
  // No session number was set on this provider, so the server refuses the call, data stays empty,
  // and the description starts with the server's error element.
  EXPECT_EQ(provider->GetMetadata(u"DOCS", &data), com::E_FAIL);
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(Description(provider).starts_with("error:<ERROR code=\"8\""))
      << Description(provider);
  // Bytes that are not task XML are refused as well, with no answer bytes and a different error
  // code in the description.
  const TBytesAnswer unreadable = ProcessTaskEx(Ex(engine).Get(), "not a task");
  EXPECT_EQ(unreadable.Result, com::E_FAIL);
  EXPECT_TRUE(unreadable.Text.empty());
  EXPECT_TRUE(Description(engine).starts_with("error:<ERROR code=\"1002\"")) << Description(engine);

  // The error of a task that was read is its answer, as over HTTP; the caller raises it.
  const TBytesAnswer answer = ProcessTaskEx(
      Ex(engine).Get(), SignedTask("<CLIENTUPDATE action=\"get_resource_description\"/>"));
  // A task that the server reads but rejects still returns S_OK, with the error carried in the
  // answer text.
  EXPECT_EQ(answer.Result, com::S_OK) << Description(engine);
  EXPECT_TRUE(answer.Text.starts_with("error:<ERROR code=\"8\"")) << answer.Text;
}

TEST_F(ServIntfTest, BadArgumentsAreRefusedBeforeAnyCall) {
  const auto engine = ConnectedEngine();
  const auto ex = Ex(engine);
  // The callbacks capture byte, length and answer by reference, so the reset at the top of the
  // loop reaches every call.
  const uint8_t byte = '<';
  int32_t length = 5;
  uint8_t* answer = nullptr;
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> call;
    // Only the cases marked with this flag are checked for a zeroed length; the others pass no
    // length pointer or leave it unchecked.
    bool clearsLength = false;
  };
  const Case cases[] = {
      {"negative length", com::E_INVALIDARG,
       [&] { return ex->ProcessTaskEx(-1, &byte, &length, &answer); }, true},
      {"no request bytes", com::E_POINTER,
       [&] { return ex->ProcessTaskEx(1, nullptr, &length, &answer); }, true},
      {"no answer length", com::E_POINTER,
       [&] { return ex->ProcessTaskEx(1, &byte, nullptr, &answer); }},
      {"no answer buffer", com::E_POINTER,
       [&] { return ex->ProcessTaskEx(1, &byte, &length, nullptr); }},
      {"no job number", com::E_POINTER, [&] { return engine->StartJob(u"<a/>", nullptr); }},
      {"no status", com::E_POINTER, [&] { return engine->GetJobStatus(1, nullptr); }},
      {"a negative call timeout", com::E_INVALIDARG, [&] { return orb_->put_CallTimeout(-1); }},
      {"a server ORB", com::E_INVALIDARG, [&] { return orb_->Init(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset to 5 so that a zeroing shows. answer is never reset, so a case that wrote a buffer
    // would also fail every later case.
    length = 5;
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(answer, nullptr);
    if (c.clearsLength) EXPECT_EQ(length, 0);
  }
}

TEST_F(ServIntfTest, ALostServerIsALostConnection) {
  // With reconnect either on or off, a single dead location gives E_ABORT, because there is no
  // other location to reach. The description names the location and carries CORBA exception text.
  for (const com::ComBool reconnect : {com::kComFalse, com::kComTrue}) {
    SCOPED_TRACE(reconnect);
    // A server of its own, so killing it leaves the fixture's server_ running.
    TCorbaServerProcess server;
    const std::string location = server.Location("TransactEngine");
    const auto engine = ConnectedEngine(location);
    ASSERT_EQ(engine->put_Reconnect(reconnect), com::S_OK);
    // Killed after the connect, so the failure appears only at the next call.
    server.Kill();
    const TBytesAnswer answer = ProcessTaskEx(Ex(engine).Get(), LoginTask());
    EXPECT_EQ(answer.Result, com::E_ABORT);
    EXPECT_NE(Description(engine).find(location), std::string::npos) << Description(engine);
    EXPECT_NE(Description(engine).find("CORBA::"), std::string::npos) << Description(engine);
  }
}

TEST_F(ServIntfTest, AReconnectingObjectResolvesItsLocationsAgain) {
  com::ComBool byDefault = com::kComFalse;
  // A new engine has reconnect on by default.
  ASSERT_EQ(ConnectedEngine()->get_Reconnect(&byDefault), com::S_OK);
  EXPECT_EQ(byDefault, com::kComTrue);
  for (const bool reconnect : {true, false}) {
    SCOPED_TRACE(reconnect);
    auto first = std::make_unique<TCorbaServerProcess>();
    // Two locations joined by a semicolon: the first answers at connect time and is then killed.
    const auto engine = ConnectedEngine(first->Location("TransactEngine") + ";" +
                                        server_.Location("TransactEngine"));
    ASSERT_EQ(engine->put_Reconnect(com::ToComBool(reconnect)), com::S_OK);
    first->Kill();
    const TBytesAnswer answer = ProcessTaskEx(Ex(engine).Get(), LoginTask());
    // With reconnect on, the call resolves the list again and reaches server_; with it off, the
    // call fails with E_ABORT.
    EXPECT_EQ(answer.Result, reconnect ? com::S_OK : com::E_ABORT) << Description(engine);
    EXPECT_EQ(answer.Text.find("SESSION_ID") != std::string::npos, reconnect) << answer.Text;
  }
}

TEST_F(ServIntfTest, TheFirstLocationThatAnswersWins) {
  std::string dead;
  {
    TCorbaServerProcess gone;
    dead = gone.Location("TransactEngine");
    gone.Kill();
  }
  // The dead first location is passed over and the login reaches server_.
  const auto engine = ConnectedEngine(dead + ";" + server_.Location("TransactEngine"));
  EXPECT_NE(Login(engine), 0);

  auto lonely = library_.Create<com::ITransactEngine>(com::CLSID_TransactEngine);
  // Nothing there, no location, a location that is none, no such object, another object.
  for (const std::string& location :
       {dead, dead + "; " + dead, std::string(";"),
        std::string("corbaloc:iiop:1.2@127.0.0.1:99999/X"), server_.Location("Nothing"),
        server_.Location("SessionProvider")}) {
    SCOPED_TRACE(location);
    EXPECT_EQ(Connect(lonely, location), com::E_ABORT);
    // Every cause gives the same fixed phrase in the description.
    EXPECT_NE(Description(lonely).find("не отвечает"), std::string::npos) << Description(lonely);
    // Preset to true so the check proves that get_Connected wrote false.
    com::ComBool connected = com::kComTrue;
    EXPECT_EQ(lonely->get_Connected(&connected), com::S_OK);
    EXPECT_EQ(connected, com::kComFalse);
  }
}

TEST_F(ServIntfTest, TheSessionNumberTravelsWithEveryCall) {
  const auto engine = ConnectedEngine();
  const int32_t session = Login(engine);
  // Once set, the session travels with the signed task below, which then succeeds instead of
  // giving the code 8 error seen without a session.
  ASSERT_EQ(engine->put_SessionID(session), com::S_OK);
  int32_t read = 0;
  ASSERT_EQ(engine->get_SessionID(&read), com::S_OK);
  EXPECT_EQ(read, session);
  const TBytesAnswer answer = ProcessTaskEx(
      Ex(engine).Get(), SignedTask("<CLIENTUPDATE action=\"get_resource_description\"/>"));
  EXPECT_EQ(answer.Result, com::S_OK);
  EXPECT_FALSE(answer.Text.starts_with("error:")) << answer.Text;
}

TEST_F(ServIntfTest, TheSessionProviderAnswersWithTheServersVersion) {
  auto provider = library_.Create<com::ISessionProvider>(com::CLSID_SessionProvider);
  ASSERT_EQ(Connect(provider, server_.Location("SessionProvider")), com::S_OK);
  EXPECT_EQ(provider->Ping(), com::S_OK);
  com::BSTR version = nullptr;
  ASSERT_EQ(provider->GetServerVersion(&version), com::S_OK);
  EXPECT_TRUE(TakeText(version).starts_with("xel2-appserver ")) << Description(provider);
}

TEST_F(ServIntfTest, TheOrbTakesItsSettingsBeforeItRuns) {
  com::ComBool initialized = com::kComFalse;
  ASSERT_EQ(orb_->get_Initialized(&initialized), com::S_OK);
  EXPECT_EQ(initialized, com::kComTrue);
  com::BSTR version = nullptr;
  ASSERT_EQ(orb_->get_Version(&version), com::S_OK);
  EXPECT_TRUE(TakeText(version).starts_with("omniORB 4"));
  int32_t timeout = 0;
  ASSERT_EQ(orb_->get_CallTimeout(&timeout), com::S_OK);
  // The default call timeout, read before any change.
  EXPECT_EQ(timeout, 30000);

  const auto ssl = orb_.As<com::IORBSSLService>();
  ASSERT_TRUE(ssl);
  // The first connected engine starts the ORB. After that, TLS can no longer be switched on, and
  // the refusal's description mentions TLS.
  ConnectedEngine();  // the ORB runs from here on
  EXPECT_EQ(ssl->put_UseSSL(com::kComTrue), com::E_UNEXPECTED);
  EXPECT_NE(Description(orb_).find("TLS"), std::string::npos) << Description(orb_);
}

}  // namespace
}  // namespace xel2::servintf::testing
