/*
 * Starts tinyproxy in the foreground on a loopback port from UnusedLoopbackPort, with a
 * configuration written into its own TempDir; the constructor returns only after
 * WaitUntilListening succeeds. Otherwise it throws with the log, which holds the proxy's standard
 * error.
 */
#include "support/tinyproxy.h"

#include <stdexcept>

#include "support/loopback_http_server.h"

namespace xel2::testing {

Tinyproxy::Tinyproxy(const std::string& basicAuth) : port_(UnusedLoopbackPort()) {
  std::string config = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 5\nMaxClients 10\nAllow 127.0.0.1\n"
                       "LogLevel Info\n";
  if (!basicAuth.empty()) config += "BasicAuth " + basicAuth + "\n";
  process_ = std::make_unique<RunningProgram>(
      Command{kTinyproxy, {"-d", "-c", dir_.WriteFile("tinyproxy.conf", config)}},
      dir_ / "tinyproxy.log");
  if (!WaitUntilListening(port_)) {
    throw std::runtime_error("tinyproxy did not start: " + dir_.ReadFile("tinyproxy.log"));
  }
}

}  // namespace xel2::testing
