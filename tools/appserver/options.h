// The command line of xel2-appserver. Every option is written "--name value" or
// "--name=value" (flags without a value); HelpText() documents each one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appserver/connection_loop.h"
#include "appserver/error_answer.h"
#include "session/payload.h"
#include "util/exceptions.h"

namespace xel2::appserver {

// A command line that cannot be used; Message() says why, naming the option.
class EOptionError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override;  // "EOptionError"
};

struct TServerOptions {
  bool Help = false;
  bool Version = false;

  // The HTTP face.
  std::string Host = "127.0.0.1";
  int Port = 8080;               // 0: any free port (the one bound is printed on start)
  std::string Path = "/";        // the one URL path answered; always begins with "/"
  TConnectionLimits HttpLimits;  // workers, connections, sizes and time-outs
  uint64_t MaxInflatedBytes = kMaxUnpackedPayload;
  std::string LogFile;  // the request log; empty: standard error

  // The CORBA face; CorbaPort -1: none.
  int CorbaPort = -1;  // 0: any free port (the one bound is printed on start)
  std::string CorbaHost = "127.0.0.1";
  // TLS of the CORBA face: all three or none.
  std::string CorbaSslCert;
  std::string CorbaSslKey;
  std::string CorbaSslCA;

  // What is served. Empty texts leave the configuration file's value (or its absence).
  std::string ConfigFile;
  std::string ReleaseDir;
  std::string ResourceListFile;
  int PackLevel = 1;               // zlib level of packed answers, 0..9
  int MaxPiece = 4 * 1024 * 1024;  // the most bytes one get_file piece carries

  // Jobs mode: tasks with these actions answer "job started:" and are polled.
  std::vector<std::string> JobActions;
  bool AllJobs = false;  // --jobs all
  int JobSteps = 2;      // status polls until a job reports completion

  // Fault injection.
  std::vector<std::string> FailActions;
  int FailCode = kErrInjected;
  TErrorFormat FailFormat = TErrorFormat::kErrorXml;
  bool FailIgnorable = false;
  int FailTimes = 0;         // 0: every time
  int FailPartSizeFile = 0;  // 0: never; N: the N-th file fetched
  std::vector<std::string> InjectNames;
};

// Parses the arguments after the program name. Throws EOptionError for an unknown option, a
// missing or malformed value, or a value out of range. Lists (--jobs, --fail-action) take
// comma-separated values and may be repeated. Does not check that files exist.
TServerOptions ParseOptions(const std::vector<std::string>& args);

// The usage text that --help prints: every option with its value and default.
std::string HelpText();

}  // namespace xel2::appserver
