// The HTTP face on a loopback port, spoken to as the updater's transport speaks: form
// requests, binary requests with the method and sessionid headers, packed bodies both ways.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "appserver/error_answer.h"
#include "appserver/http_face.h"
#include "appserver_env.h"
#include "session/payload.h"
#include "util/xml.h"

namespace xel2::appserver {
namespace {

using testing::MakeServer;
using testing::SignedTask;
using xel2::testing::TempDir;

// Every form request in these tests is posted with this content type.
constexpr char kFormType[] = "application/x-www-form-urlencoded;charset=utf-8";

// The client's value encoding: the punctuation of the ASCII ranges becomes %XX, everything
// else (letters, digits, bytes above 126) travels as it is.
std::string UrlEncodeValue(std::string_view text) {
  // Example: "<" is code 60, inside 58..63, so it becomes %3C; a space becomes %20 and "%" itself
  // becomes %25. UTF-8 bytes above 126 pass through unchanged.
  std::string encoded;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    const bool punctuation = (code >= 32 && code <= 47) || (code >= 58 && code <= 63) ||
                             (code >= 91 && code <= 96) || (code >= 123 && code <= 126);
    if (!punctuation) {
      encoded += c;
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    encoded += '%';
    encoded += kHex[code >> 4];
    encoded += kHex[code & 0x0F];
  }
  return encoded;
}

std::string Body(const httplib::Result& result) {
  // A failed transport gives an empty body, so error-code checks fail on the comparison instead of
  // dereferencing a missing result.
  return result ? result->body : std::string();
}

class LoopbackTest : public ::testing::Test {
 protected:
  // core.bpl is 150000 bytes, more than the 100000-byte pieces asked for later, so the first piece
  // of it is not the last. Start on the face returns the loopback port the client connects to.
  void Start(TAppServerSetup setup = {}) {
    release_.WriteFile("UPDATER.EXE", "updater");
    release_.WriteFile("core.bpl", std::string(150000, 'c'));
    core_ = MakeServer(release_, std::move(setup));
    log_ = std::make_unique<TRequestLog>(logDir_ / "requests.log");
    THttpFaceOptions options;
    options.Path = "/xel2";
    face_ = std::make_unique<THttpFace>(*core_, *log_, options);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", face_->Start());
    client_->set_read_timeout(std::chrono::seconds(10));
  }

  void TearDown() override {
    // Stop is called only when Start created a face.
    if (face_) face_->Stop();
  }

  std::string Form(const std::string& fields) {
    return Body(client_->Post("/xel2", fields, kFormType));
  }

  // session_ is 0 until login, so the authentication request itself goes out with sessionid=0. The
  // signed task is URL-encoded as a single form field.
  std::string FormTask(const std::string& task, bool zip = false) {
    const httplib::Result result =
        client_->Post("/xel2",
                      "method=job_process&sessionid=" + std::to_string(session_) +
                          "&task=" + UrlEncodeValue(SignedTask(task, zip)),
                      kFormType);
    return Unpacked(result);
  }

  // A binary job_process; the body is packed when it is long, as the client packs it.
  std::string BinaryTask(const std::string& task, bool zip = false) {
    // Here the method and session travel as headers, and the signed task, packed by PackPayload,
    // forms the body.
    const std::string signed_ = SignedTask(task, zip);
    TBytes body(signed_.begin(), signed_.end());
    PackPayload(body);
    const httplib::Headers headers = {{"method", "job_process"},
                                      {"sessionid", std::to_string(session_)}};
    const httplib::Result result =
        client_->Post("/xel2", headers, reinterpret_cast<const char*>(body.data()), body.size(),
                      "application/octet-stream");
    return Unpacked(result);
  }

  std::string Unpacked(const httplib::Result& result) {
    EXPECT_TRUE(result);
    if (!result) return {};
    EXPECT_EQ(result->status, 200);
    // A packed answer is recognised by its "gzipv2" prefix. This is recorded before UnpackPayload
    // turns the bytes back into text.
    lastPacked_ = result->body.starts_with("gzipv2");
    TBytes bytes(result->body.begin(), result->body.end());
    UnpackPayload(bytes);
    return std::string(bytes.begin(), bytes.end());
  }

  void LoginAsNobody() {
    const XmlNode answer = LoadXMLRoot(
        FormTask("<SESSIONPROVIDER action=\"authentication\" LOGIN=\"nobody\" PASSWORD=\"" +
                 PasswordHash("") + "\" BUDGET_ID=\"0\" CURDATE=\"2024-05-17\"/>"));
    // A missing SESSION_ID reads as 0, which fails the assertion below.
    session_ = std::stoll(answer.Attribute("SESSION_ID").value_or("0"));
    ASSERT_GT(session_, 0);
  }

  TempDir release_;
  TempDir logDir_;
  std::unique_ptr<TAppServer> core_;
  std::unique_ptr<TRequestLog> log_;
  std::unique_ptr<THttpFace> face_;
  std::unique_ptr<httplib::Client> client_;
  int64_t session_ = 0;
  bool lastPacked_ = false;
};

TEST_F(LoopbackTest, FormAndBinaryRequestsReachTheSameSession) {
  Start();
  LoginAsNobody();
  const std::string form = FormTask("<CLIENTUPDATE action=\"get_resource_description\"/>");
  // Both routes return the same answer inside the one session opened by the form login.
  EXPECT_EQ(form, "<CLIENTUPDATE/>");
  const std::string binary = BinaryTask("<CLIENTUPDATE action=\"get_resource_description\"/>");
  EXPECT_EQ(binary, form);
}

TEST_F(LoopbackTest, LongRequestsArriveBothWaysAndLongAnswersComePacked) {
  Start();
  LoginAsNobody();
  // An inventory far beyond 8192 bytes: packed as a binary body, plain as a form field.
  std::string task = "<CLIENTUPDATE action=\"compare_files\"><FILE>";
  // 400 entries of about 40 bytes each push the task well past 8192 bytes.
  for (int i = 0; i < 400; ++i) {
    task += "<FILE NAME=\"old" + std::to_string(i) + ".bpl\" SIZE=\"1\" CRC=\"1\"/>";
  }
  task += "</FILE><RESOURCE><RESOURCE NAME=\"CLIENT\"/></RESOURCE></CLIENTUPDATE>";
  ASSERT_GT(task.size(), 8192u);
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "form");
    // zip=true asks for a packed answer on both routes.
    const std::string answer = binary ? BinaryTask(task, true) : FormTask(task, true);
    EXPECT_TRUE(lastPacked_);
    const XmlNode root = LoadXMLRoot(answer);
    // The answer has 401 children: one entry offering core.bpl, and one delete for each of the 400
    // old files.
    ASSERT_EQ(root.ChildNodes().size(), 401u);  // core.bpl and the 400 deletions
    EXPECT_EQ(root.ChildNodes()[0].Attribute("NAME"), "core.bpl");
    EXPECT_EQ(root.ChildNodes()[400].Attribute("action"), "delete");
  }
  // The same long answer comes back unpacked when zip is false.
  FormTask(task, false);
  EXPECT_FALSE(lastPacked_);
}

TEST_F(LoopbackTest, AJobIsPolledUntilItCanBeFetched) {
  TAppServerSetup setup;
  // get_file is configured to run as a job of 3 steps rather than being answered at once.
  setup.JobActions = {"get_file"};
  setup.JobSteps = 3;
  Start(std::move(setup));
  LoginAsNobody();
  const std::string started = FormTask(
      "<CLIENTUPDATE action=\"get_file\" file_name=\"core.bpl\" max_size=\"100000\" offset=\"0\"/>",
      true);
  ASSERT_TRUE(started.starts_with("job started:")) << started;
  // substr(12) skips the 12 characters of "job started:", leaving the job number.
  const std::string job = "&job_id=" + started.substr(12);
  const std::string session = "&sessionid=" + std::to_string(session_);
  int polls = 0;
  for (;;) {
    ++polls;
    const XmlNode status =
        GetChildNode(LoadXMLRoot(Form("method=job_get_status" + session + job)), "status");
    // The job is done when progress reaches the amount. With 3 steps, the polls report 1, 2 and
    // then 3 of 3, so the loop ends on the third poll.
    if (std::stoi(*status.Attribute("global_completion_status")) >=
        std::stoi(*status.Attribute("global_work_amount"))) {
      break;
    }
    // The cap of 10 ends the loop if the job never completes.
    ASSERT_LT(polls, 10);
  }
  EXPECT_EQ(polls, 3);
  const httplib::Result fetched =
      client_->Post("/xel2", "method=job_fetch" + session + job, kFormType);
  const XmlNode piece = LoadXMLRoot(Unpacked(fetched));
  EXPECT_TRUE(lastPacked_);
  // The piece is the 100000 bytes asked for; the file holds 150000, so it is not finished.
  EXPECT_EQ(piece.Attribute("part_size"), "100000");
  EXPECT_EQ(piece.Attribute("finished"), "false");
  // Another session's number finds nothing.
  EXPECT_EQ(ErrorAnswerCode(Form("method=job_get_status&sessionid=1" + job)), kErrJobUnknown);
}

TEST_F(LoopbackTest, ANameOutsideTheReleaseIsRefused) {
  Start();
  LoginAsNobody();
  // The names cover a parent escape, an absolute Unix path and a drive path. They are built
  // through the XML API, so attribute escaping is handled there.
  for (const char* name : {"..\\secret.txt", "/etc/passwd", "C:\\boot.ini"}) {
    SCOPED_TRACE(name);
    const XmlNode task = NewXMLRoot("CLIENTUPDATE");
    task.SetAttribute("action", "get_file");
    task.SetAttribute("file_name", name);
    task.SetAttribute("max_size", "100000");
    task.SetAttribute("offset", "0");
    EXPECT_EQ(ErrorAnswerCode(BinaryTask(task.Xml())), kErrFileRefused);
  }
}

TEST_F(LoopbackTest, OtherPathsAndBrokenBodiesAreRefused) {
  Start();
  // Any path other than the configured /xel2 gets a 404.
  const httplib::Result other = client_->Post("/", "method=job_process", kFormType);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  const httplib::Headers headers = {{"method", "job_process"}, {"sessionid", "0"}};
  // The body has the packed prefix but no valid gzip member after it. It must produce a
  // kErrBadRequest answer, not a failed connection.
  const std::string broken = "gzipv2 this is no gzip member";
  const httplib::Result result =
      client_->Post("/xel2", headers, broken.data(), broken.size(), "application/octet-stream");
  EXPECT_EQ(ErrorAnswerCode(Body(result)), kErrBadRequest);
}

TEST_F(LoopbackTest, TheRequestLogNamesRequestsButNeverTheirBodies) {
  Start();
  LoginAsNobody();
  FormTask("<CLIENTUPDATE action=\"get_resource_description\"/>");
  // The face is stopped first, so no request is being handled while the log file is read.
  face_->Stop();
  const std::string log = logDir_.ReadFile("requests.log");
  // The login is logged under session 0 and named by root element and action.
  EXPECT_NE(log.find("job_process session=0 task=SESSIONPROVIDER/authentication"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("task=CLIENTUPDATE/get_resource_description"), std::string::npos);
  EXPECT_NE(log.find(" ok\n"), std::string::npos);
  // The digest minus its first five characters must not appear, nor the attribute name carrying
  // it.
  EXPECT_EQ(log.find(PasswordHash("").substr(5)), std::string::npos);
  EXPECT_EQ(log.find("PASSWORD"), std::string::npos);
}

}  // namespace
}  // namespace xel2::appserver
