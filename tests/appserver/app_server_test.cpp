/*
 * Drives a TAppServer end to end through Handle, over a temporary release folder of four files,
 * three of which the default resource masks cover and readme.txt none. Each fixture test calls
 * Start first, because Send, Answer, Method and Download all use the server_ and session_ it sets.
 * The helpers build signed job_process tasks under that session. Tests check the XML answer, the
 * error code that ErrorAnswerCode finds in it, or the Packed flag and status. The AppServerFaults
 * tests build their own server to check injected failures and file faults.
 */
#include "appserver/app_server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "appserver/error_answer.h"
#include "appserver_env.h"
#include "session/payload.h"
#include "util/sys_utils.h"
#include "util/xml.h"

namespace xel2::appserver {
namespace {

using testing::LoginAsNobody;
using testing::MakeServer;
using testing::ProcessRequest;
using testing::SignedTask;
using testing::Text;
using xel2::testing::TempDir;

// The FILE list is empty, so the client claims to hold nothing and every released file of CLIENT
// and UPDATER should come back as a copy.
std::string CompareTask() {
  return "<CLIENTUPDATE action=\"compare_files\"><FILE/><RESOURCE><RESOURCE NAME=\"CLIENT\"/>"
         "<RESOURCE NAME=\"UPDATER\"/></RESOURCE></CLIENTUPDATE>";
}

// The spaces around offset's "=" are legal XML, so the server's parser must accept them. With the
// default maxSize, the 250000-byte core.bpl takes three pieces: 100000, 100000 and 50000.
std::string PieceTask(const std::string& name, uint64_t offset, uint64_t maxSize = 100000) {
  return "<CLIENTUPDATE action=\"get_file\" file_name=\"" + name + "\" max_size=\"" +
         std::to_string(maxSize) + "\" offset = \"" + std::to_string(offset) + "\"/>";
}

// The bytes of the FILE element of a piece answer.
TBytes PieceBytes(const XmlNode& answer) {
  const std::string base64 = FindElementByTagName(answer, "FILE").Text();
  // Decoded bytes never outnumber base64 characters, so this size always suffices before the
  // resize trims it.
  TBytes bytes(base64.size());
  const int size =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                      static_cast<int>(base64.size()));
  // EVP_DecodeBlock counts padding as zero bytes, so each '=' is subtracted: a group with two '='
  // reports 3 bytes and leaves 1. Empty text gives 0.
  bytes.resize(static_cast<size_t>(size) - std::count(base64.begin(), base64.end(), '='));
  return bytes;
}

class AppServerTest : public ::testing::Test {
 protected:
  // The files are written before MakeServer. The login is needed because client-update tasks are
  // refused without an open session.
  void Start(TAppServerSetup setup = {}) {
    release_.WriteFile("UPDATER.EXE", "updater");
    release_.WriteFile("core.bpl", std::string(250000, 'c'));
    release_.WriteFile("bin/a.dll", "dll");
    release_.WriteFile("readme.txt", "not in any resource");
    server_ = MakeServer(release_, std::move(setup));
    session_ = LoginAsNobody(*server_);
  }

  // zip sets zip_result in the signed task, which the server needs before it may pack the answer.
  TWireAnswer Send(const std::string& task, bool zip = false) {
    return server_->Handle(ProcessRequest(SignedTask(task, zip), session_));
  }

  XmlNode Answer(const std::string& task) { return LoadXMLRoot(Text(Send(task))); }

  // A missing code becomes 0, so success and each error compare against one int.
  int ErrorCode(const TWireAnswer& answer) { return ErrorAnswerCode(Text(answer)).value_or(0); }

  // Job methods carry no task, only the session and the job id.
  TWireAnswer Method(const std::string& method, const std::string& jobId) {
    TWireRequest request;
    request.Method = method;
    request.SessionId = std::to_string(session_);
    request.JobId = jobId;
    return server_->Handle(request);
  }

  // Fetches a whole file piece by piece as the client does.
  TBytes Download(const std::string& name) {
    TBytes file;
    // Each request's offset is the count of bytes gathered so far. The loop ends on
    // finished="true" or on an empty piece that is not the last, which would otherwise repeat
    // forever.
    for (;;) {
      const XmlNode piece = Answer(PieceTask(name, file.size()));
      const TBytes bytes = PieceBytes(piece);
      // part_size must equal the decoded length, or the client's offsets would drift.
      EXPECT_EQ(piece.Attribute("part_size"), std::to_string(bytes.size()));
      file.insert(file.end(), bytes.begin(), bytes.end());
      if (piece.Attribute("finished") == "true") return file;
      if (bytes.empty()) {
        ADD_FAILURE() << "an empty piece that is not the last one";
        return file;
      }
    }
  }

  TempDir release_;
  std::unique_ptr<TAppServer> server_;
  int64_t session_ = 0;
};

TEST_F(AppServerTest, AnUpdateFromNothingCopiesTheReleaseAndFetchesItWhole) {
  Start();
  std::vector<std::string> copies;
  for (const XmlNode& entry : ChildElements(Answer(CompareTask()))) {
    EXPECT_EQ(entry.Attribute("action"), "copy");
    copies.push_back(*entry.Attribute("NAME"));
  }
  // Names come back with a backslash separator, in this order.
  EXPECT_EQ(copies, (std::vector<std::string>{"bin\\a.dll", "core.bpl", "UPDATER.EXE"}));
  const TBytes core = Download("core.bpl");
  EXPECT_EQ(core, TBytes(250000, 'c'));
  // A different case and separator still find the file, so name lookup on the server ignores both.
  EXPECT_EQ(Download("bin\\A.DLL"), (TBytes{'d', 'l', 'l'}));
}

// Three files match by name, size and CRC, so nothing is copied. old.bpl falls under *.BPL but is
// not released, so it is deleted. mine.ini matches no selected mask and is left alone. The
// lowercase resource names still select their resources.
TEST_F(AppServerTest, AnUpToDateClientGetsNothingButTheDeletions) {
  Start();
  const std::string task =
      "<CLIENTUPDATE action=\"compare_files\"><FILE>"
      "<FILE NAME=\"bin\\a.dll\" SIZE=\"3\" CRC=\"" +
      std::to_string(FileCRC32(release_ / "bin/a.dll")) +
      "\"/><FILE NAME=\"core.bpl\" SIZE=\"250000\" CRC=\"" +
      std::to_string(FileCRC32(release_ / "core.bpl")) +
      "\"/>"
      "<FILE NAME=\"UPDATER.EXE\" SIZE=\"7\" CRC=\"" +
      std::to_string(FileCRC32(release_ / "UPDATER.EXE")) +
      "\"/><FILE NAME=\"old.bpl\" SIZE=\"1\" CRC=\"1\"/><FILE NAME=\"mine.ini\" SIZE=\"1\" "
      "CRC=\"1\"/>"
      "</FILE><RESOURCE><RESOURCE NAME=\"client\"/><RESOURCE NAME=\"updater\"/></RESOURCE>"
      "</CLIENTUPDATE>";
  EXPECT_EQ(Text(Send(task)),
            "<CLIENTUPDATE><FILE action=\"delete\" NAME=\"old.bpl\"/></CLIENTUPDATE>");
}

TEST_F(AppServerTest, ClientUpdateNeedsAnOpenSession) {
  Start();
  // Session 0 and session_ + 1, which was never issued, both count as unknown and set status
  // "error 8".
  for (const int64_t session : {int64_t{0}, session_ + 1}) {
    SCOPED_TRACE(session);
    const TWireAnswer answer = server_->Handle(ProcessRequest(SignedTask(CompareTask()), session));
    EXPECT_EQ(ErrorCode(answer), kErrSessionUnknown);
    EXPECT_EQ(answer.Status, "error 8");
  }
  TWireRequest bad = ProcessRequest(SignedTask(CompareTask()));
  // A session id that is not a number is a bad request, not an unknown session.
  bad.SessionId = "12x";
  EXPECT_EQ(ErrorCode(server_->Handle(bad)), kErrBadRequest);
}

TEST_F(AppServerTest, TheEnvelopeIsChecked) {
  Start();
  struct Case {
    std::string task;
    int code;
  };
  // Cases in order: unparseable text, an unsigned task, a signed compare with no children (which
  // succeeds with code 0), an unknown action, and a provider this server does not serve.
  const Case cases[] = {
      {"not xml", kErrBadTask},
      {"<CLIENTUPDATE action=\"compare_files\"/>", kErrTrustCode},
      {SignedTask("<CLIENTUPDATE action=\"compare_files\"/>"), 0},
      {SignedTask("<CLIENTUPDATE action=\"unknown\"/>"), kErrUnknownTask},
      {SignedTask("<DATASETFETCH action=\"fetch\"/>"), kErrUnknownTask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    EXPECT_EQ(ErrorCode(server_->Handle(ProcessRequest(c.task, session_))), c.code);
  }
  // An unknown method with no session or task is a bad request.
  TWireRequest request;
  request.Method = "job_dance";
  EXPECT_EQ(ErrorCode(server_->Handle(request)), kErrBadRequest);
}

// Packing needs both zip_result and a long answer. A 100000-byte piece is packed only when asked.
// The 7-byte UPDATER.EXE piece stays plain even when asked.
TEST_F(AppServerTest, AnswersArePackedOnlyWhenAllowedAndLong) {
  Start();
  const TWireAnswer packed = Send(PieceTask("core.bpl", 0), true);
  EXPECT_TRUE(packed.Packed);
  TBytes unpacked = packed.Body;
  UnpackPayload(unpacked);
  EXPECT_EQ(LoadXMLRoot(std::string(unpacked.begin(), unpacked.end())).Attribute("part_size"),
            "100000");
  EXPECT_FALSE(Send(PieceTask("core.bpl", 0), false).Packed);
  EXPECT_FALSE(Send(PieceTask("UPDATER.EXE", 0), true).Packed);
}

TEST_F(AppServerTest, JobsAreStartedPolledAndFetched) {
  TAppServerSetup setup;
  // Only get_file runs as a job here. With JobSteps of 2, each status poll advances the job by one
  // step, from 1 to 2.
  setup.JobActions = {"get_file"};
  setup.JobSteps = 2;
  Start(std::move(setup));
  // Other actions stay immediate.
  EXPECT_FALSE(Text(Send(CompareTask())).starts_with("job started:"));

  const TWireAnswer started = Send(PieceTask("core.bpl", 0), true);
  ASSERT_TRUE(Text(started).starts_with("job started:")) << Text(started);
  // "job started:" is 12 characters, so the rest is the id.
  const std::string id = Text(started).substr(12);
  EXPECT_EQ(started.Status, "job " + id);
  // Fetching before the polls finish the work gives kErrJobNotComplete.
  EXPECT_EQ(ErrorCode(Method("job_fetch", id)), kErrJobNotComplete);
  for (const char* done : {"1", "2"}) {
    const XmlNode status = GetChildNode(LoadXMLRoot(Text(Method("job_get_status", id))), "status");
    EXPECT_EQ(status.Attribute("global_work_amount"), "2");
    EXPECT_EQ(status.Attribute("global_completion_status"), done);
  }
  TWireAnswer fetched = Method("job_fetch", id);
  EXPECT_TRUE(fetched.Packed);  // the task asked for it, and a piece is long
  UnpackPayload(fetched.Body);
  EXPECT_EQ(PieceBytes(LoadXMLRoot(std::string(fetched.Body.begin(), fetched.Body.end()))),
            TBytes(100000, 'c'));
  // A fetched job is gone, so a second fetch is unknown, and a non-numeric id is a bad request.
  EXPECT_EQ(ErrorCode(Method("job_fetch", id)), kErrJobUnknown);
  EXPECT_EQ(ErrorCode(Method("job_get_status", "x")), kErrBadRequest);
}

// Any task can be started explicitly with job_start. The first cancel finds the job and answers
// ok="1". The second finds none and answers ok="0".
TEST_F(AppServerTest, JobStartAndCancelWorkOnAnyTask) {
  Start();
  TWireRequest request = ProcessRequest(SignedTask(CompareTask()), session_);
  request.Method = "job_start";
  const std::string started = Text(server_->Handle(request));
  // value() throws if the answer has no job_id attribute, so a missing id fails the test.
  const std::string id = LoadXMLRoot(started).Attribute("job_id").value();
  EXPECT_EQ(Text(Method("job_cancel", id)), "<JOB ok=\"1\"/>");
  EXPECT_EQ(Text(Method("job_cancel", id)), "<JOB ok=\"0\"/>");
}

TEST_F(AppServerTest, ABatchStopsAtItsFirstFailure) {
  Start();
  // The get_file names a path that climbs out of the release folder.
  const XmlNode answer = LoadXMLRoot(Text(
      Send("<TASK><CLIENTUPDATE action=\"get_resource_description\"/><ignore_exception id=\"1\"/>"
           "<CLIENTUPDATE action=\"get_file\" file_name=\"..\\x\" max_size=\"10\" offset=\"0\"/>"
           "<CLIENTUPDATE action=\"get_resource_description\"/></TASK>")));
  const std::vector<XmlNode> results = answer.ChildNodes();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Attribute("completed"), "true");
  EXPECT_EQ(FirstChildElement(results[0]).Name(), "CLIENTUPDATE");
  EXPECT_EQ(results[1].Attribute("completed"), "false");
  const std::string error = GetElementCData(results[1], "errStr");
  EXPECT_EQ(ENError::CreateFromServerResult(error).Code(), kErrFileRefused);
  // The third task has no completed attribute, so the batch did not run it after the refusal,
  // despite the ignore_exception element listed earlier.
  EXPECT_EQ(results[2].Attribute("completed"), std::nullopt);
}

// Every provider name gets the same empty metadata, but only under an open session.
TEST_F(AppServerTest, MetadataIsEmptyForEveryProvider) {
  Start();
  TWireRequest request;
  request.Method = "get_metadata";
  request.SessionId = std::to_string(session_);
  request.ProviderName = "ANY";
  const XmlNode answer = LoadXMLRoot(Text(server_->Handle(request)));
  for (const char* part : {"fields", "header", "params"}) {
    SCOPED_TRACE(part);
    EXPECT_FALSE(GetChildNode(answer, part).HasChildNodes());
  }
  request.SessionId = "0";
  EXPECT_EQ(ErrorCode(server_->Handle(request)), kErrSessionUnknown);
}

TEST(AppServerFaults, TheChosenActionFailsInTheChosenForm) {
  TempDir release;
  TAppServerSetup setup;
  // This setup makes authentication fail twice with code 4321, written as text. The third login
  // below gets a session.
  setup.Fail = {{"authentication"}, 4321, TErrorFormat::kXelText, false, 2};
  const auto server = MakeServer(release, std::move(setup));
  const std::string login =
      SignedTask("<SESSIONPROVIDER action=\"authentication\" LOGIN=\"nobody\" PASSWORD=\"" +
                 PasswordHash("") + "\"/>");
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string answer = Text(server->Handle(ProcessRequest(login)));
    // The kXelText form starts with "XEL-" and the code, then a space.
    EXPECT_TRUE(answer.starts_with("XEL-4321 ")) << answer;
  }
  EXPECT_TRUE(LoadXMLRoot(Text(server->Handle(ProcessRequest(login)))).Attribute("SESSION_ID"));
}

TEST(AppServerFaults, AnIgnorableFailurePassesWhenTheClientIgnoresIt) {
  TempDir release;
  TAppServerSetup setup;
  // The failure is marked ignorable and sent as error XML, with no limit on repeats in this setup.
  setup.Fail = {{"check_sessions_count"}, 1099, TErrorFormat::kErrorXml, true, 0};
  const auto server = MakeServer(release, std::move(setup));
  const std::string check = "<SESSIONPROVIDER action=\"check_sessions_count\" LOGIN=\"nobody\"";
  const ENError error = ENError::CreateFromServerResult(
      Text(server->Handle(ProcessRequest(SignedTask(check + "/>")))).substr(6));
  EXPECT_TRUE(error.Ignorable());
  EXPECT_EQ(error.Code(), 1099);
  // Naming 1099 in ignore_exception lets the check pass, and it reports no existing session.
  const std::string ignored =
      SignedTask(check + "><ignore_exception id=\"1099\"/></SESSIONPROVIDER>");
  EXPECT_EQ(LoadXMLRoot(Text(server->Handle(ProcessRequest(ignored))))
                .Attribute("session_already_exists"),
            "0");
}

TEST(AppServerFaults, FileFaultsHitTheChosenFetchAndName) {
  TempDir release;
  release.WriteFile("UPDATER.EXE", "updater");
  TAppServerSetup setup;
  // The fault alters only the second file fetch and adds the name "..\\outside.txt" to the compare
  // answer.
  setup.FileFaults = {{"..\\outside.txt"}, 2};
  const auto server = MakeServer(release, std::move(setup));
  const int64_t session = LoginAsNobody(*server);
  const auto piece = [&](uint64_t offset) {
    return LoadXMLRoot(Text(
        server->Handle(ProcessRequest(SignedTask(PieceTask("UPDATER.EXE", offset, 4)), session))));
  };
  EXPECT_EQ(piece(0).Attribute("part_size"), "4");
  // The second fetch gets 5 bytes where 4 were asked. Later fetches are normal again: offset 4
  // leaves 3 of the 7 bytes, and offset 0 gives 4.
  EXPECT_EQ(piece(0).Attribute("part_size"), "5");  // the second file fetched
  EXPECT_EQ(piece(4).Attribute("part_size"), "3");
  EXPECT_EQ(piece(0).Attribute("part_size"), "4");

  const XmlNode compare =
      LoadXMLRoot(Text(server->Handle(ProcessRequest(SignedTask(CompareTask()), session))));
  ASSERT_FALSE(compare.ChildNodes().empty());
  // The injected entry is the compare answer's last child.
  const XmlNode injected = compare.ChildNodes().back();
  EXPECT_EQ(injected.Attribute("NAME"), "..\\outside.txt");
  EXPECT_EQ(injected.Attribute("action"), "copy");
  const std::string refused =
      Text(server->Handle(ProcessRequest(SignedTask(PieceTask("..\\outside.txt", 0)), session)));
  // The injected name is offered as a copy, but fetching it is still refused.
  EXPECT_EQ(ErrorAnswerCode(refused), kErrFileRefused);
}

}  // namespace
}  // namespace xel2::appserver
