// The connection loop on a loopback port with a handler that answers at once: clients that
// hold connections (silent, slow, idle, not reading) never keep a worker from a client whose
// request has arrived, and every limit is answered with its HTTP error and reported.
#include "appserver/connection_loop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "raw_http_client.h"

namespace xel2::appserver {
namespace {

using testing::TRawHttpClient;
using namespace std::chrono_literals;

// kRequest is 52 bytes long: 17 for the request line, 9 for Host, 19 for Content-Length, 2 for the
// blank line and 5 of body. Answer therefore gives it the body "52 plain".
constexpr std::string_view kRequest =
    "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
constexpr std::string_view kBigRequest =
    "POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
// 32 << 20 is 33554432 bytes of 'b'. That is large enough that the answer to "/big" can only be
// written while the client keeps reading.
constexpr size_t kBigAnswer = size_t{32} << 20;

// A TRefusal records one call of the loop's refusal callback. FirstRefusal returns a default one,
// with Status 0 and an empty Reason, when nothing was reported in time.
struct TRefusal {
  int Status = 0;
  std::string Reason;
};

// The answer says how many bytes the request had and whether it still asked to continue;
// "/big" answers far more than socket buffers hold.
TExchange Answer(const std::string& request) {
  // The space after "/big" keeps requests to "/" and other paths from matching.
  const bool big = request.starts_with("POST /big ");
  const std::string body =
      big ? std::string(kBigAnswer, 'b')
          : std::to_string(request.size()) +
                (request.find("Expect:") == std::string::npos ? " plain" : " expect");
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
          false};
}

class ConnectionLoopTest : public ::testing::Test {
 protected:
  void Start(TConnectionLimits limits) {
    // The refusal callback runs on the loop's threads. It stores each report under mutex_ and then
    // wakes any FirstRefusal that is waiting.
    loop_ = std::make_unique<TConnectionLoop>(
        limits, [](std::string request, const TPeer&) { return Answer(request); },
        [this](const TPeer&, std::string_view, int status, std::string_view reason) {
          std::lock_guard lock(mutex_);
          refusals_.push_back({status, std::string(reason)});
          refused_.notify_all();
        });
    // Port 0 lets the system choose a free port. Start returns the port it bound, which Connect
    // then uses.
    port_ = loop_->Start("127.0.0.1", 0);
  }

  void TearDown() override {
    // loop_ is set only by Start, so a test that failed before calling Start has nothing to stop.
    if (loop_) loop_->Stop();
  }

  // Waits (bounded) until the loop has reported a refusal and answers the first one.
  TRefusal FirstRefusal() {
    std::unique_lock lock(mutex_);
    // The predicate also catches a refusal that was reported before this wait began, and it
    // ignores spurious wakeups.
    refused_.wait_for(lock, TRawHttpClient::kReadLimit, [this] { return !refusals_.empty(); });
    return refusals_.empty() ? TRefusal{} : refusals_.front();
  }

  std::unique_ptr<TRawHttpClient> Connect() {
    auto client = std::make_unique<TRawHttpClient>(port_);
    EXPECT_TRUE(client->Connected());
    return client;
  }

  // A client that sends one whole request and reads its answer.
  int ServeOne() {
    const auto client = Connect();
    client->Send(kRequest);
    return TRawHttpClient::Status(client->ReadAnswer());
  }

  std::unique_ptr<TConnectionLoop> loop_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable refused_;
  std::vector<TRefusal> refusals_;
};

TConnectionLimits OneWorker() {
  TConnectionLimits limits;
  limits.Threads = 1;
  return limits;
}

// With one worker, a loop that gave its worker to a half-sent request line would leave ServeOne
// waiting. None of the 50 silent clients may receive an answer or a close.
TEST_F(ConnectionLoopTest, SilentHalfRequestsDoNotKeepAWholeOneWaiting) {
  Start(OneWorker());
  std::vector<std::unique_ptr<TRawHttpClient>> silent;
  for (int i = 0; i < 50; ++i) {
    silent.push_back(Connect());
    silent.back()->Send("POST / HT");
  }
  EXPECT_EQ(ServeOne(), 200);
  for (const auto& client : silent) EXPECT_FALSE(client->Readable());
}

// Each of the 50 kept connections has finished one exchange and stays open. After the new client
// is served, each must still answer a second request.
TEST_F(ConnectionLoopTest, KeptConnectionsDoNotStarveANewClientAndStayUsable) {
  Start(OneWorker());
  std::vector<std::unique_ptr<TRawHttpClient>> kept;
  for (int i = 0; i < 50; ++i) {
    kept.push_back(Connect());
    kept.back()->Send(kRequest);
    ASSERT_EQ(TRawHttpClient::Status(kept.back()->ReadAnswer()), 200);
  }
  EXPECT_EQ(ServeOne(), 200);
  for (const auto& client : kept) {
    client->Send(kRequest);
    EXPECT_EQ(TRawHttpClient::Status(client->ReadAnswer()), 200);
  }
}

// The stuck client never reads the big answer, so the write stalls. After WriteTimeout the
// connection is dropped and reported with status 0 rather than an HTTP status, while the single
// worker goes on serving ServeOne.
TEST_F(ConnectionLoopTest, AClientThatDoesNotReadItsAnswerHoldsNoWorkerAndIsDropped) {
  TConnectionLimits limits = OneWorker();
  limits.WriteTimeout = 1s;
  Start(limits);
  TRawHttpClient stuck(port_, 4096);
  stuck.Send(kBigRequest);
  EXPECT_EQ(ServeOne(), 200);
  const TRefusal refusal = FirstRefusal();
  EXPECT_EQ(refusal.Status, 0);
  EXPECT_EQ(refusal.Reason, "answer not taken by the client for 1 s");
  EXPECT_TRUE(stuck.ClosedByServer());
}

// Each case breaks one limit set below. The answer body is the reason followed by a newline, the
// server closes the connection, and the callback reports the same status and reason.
TEST_F(ConnectionLoopTest, RequestsBeyondALimitGetTheirErrorAndAreReported) {
  struct TCase {
    std::string_view Name;
    std::string Bytes;
    int Status;
    std::string_view Reason;
  };
  const std::vector<TCase> cases = {
      {"head too long", "POST / HTTP/1.1\r\nX-Long: " + std::string(2000, 'a'), 431,
       "request head longer than 1024 bytes"},
      {"body too long", "POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", 413,
       "request body of 5000 bytes, more than 4096"},
      {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 411,
       "a request body must come with its Content-Length"},
      {"bad length", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", 400,
       "malformed Content-Length"},
      {"silent inside a request", "POST / HTTP/1.1\r\nContent-Le", 408,
       "no byte of the request for 300 ms"},
  };
  TConnectionLimits limits = OneWorker();
  limits.Frame.MaxHeaderBytes = 1024;
  limits.Frame.MaxBodyBytes = 4096;
  limits.ReadTimeout = 300ms;
  Start(limits);
  // Refusals are cleared before each case, so FirstRefusal sees only the current case's report.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      std::lock_guard lock(mutex_);
      refusals_.clear();
    }
    const auto client = Connect();
    client->Send(c.Bytes);
    const std::string answer = client->ReadAnswer();
    EXPECT_EQ(TRawHttpClient::Status(answer), c.Status);
    EXPECT_EQ(TRawHttpClient::Body(answer), std::string(c.Reason) + "\n");
    EXPECT_TRUE(client->ClosedByServer());
    const TRefusal refusal = FirstRefusal();
    EXPECT_EQ(refusal.Status, c.Status);
    EXPECT_EQ(refusal.Reason, c.Reason);
  }
  // After five refused connections, the single worker still serves a whole request.
  EXPECT_EQ(ServeOne(), 200);
}

TEST_F(ConnectionLoopTest, AClientThatTricklesBytesIsCutOffAtTheRequestDeadline) {
  TConnectionLimits limits = OneWorker();
  limits.RequestTimeout = 1s;
  Start(limits);
  const auto slow = Connect();
  const std::string head = "POST / HTTP/1.1\r\nX-Slow: " + std::string(10000, 's');
  size_t sent = 0;
  // A byte every 20 ms, far within the read time-out; bounded by the header limit.
  while (sent < head.size() && !slow->Readable(20ms)) slow->Send(head.substr(sent++, 1));
  // At 20 ms a byte, the 10000 's' bytes would take about 200 s to send. The 1 s RequestTimeout
  // answers 408 long before then, and the sending loop stops as soon as the answer can be read.
  EXPECT_EQ(TRawHttpClient::Status(slow->ReadAnswer()), 408);
  EXPECT_EQ(FirstRefusal().Reason, "request not whole within 1 s");
}

TEST_F(ConnectionLoopTest, TheConnectionPastTheLimitIsAnswered503) {
  TConnectionLimits limits = OneWorker();
  limits.MaxConnections = 3;
  Start(limits);
  std::vector<std::unique_ptr<TRawHttpClient>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(Connect());
    open.back()->Send(kRequest);
    ASSERT_EQ(TRawHttpClient::Status(open.back()->ReadAnswer()), 200);
  }
  // The fourth connection sends nothing and is answered 503 just for being past MaxConnections 3.
  const auto extra = Connect();
  EXPECT_EQ(TRawHttpClient::Status(extra->ReadAnswer()), 503);
  EXPECT_EQ(FirstRefusal().Reason, "too many connections (3)");
  open.clear();
  // A closed connection frees its place; the loop may see the close a moment later.
  int status = 0;
  // The loop tries up to 100 times, because the freed places may be seen only after a delay.
  for (int attempt = 0; attempt < 100 && status != 200; ++attempt) status = ServeOne();
  EXPECT_EQ(status, 200);
}

TEST_F(ConnectionLoopTest, RequestBytesBeyondTheBufferBudgetAreAnswered503) {
  TConnectionLimits limits = OneWorker();
  // A declared body of 20000 bytes is more than the 10000-byte budget of waiting request bytes.
  // The answer is 503, and the next client is still served.
  limits.MaxBufferedBytes = 10000;
  Start(limits);
  const auto client = Connect();
  client->Send("POST / HTTP/1.1\r\nContent-Length: 20000\r\n\r\n");
  client->Send(std::string(20000, 'x'));
  EXPECT_EQ(TRawHttpClient::Status(client->ReadAnswer()), 503);
  EXPECT_EQ(FirstRefusal().Reason, "server busy: more than 10000 request bytes waiting");
  EXPECT_EQ(ServeOne(), 200);
}

TEST_F(ConnectionLoopTest, PipelinedRequestsAreAnsweredInOrder) {
  Start(OneWorker());
  const auto client = Connect();
  const std::string second = "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi";
  // The extra CRLF sits between the two requests. The handler is given 52 bytes and then exactly
  // second.size() bytes, so the stray blank line never reaches it.
  client->Send(std::string(kRequest) + "\r\n" + second);
  EXPECT_EQ(TRawHttpClient::Body(client->ReadAnswer()), std::to_string(kRequest.size()) + " plain");
  EXPECT_EQ(TRawHttpClient::Body(client->ReadAnswer()), std::to_string(second.size()) + " plain");
}

TEST_F(ConnectionLoopTest, AClientThatExpectsContinueGetsItAndTheHandlerDoesNotSeeTheAsk) {
  Start(OneWorker());
  const auto client = Connect();
  // The loop answers 100 itself once the head arrives, and only then does the client send the
  // body. The handler gets the request with its Expect line removed, 43 bytes, so its answer is
  // "43 plain" and not "expect".
  client->Send("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(TRawHttpClient::Status(client->ReadAnswer()), 100);
  client->Send("hello");
  const std::string forwarded = "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  EXPECT_EQ(TRawHttpClient::Body(client->ReadAnswer()),
            std::to_string(forwarded.size()) + " plain");
}

}  // namespace
}  // namespace xel2::appserver
