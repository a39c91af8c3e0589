// The CORBA face in-process, called by a plain client over the IDL stubs: each call is the
// wire request the HTTP face would make, errors where a value is needed come as CallRefused.
#include "appserver/corba_face.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "appserver/appserver_env.h"
#include "servintf/xel2.hh"

namespace xel2::appserver::testing {
namespace {

using xel2::testing::TempDir;

// The limit is 16 KiB; the cases below use kMaxTask + 1 to go over it by a single byte.
constexpr size_t kMaxTask = 16 * 1024;

// One face for the whole suite: the ORB is one per process.
class CorbaFaceTest : public ::testing::Test {
 protected:
  // The face is started once for the whole suite. ORB_init is called with zero arguments and no
  // argv.
  static void SetUpTestSuite() {
    world_ = new TWorld();
    TCorbaFaceOptions options;
    options.MaxRequestBytes = kMaxTask;
    options.ServerVersion = "test server";
    world_->Face = std::make_unique<TCorbaFace>(*world_->Core, world_->Log, options);
    world_->Port = world_->Face->Start();
    int argc = 0;
    world_->Orb = CORBA::ORB_init(argc, nullptr);
  }

  static void TearDownTestSuite() {
    // The face is stopped before the world is deleted, so it stops while the Core and Log it was
    // built on still exist.
    world_->Face->Stop();
    delete world_;
    world_ = nullptr;
  }

  template <typename T>
  static typename T::_var_type Object(const char* key) {
    const std::string location =
        "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(world_->Port) + "/" + key;
    CORBA::Object_var object = world_->Orb->string_to_object(location.c_str());
    return T::_narrow(object);
  }

  static Xel2::TransactEngine_var Engine() {
    return Object<Xel2::TransactEngine>("TransactEngine");
  }

  static Xel2::Bytes Bytes(const std::string& text) {
    // The constructor only reserves room; length() sets how many elements there are, and then each
    // char is copied in.
    Xel2::Bytes bytes(static_cast<CORBA::ULong>(text.size()));
    bytes.length(static_cast<CORBA::ULong>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) bytes[static_cast<CORBA::ULong>(i)] = text[i];
    return bytes;
  }

  static std::string Text(const Xel2::Bytes& bytes) {
    // Text copies exactly length() bytes, so a zero byte inside the answer is kept.
    return std::string(reinterpret_cast<const char*>(bytes.get_buffer()), bytes.length());
  }

  static std::string LoginTask() {
    return SignedTask("<SESSIONPROVIDER action=\"authentication\" LOGIN=\"nobody\" PASSWORD=\"" +
                      PasswordHash("") + "\" BUDGET_ID=\"0\" CURDATE=\"2024-05-17\"/>");
  }

  // The answer text of the CallRefused that call raises; "" when it raises none.
  template <typename F>
  static std::string Refusal(F&& call) {
    // Only CallRefused is caught here; any other exception propagates to the test.
    try {
      call();
    } catch (const Xel2::CallRefused& e) {
      return std::string(e.answer.in());
    }
    return "";
  }

  // Member order matters: Core is made from Release and Log from Logs, so both must be declared
  // first. Face is declared after them and is therefore destroyed before them.
  struct TWorld {
    TempDir Release;
    TempDir Logs;
    std::unique_ptr<TAppServer> Core = MakeServer(Release);
    TRequestLog Log{Logs / "requests.log"};
    std::unique_ptr<TCorbaFace> Face;
    int Port = 0;
    CORBA::ORB_var Orb;
  };
  static TWorld* world_;
};

CorbaFaceTest::TWorld* CorbaFaceTest::world_ = nullptr;

TEST_F(CorbaFaceTest, ALoginTaskIsAnsweredAndLogged) {
  Xel2::Bytes_var answer = Engine()->ProcessTask(0, Bytes(LoginTask()));
  EXPECT_TRUE(LoadXMLRoot(Text(answer.in())).Attribute("SESSION_ID")) << Text(answer.in());
  // The request log line names the method, the session and the task's root element and action.
  EXPECT_NE(world_->Logs.ReadFile("requests.log")
                .find(" job_process session=0 task=SESSIONPROVIDER/authentication"),
            std::string::npos);
  CORBA::String_var version = Object<Xel2::SessionProvider>("SessionProvider")->ServerVersion();
  EXPECT_STREQ(version.in(), "test server");
}

TEST_F(CorbaFaceTest, AJobIsPolledToCompletionAndFetched) {
  const auto engine = Engine();
  // StartJob takes the task as a string, whereas ProcessTask takes Bytes. Session 0 is used
  // because logging in needs no session.
  const CORBA::Long job = engine->StartJob(0, LoginTask().c_str());
  ASSERT_GT(job, 0);
  Xel2::JobStatus_var status;
  int polls = 0;
  // Polling stops once the completion status reaches the work amount, or after 10 polls.
  do {
    status = engine->GetJobStatus(0, job);
    ++polls;
  } while (status->globalCompletionStatus < status->globalWorkAmount && polls < 10);
  EXPECT_EQ(status->globalCompletionStatus, status->globalWorkAmount);
  EXPECT_STREQ(status->localTaskName.in(), "SESSIONPROVIDER/authentication");
  Xel2::Bytes_var answer = engine->FetchJob(0, job);
  EXPECT_TRUE(LoadXMLRoot(Text(answer.in())).Attribute("SESSION_ID"));
  EXPECT_FALSE(engine->CancelJob(0, job));  // fetched jobs are gone
}

// A task that fails inside the server comes back as an "error:" answer. Requests that cannot be
// served at all raise CallRefused, whose answer carries an error code.
TEST_F(CorbaFaceTest, TheErrorOfATaskIsItsAnswerAndARequestThatCannotBeServedIsRefused) {
  const auto engine = Engine();
  Xel2::Bytes_var inBand = engine->ProcessTask(
      0, Bytes(SignedTask("<CLIENTUPDATE action=\"get_resource_description\"/>")));
  EXPECT_TRUE(Text(inBand.in()).starts_with("error:<ERROR code=\"8\"")) << Text(inBand.in());

  const auto data = Object<Xel2::DataSetProvider>("DataSetProvider");
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* answer;
  };
  const Case cases[] = {
      {"a task that is no XML", [&] { engine->ProcessTask(0, Bytes("not a task")); },
       "error:<ERROR code=\"1002\""},
      {"a task over the limit",
       [&] { engine->ProcessTask(0, Bytes(std::string(kMaxTask + 1, ' '))); },
       "error:<ERROR code=\"1001\""},
      {"a job over the limit", [&] { engine->StartJob(0, std::string(kMaxTask + 1, ' ').c_str()); },
       "error:<ERROR code=\"1001\""},
      {"an unknown job", [&] { engine->GetJobStatus(0, 999999); }, "error:<ERROR code=\"1009\""},
      {"metadata without a session", [&] { data->GetMetadata(0, "DOCS"); },
       "error:<ERROR code=\"8\""},
      {"metadata text of an unknown session", [&] { data->GetMetadataText(12345, "DOCS"); },
       "error:<ERROR code=\"8\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The streamed Refusal call is evaluated only when the expectation fails, so on success each
    // call runs once.
    EXPECT_TRUE(Refusal(c.call).starts_with(c.answer)) << Refusal(c.call);
  }
}

TEST_F(CorbaFaceTest, TheLow32BitsOfASessionNumberBindTheSession) {
  const int64_t session = LoginAsNobody(*world_->Core);
  // The conversion keeps the low 32 bits. For example, session 4294967301 is bound as 5, and both
  // numbers must reach the same session.
  const CORBA::LongLong bound = static_cast<int32_t>(session);
  const auto data = Object<Xel2::DataSetProvider>("DataSetProvider");
  for (const CORBA::LongLong sent : {static_cast<CORBA::LongLong>(session), bound}) {
    SCOPED_TRACE(sent);
    Xel2::Metadata_var metadata = data->GetMetadata(sent, "DOCS");
    EXPECT_EQ(metadata->fields.names.length(), 0u);
    EXPECT_EQ(metadata->params.types.length(), 0u);
    CORBA::String_var text = data->GetMetadataText(sent, "DOCS");
    EXPECT_EQ(LoadXMLRoot(text.in()).Attribute("provider_name"), "DOCS");
  }
}

}  // namespace
}  // namespace xel2::appserver::testing
