// The HTTP face with the server behind it, held by clients that misbehave: a normal client
// still logs in, and every refusal reaches the request log with its HTTP status.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/http_face.h"
#include "appserver_env.h"
#include "http/http_params.h"
#include "raw_http_client.h"
#include "session/payload.h"
#include "util/xml.h"

namespace xel2::appserver {
namespace {

using testing::MakeServer;
using testing::TRawHttpClient;
using xel2::testing::TempDir;

// The limit is 100000 inflated bytes; the test packs kMaxInflated + 1 spaces, one byte over it.
constexpr uint64_t kMaxInflated = 100000;

std::string LoginForm() {
  // The task is signed and then URL-encoded as a form value, next to method and sessionid, for the
  // login LogsIn and the kept-connection test send.
  return "method=job_process&sessionid=0&task=" +
         UrlEncodeValue(testing::SignedTask(
             "<SESSIONPROVIDER action=\"authentication\" LOGIN=\"nobody\" PASSWORD=\"" +
             PasswordHash("") + "\" BUDGET_ID=\"0\" CURDATE=\"2024-05-17\"/>"));
}

class HttpFaceLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_.WriteFile("UPDATER.EXE", "updater");
    core_ = MakeServer(release_);
    log_ = std::make_unique<TRequestLog>(logDir_.Path() + "/requests.log");
    THttpFaceOptions options;
    // A single thread and a 2048-byte head limit make one held worker or one over-long head
    // visible at once.
    options.Limits.Threads = 1;
    options.Limits.Frame.MaxHeaderBytes = 2048;
    options.MaxInflatedBytes = kMaxInflated;
    face_ = std::make_unique<THttpFace>(*core_, *log_, options);
    port_ = face_->Start();
  }

  void TearDown() override { face_->Stop(); }

  // A login as the updater's transport sends it; true when a session came back.
  bool LogsIn() {
    httplib::Client client("127.0.0.1", port_);
    // The read timeout bounds how long a stalled face can keep LogsIn waiting.
    client.set_read_timeout(TRawHttpClient::kReadLimit);
    const httplib::Result result =
        client.Post("/", LoginForm(), "application/x-www-form-urlencoded");
    return result && result->status == 200 && result->body.find("SESSION_ID=") != std::string::npos;
  }

  std::string Log() const { return logDir_.ReadFile("requests.log"); }

  TempDir release_;
  TempDir logDir_;
  std::unique_ptr<TAppServer> core_;
  std::unique_ptr<TRequestLog> log_;
  std::unique_ptr<THttpFace> face_;
  int port_ = 0;
};

TEST_F(HttpFaceLimitsTest, AKeptConnectionCarriesOneRequestAfterAnother) {
  TRawHttpClient client(port_);
  const std::string form = LoginForm();
  // Content-Length counts the form's bytes, so each of the three requests ends exactly where the
  // next one begins on the kept connection.
  const std::string request =
      "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(form.size()) + "\r\n\r\n" + form;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(client.Send(request));
    const std::string answer = client.ReadAnswer();
    EXPECT_EQ(TRawHttpClient::Status(answer), 200);
    EXPECT_NE(answer.find("SESSION_ID="), std::string::npos);
  }
}

TEST_F(HttpFaceLimitsTest, HalfRequestLinesThatStaySilentDoNotKeepALoginWaiting) {
  std::vector<std::unique_ptr<TRawHttpClient>> silent;
  // With one worker, 100 connections left partway through the request line must not delay a real
  // login.
  for (int i = 0; i < 100; ++i) {
    silent.push_back(std::make_unique<TRawHttpClient>(port_));
    silent.back()->Send("POST / HTTP/1");
  }
  EXPECT_TRUE(LogsIn());
}

TEST_F(HttpFaceLimitsTest, ABodyThatInflatesBeyondTheLimitIsAnswered413AndLogged) {
  TBytes task(kMaxInflated + 1, ' ');
  // PackPayload packs the task in place, so task.size() is the packed length. The request frames
  // well; only inflating it breaks the limit.
  PackPayload(task);
  TRawHttpClient client(port_);
  client.Send("POST / HTTP/1.1\r\nmethod: job_process\r\nsessionid: 0\r\nContent-Length: " +
              std::to_string(task.size()) + "\r\n\r\n");
  client.Send(std::string(task.begin(), task.end()));
  const std::string answer = client.ReadAnswer();
  EXPECT_EQ(TRawHttpClient::Status(answer), 413);
  // The 413 reaches the log together with the reason for the refusal.
  EXPECT_NE(Log().find("http=413 packed payload inflates beyond 100000 bytes"), std::string::npos)
      << Log();
  EXPECT_TRUE(LogsIn());
}

TEST_F(HttpFaceLimitsTest, AHeadTooLongIsAnswered431AndLogged) {
  TRawHttpClient client(port_);
  // 4096 cookie bytes push the head past the 2048-byte limit before it ends, so the answer is 431
  // and the login that follows still works.
  client.Send("POST / HTTP/1.1\r\nCookie: " + std::string(4096, 'c') + "\r\n\r\n");
  EXPECT_EQ(TRawHttpClient::Status(client.ReadAnswer()), 431);
  EXPECT_NE(Log().find("http=431 request head longer than 2048 bytes"), std::string::npos) << Log();
  EXPECT_TRUE(LogsIn());
}

}  // namespace
}  // namespace xel2::appserver
