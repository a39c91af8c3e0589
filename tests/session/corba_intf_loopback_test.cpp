// The CORBA transport over the real servintf.dll and an xel2-appserver process serving its
// CORBA face on loopback: what the fake library cannot show — a login through the session, the
// bytes packed both ways, a job polled from the job thread, server errors, a server that goes
// away and a list of servers whose first one is down.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "com/class_table.h"
#include "com/com_error.h"
#include "platform/unicode.h"
#include "session/corba_intf.h"
#include "session/error_handlers.h"
#include "session/nserver.h"
#include "session/payload.h"
#include "session/server_job.h"
#include "session/server_task.h"
#include "support/fake_ui.h"
#include "support/loopback_http_server.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "ui/message_box_flags.h"
#include "util/exceptions.h"
#include "util/ini_file.h"

namespace xel2 {
namespace {

using testing::Command;
using testing::RunningProgram;
using testing::StandardOutput;

// How long each startup line of the server is waited for before ReadLine gives up.
constexpr std::chrono::milliseconds kServerStart{30000};
// The server announces its CORBA address with this prefix. The rest of the line is the address
// followed by "/".
constexpr std::string_view kCorbaListening = "corba listening on corbaloc:iiop:1.2@";

// The size of the release file whose piece travels packed.
constexpr size_t kLargeFileSize = 60000;

// Each letter comes from a linear step of a fixed seed, so the release file has the same bytes on
// every run; only 'a' to 'z' occur.
std::string Noise(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>('a' + (state >> 16) % 26);
  }
  return bytes;
}

// One xel2-appserver with its CORBA face on a free loopback port, serving release/.
class TCorbaServer {
 public:
  TCorbaServer(const testing::TempDir& work, const std::string& name,
               const std::vector<std::string>& options) {
    // Port 0 for both faces lets the server choose free ports, which it then reports on its
    // output. Extra options from the test go after these.
    std::vector<std::string> arguments = {
        "--port",         "0",     "--corba-port",        "0", "--release",
        work / "release", "--log", work / (name + ".log")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    process_ = std::make_unique<RunningProgram>(Command{XEL2_APPSERVER_EXE, arguments},
                                                work / (name + ".out"), StandardOutput::kToPipe);
    // The server prints its HTTP line first; it is read and dropped so that the next line is the
    // CORBA one.
    process_->ReadLine(kServerStart);  // the HTTP face
    const std::string line = process_->ReadLine(kServerStart);
    if (!line.starts_with(kCorbaListening))
      throw std::runtime_error("xel2-appserver said \"" + line + "\"");
    address_ = line.substr(kCorbaListening.size());
    address_.pop_back();  // the "/" after the port
  }

  // "127.0.0.1:PORT"
  const std::string& Address() const { return address_; }
  // Only drops the RunningProgram; the tests count on that ending the server. Address stays
  // readable afterwards.
  void Kill() { process_.reset(); }

 private:
  std::unique_ptr<RunningProgram> process_;
  std::string address_;
};

class CorbaLoopbackTest : public ::testing::Test {
 protected:
  // The release folder holds a client file and a 60000-byte file for get_file. The library copy is
  // registered with the test's own class table, so no library registered elsewhere is used.
  CorbaLoopbackTest() {
    work_.WriteFile("release/MainController.exe", "client");
    work_.WriteFile("release/big.bpl", Noise(kLargeFileSize));
    // Code is loaded only from a folder of this user's own: the test's folder is one.
    library_ = work_ / "lib/servintf.dll";
    std::filesystem::create_directories(work_ / "lib");
    std::filesystem::copy_file(XEL2_SERVINTF_DLL, library_);
    table_.RegisterLibraryClasses(library_);
    CreateNServerErrorHandlers();
    RegisterStandardErrorHandlers();
    // The job thread's sleep becomes a no-op so that polling a job runs without waiting. The
    // previous sleep is kept so the destructor can put it back.
    previousSleep_ = SetServerJobSleep([](int) {});
  }
  ~CorbaLoopbackTest() override {
    // The session is finished before its error handlers are freed, because closing it may still
    // need them.
    server_.Done();
    SetServerJobSleep(previousSleep_);
    FreeNServerErrorHandlers();
  }

  TCorbaServer& StartServer(const std::vector<std::string>& options = {}) {
    // The name "serverN" uses the count so far, which makes ServerLog(N) read the log of the Nth
    // server started.
    servers_.push_back(
        std::make_unique<TCorbaServer>(work_, "server" + std::to_string(servers_.size()), options));
    return *servers_.back();
  }

  // The session over the CORBA transport to servers (INI key Server), logged in as nobody.
  void OpenSession(const std::string& servers) {
    // Several servers go in one Server value, separated by ';'.
    const TMemIniFile ini = TMemIniFile::FromText("[CORBA]\nServer=" + servers + "\n");
    server_.Init(std::make_shared<TCorbaIntf>(&ini, TCorbaSeams{&table_, {}}));
    server_.OpenNoBody();
  }

  std::string Execute(const std::string& action) {
    return GetNServerTaskIntf(server_, 1, "CLIENTUPDATE", action)->Execute();
  }

  std::string ServerLog(size_t index = 0) const {
    return work_.ReadFile("server" + std::to_string(index) + ".log");
  }

  testing::TempDir work_;
  std::string library_;
  com::TComClassTable table_;
  testing::ScopedFakeUi ui_;
  TNServer server_;
  std::vector<std::unique_ptr<TCorbaServer>> servers_;

 private:
  TNServerJobSleep previousSleep_;
};

TEST_F(CorbaLoopbackTest, NobodyLogsInAndATaskIsAnswered) {
  OpenSession(StartServer().Address());

  EXPECT_TRUE(server_.Active());
  EXPECT_EQ(server_.ConnectionMode(), "CORBA");
  EXPECT_EQ(LowerCase(server_.UserName()), "nobody");
  EXPECT_NE(server_.SessionID(), 0);
  EXPECT_NE(Execute("get_resource_description").find("CLIENTUPDATE"), std::string::npos);

  server_.Close(true);
  EXPECT_FALSE(server_.Active());
}

TEST_F(CorbaLoopbackTest, ALargeTaskAndALargeAnswerTravelPacked) {
  OpenSession(StartServer().Address());
  // The session must have agreed on packing both ways; otherwise the log checks below would not
  // test packing.
  ASSERT_TRUE(server_.ClientCompression());
  ASSERT_TRUE(server_.ServerCompression());

  const INServerTaskPtr task = GetNServerTaskIntf(server_, 1, "CLIENTUPDATE", "get_file");
  task->SetAttribute("file_name", "big.bpl");
  task->SetAttribute("offset", 0);
  task->SetAttribute("max_size", static_cast<int32_t>(kLargeFileSize));
  // Anything the server does not read makes the task long enough to be packed.
  task->SetParam("comment", std::string(4 * kPackThreshold, 'x'));

  const std::string piece = task->Execute();

  // The answer carries the file in Base64, so 60000 bytes arrive as more text than that.
  EXPECT_GT(piece.size(), kLargeFileSize) << "the piece arrives whole, in Base64";
  const std::string log = ServerLog();
  const size_t line = log.find("task=CLIENTUPDATE/get_file");
  ASSERT_NE(line, std::string::npos) << log;
  // Only the log line of this task is examined, from its start up to its newline.
  const std::string entry = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(entry.find(" packed "), std::string::npos) << "the answer: " << entry;
  const size_t in = entry.find(" in=");
  ASSERT_NE(in, std::string::npos) << entry;
  // stoul reads the digits after " in=" and stops at the first non-digit.
  EXPECT_LT(std::stoul(entry.substr(in + 4)), kPackThreshold) << "the request: " << entry;
}

TEST_F(CorbaLoopbackTest, AJobIsPolledFromTheJobThreadAndFetched) {
  // --jobs turns this action into a job that takes three status polls; the no-op sleep keeps those
  // polls fast.
  OpenSession(StartServer({"--jobs", "get_resource_description", "--job-steps", "3"}).Address());

  EXPECT_NE(Execute("get_resource_description").find("CLIENTUPDATE"), std::string::npos);

  const std::string log = ServerLog();
  EXPECT_NE(log.find(" job "), std::string::npos) << "the task became a job: " << log;
  EXPECT_NE(log.find("job_get_status"), std::string::npos) << log;
  EXPECT_NE(log.find("job_fetch"), std::string::npos) << log;
}

TEST_F(CorbaLoopbackTest, AServerErrorIsRaisedWithItsCode) {
  OpenSession(StartServer({"--fail-action", "get_resource_description"}).Address());
  try {
    Execute("get_resource_description");
    ADD_FAILURE() << "the task must fail";
  } catch (const ENError& e) {
    // The code the server was told to fail with comes through in the ENError.
    EXPECT_EQ(e.Code(), 1099);
  }
  EXPECT_TRUE(server_.Active()) << "the session stays";
}

TEST_F(CorbaLoopbackTest, ALostServerIsTheSessionsLostConnection) {
  OpenSession(StartServer().Address());
  servers_[0]->Kill();
  // The fake UI answers IDNO to the question the lost connection raises, so the task is abandoned
  // and ends with EAbort.
  ui_->Answer(IDNO);

  try {
    Execute("get_resource_description");
    ADD_FAILURE() << "declined: the task ends silently";
  } catch (const EAbort& e) {
    EXPECT_NE(e.Reason().find("(CORBA::"), std::string::npos)
        << "the transport's own reason, for the log: " << e.Reason();
  }

  const std::vector<testing::Shown> shown = ui_->ShownItems();
  ASSERT_FALSE(shown.empty());
  // rfind with position 0 can only match at the start, so this checks that the shown text begins
  // with the no-connection message.
  EXPECT_EQ(shown.front().Text.rfind("Нет соединения с сервером приложений.", 0), 0u)
      << shown.front().Text;
}

TEST_F(CorbaLoopbackTest, WithTwoServersTheFirstDownTheSecondAnswers) {
  const std::string live = StartServer().Address();
  // The first entry is a loopback port with nothing listening, so the session has to move on to
  // the second entry, the live server.
  OpenSession("127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + ";" + live);

  EXPECT_TRUE(server_.Active());
  EXPECT_NE(Execute("get_resource_description").find("CLIENTUPDATE"), std::string::npos);
}

TEST_F(CorbaLoopbackTest, NoServerAnsweringFailsTheLoginAndLeavesTheSessionClosed) {
  const std::string dead = "127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  // When no server answers, the login fails with the library's COM error, and the session is left
  // inactive.
  EXPECT_THROW(OpenSession(dead), com::EOleSysError);
  EXPECT_FALSE(server_.Active());
}

}  // namespace
}  // namespace xel2
