// The HTTP transport over the real pooled back end and a loopback server: what the fake back
// end cannot show — the bytes on the wire, packing both ways, and a refused connection as the
// session sees it.

#include <gtest/gtest.h>

#include <string>

#include "session/http_connection.h"
#include "session/payload.h"
#include "support/loopback_http_server.h"
#include "util/exceptions.h"
#include "util/ini_file.h"

namespace xel2 {
namespace {

// Builds an in-memory configuration holding only the [HTTP] URL that the connection reads.
TMemIniFile IniFor(const std::string& url) {
  return TMemIniFile::FromText("[HTTP]\nURL=" + url + "\n");
}

std::string Repeated(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The true flag sends the task as a binary job, so the body goes packed as octet-stream, and the
// method and session id travel as headers. The handler packs its answer, which ProcessJob must
// unpack to match.
TEST(HttpConnectionLoopbackTest, ABinaryJobTravelsPackedAndItsPackedAnswerIsInflated) {
  const std::string task = "<TASK_X>" + Repeated("<ITEM NAME=\"Файл\"/>", 600) + "</TASK_X>";
  const std::string answer = "<RESULT>" + Repeated("<FILE NAME=\"a.bpl\"/>", 800) + "</RESULT>";
  testing::LoopbackHttpServer server;
  server.Handle([&](const httplib::Request&, httplib::Response& response) {
    TBytes packed(answer.begin(), answer.end());
    PackPayload(packed);
    response.set_content(std::string(packed.begin(), packed.end()), "application/octet-stream");
  });
  const TMemIniFile ini = IniFor(server.Url("/xel2"));
  TfxHTTPConnection connection(&ini);
  connection.SetSessionID(4242);

  std::string received;
  connection.ProcessJob(task, true, received);

  EXPECT_EQ(received, answer);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const testing::RecordedRequest& sent = requests[0];
  EXPECT_EQ(sent.Method, "POST");
  EXPECT_EQ(sent.Path, "/xel2");
  EXPECT_EQ(sent.Header("method"), "job_process");
  EXPECT_EQ(sent.Header("sessionid"), "4242");
  EXPECT_EQ(sent.Header("Content-Type"), "application/octet-stream");
  TBytes body(sent.Body.begin(), sent.Body.end());
  // The body is unpacked before the comparison, so this check confirms that packing actually
  // happened.
  ASSERT_TRUE(IsPackedPayload(body));
  UnpackPayload(body);
  EXPECT_EQ(std::string(body.begin(), body.end()), task);
}

// Form requests send the method and session id in a URL-encoded body. StartJob returns 17, read
// from the job_id attribute of the reply.
TEST(HttpConnectionLoopbackTest, FormRequestsShareOneKeptConnection) {
  testing::LoopbackHttpServer server;
  server.Handle([](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"(<R job_id="17" ok="1"/>)", "text/xml");
  });
  const TMemIniFile ini = IniFor(server.Url("/"));
  TfxHTTPConnection connection(&ini);

  EXPECT_EQ(connection.StartJob("<T a=\"1\"/>"), 17);
  EXPECT_TRUE(connection.CancelJob(17));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
  // The underscore in "job_start" becomes %5F because it is a value, while the name "sessionid"
  // stays literal.
  EXPECT_EQ(requests[0].Body, "method=job%5Fstart&sessionid=0&task=%3CT%20a%3D%221%22%2F%3E");
  EXPECT_FALSE(requests[0].Header("method")) << "form requests carry no method header";
  EXPECT_EQ(requests[1].Body, "method=job%5Fcancel&sessionid=0&job_id=17")
      << "names travel as they are, values encoded";
  // The same client port on both requests shows that the second request reused the first socket.
  EXPECT_EQ(requests[0].RemotePort, requests[1].RemotePort) << "one keep-alive connection";
}

// ENError is caught before the general Exception, so a status failure reported as a lost
// connection fails the test.
TEST(HttpConnectionLoopbackTest, AStatusOtherThan200RaisesItsStatusLine) {
  testing::LoopbackHttpServer server;
  server.Handle(
      [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  const TMemIniFile ini = IniFor(server.Url("/"));
  TfxHTTPConnection connection(&ini);
  std::string answer;
  try {
    connection.FetchJob(3, answer);
    FAIL() << "no error";
  } catch (const ENError&) {
    FAIL() << "a server status is not a lost connection";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "HTTP/1.1 500 Internal Server Error");
  }
}

// No server listens on this port, so the connection is refused.
TEST(HttpConnectionLoopbackTest, ARefusedConnectionIsALostServerConnection) {
  const TMemIniFile ini =
      IniFor("http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/");
  TfxHTTPConnection connection(&ini);
  std::string answer;
  try {
    connection.ProcessJob("<T/>", false, answer);
    FAIL() << "no error";
  } catch (const ENError& e) {
    // The message starts with fixed text and two carriage returns, and the size check shows that
    // more detail follows.
    EXPECT_EQ(e.Msg().rfind("Нет соединения с сервером приложений.\r\r", 0), 0u) << e.Msg();
    EXPECT_GT(e.Msg().size(), std::string("Нет соединения с сервером приложений.\r\r").size());
    EXPECT_EQ(e.Code(), kConnectionLostCode);
    EXPECT_TRUE(e.IsServerConnectionInvalid());
  }
}

}  // namespace
}  // namespace xel2
