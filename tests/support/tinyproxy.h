// A real HTTP proxy (tinyproxy) on loopback for the HTTP back ends' proxy tests.
#pragma once

#include <memory>
#include <string>

#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace xel2::testing {

inline constexpr char kTinyproxy[] = "/usr/bin/tinyproxy";

// tinyproxy in the foreground on a free loopback port, stopped with the object. Tests skip
// when kTinyproxy is not installed.
class Tinyproxy {
 public:
  // basicAuth: require these credentials ("user password"); empty: none. Throws
  // std::runtime_error with the proxy's log when it does not start listening.
  explicit Tinyproxy(const std::string& basicAuth = "");

  std::string Port() const { return std::to_string(port_); }

 private:
  TempDir dir_;
  int port_;
  std::unique_ptr<RunningProgram> process_;
};

}  // namespace xel2::testing
