// The real executable as an operator runs it: started with both faces, ended by a crash and
// started again on the same ports at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/raw_http_client.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace xel2::appserver::testing {
namespace {

using xel2::testing::Command;
using xel2::testing::RunningProgram;
using xel2::testing::StandardOutput;
using xel2::testing::TempDir;

constexpr std::chrono::seconds kStartLimit{30};
constexpr char kHttpListening[] = "listening on http://127.0.0.1:";
constexpr char kCorbaListening[] = "corba listening on corbaloc:iiop:1.2@127.0.0.1:";

// xel2-appserver with its HTTP and CORBA faces on the given ports (0: any), standard error in
// the file "stderr" of the folder.
class TServerRun {
 public:
  TServerRun(const TempDir& dir, int httpPort, int corbaPort)
      : dir_(dir),
        program_(
            Command{XEL2_APPSERVER_PATH,
                    {"--port", std::to_string(httpPort), "--corba-port", std::to_string(corbaPort),
                     "--release", dir / "release", "--log", dir / "requests.log"}},
            dir / "stderr", StandardOutput::kToPipe),
        httpPort_(ReadAnnouncedPort(kHttpListening)),
        corbaPort_(ReadAnnouncedPort(kCorbaListening)) {}

  int HttpPort() const { return httpPort_; }
  int CorbaPort() const { return corbaPort_; }

  int EndWith(int signal) {
    kill(program_.Pid(), signal);
    return program_.Wait(kStartLimit);
  }

 private:
  // The port a "... listening on" line announces after prefix; 0 when the line is another one.
  int ReadAnnouncedPort(std::string_view prefix) {
    std::string line;
    try {
      line = program_.ReadLine(kStartLimit);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("xel2-appserver did not start (") + e.what() +
                               "): " + dir_.ReadFile("stderr"));
    }
    return line.starts_with(prefix) ? std::stoi(line.substr(prefix.size())) : 0;
  }

  const TempDir& dir_;
  RunningProgram program_;
  int httpPort_;
  int corbaPort_;
};

// Connections the server's side of which a crash leaves behind: one the server closed
// (TIME_WAIT) and one the client still holds (FIN_WAIT2) on each face.
class TLeftConnections {
 public:
  explicit TLeftConnections(const TServerRun& server)
      : closedHttp_(server.HttpPort()),
        closedCorba_(server.CorbaPort()),
        heldHttp_(server.HttpPort()),
        heldCorba_(server.CorbaPort()) {
    EXPECT_TRUE(closedHttp_.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(closedHttp_.ClosedByServer());
    // Not a GIOP message: the ORB ends the connection.
    EXPECT_TRUE(closedCorba_.Send("NOT A GIOP MESSAGE"));
    EXPECT_TRUE(closedCorba_.ClosedByServer());
    EXPECT_TRUE(heldHttp_.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_GT(TRawHttpClient::Status(heldHttp_.ReadAnswer()), 0);
    EXPECT_TRUE(heldCorba_.Connected());
  }

 private:
  TRawHttpClient closedHttp_;
  TRawHttpClient closedCorba_;
  TRawHttpClient heldHttp_;
  TRawHttpClient heldCorba_;
};

class AppServerRestart : public ::testing::Test {
 protected:
  AppServerRestart() { dir.WriteFile("release/MainController.exe", "client"); }

  TempDir dir;
};

TEST_F(AppServerRestart, AStartWithoutTlsSaysNothingOfTls) {
  TServerRun server(dir, 0, 0);
  ASSERT_GT(server.HttpPort(), 0);
  ASSERT_GT(server.CorbaPort(), 0);
  EXPECT_EQ(server.EndWith(SIGTERM), 0);
  const std::string errors = dir.ReadFile("stderr");
  EXPECT_EQ(errors.find("SSL CA certificate location is not set"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("SSL transport disabled"), std::string::npos) << errors;
}

// The first server takes any free ports, the ones after it the ports announced; each is killed
// with connections left behind, and the next starts at once.
TEST_F(AppServerRestart, AfterACrashTheSamePortsServeAtOnce) {
  auto server = std::make_unique<TServerRun>(dir, 0, 0);
  const int httpPort = server->HttpPort();
  const int corbaPort = server->CorbaPort();
  ASSERT_GT(httpPort, 0);
  ASSERT_GT(corbaPort, 0);
  for (int restart = 1; restart <= 2; ++restart) {
    SCOPED_TRACE(::testing::Message() << "restart " << restart);
    const TLeftConnections left(*server);
    EXPECT_EQ(server->EndWith(SIGKILL), 128 + SIGKILL);
    server.reset();
    server = std::make_unique<TServerRun>(dir, httpPort, corbaPort);
    EXPECT_EQ(server->HttpPort(), httpPort);
    EXPECT_EQ(server->CorbaPort(), corbaPort);
  }
  TRawHttpClient client(httpPort);
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  EXPECT_GT(TRawHttpClient::Status(client.ReadAnswer()), 0);
}

}  // namespace
}  // namespace xel2::appserver::testing
