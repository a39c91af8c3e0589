// xel2-appserver: the reference application server. Parses the command line, builds the
// server from its configuration, serves until SIGTERM or SIGHUP and then stops in order.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appserver/app_server.h"
#include "appserver/corba_face.h"
#include "appserver/http_face.h"
#include "appserver/options.h"
#include "appserver/request_log.h"
#include "appserver/server_config.h"
#include "platform/piece_memory.h"
#include "platform/session_end.h"

namespace {

using namespace xel2::appserver;

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// How often the main thread looks for the end signal; it has nothing else to do.
constexpr auto kSignalPoll = std::chrono::milliseconds(100);

// The CORBA face when the options ask for one, started and announced; null otherwise.
std::unique_ptr<TCorbaFace> StartCorbaFace(const TServerOptions& options, TAppServer& core,
                                           TRequestLog& log, size_t maxRequestBytes) {
  if (options.CorbaPort < 0) return nullptr;
  TCorbaFaceOptions corbaOptions;
  corbaOptions.MaxRequestBytes = maxRequestBytes;
  corbaOptions.Host = options.CorbaHost;
  corbaOptions.Port = options.CorbaPort;
  corbaOptions.ServerVersion = std::string("xel2-appserver ") + XEL2_APPSERVER_VERSION;
  corbaOptions.SslCertFile = options.CorbaSslCert;
  corbaOptions.SslKeyFile = options.CorbaSslKey;
  corbaOptions.SslCAFile = options.CorbaSslCA;
  auto face = std::make_unique<TCorbaFace>(core, log, corbaOptions);
  const int port = face->Start();
  const std::string protocol = options.CorbaSslCert.empty() ? "iiop" : "ssliop";
  const std::string address =
      "corbaloc:" + protocol + ":1.2@" + options.CorbaHost + ":" + std::to_string(port) + "/";
  std::printf("corba listening on %s\n", address.c_str());
  std::fflush(stdout);
  log.Note("xel2-appserver CORBA objects at " + address);
  return face;
}

int Serve(const TServerOptions& options) {
  TAppServer core(LoadSetup(options));
  TRequestLog log(options.LogFile);
  xel2::platform::SessionEndSignals signals;
  THttpFaceOptions faceOptions;
  faceOptions.Host = options.Host;
  faceOptions.Port = options.Port;
  faceOptions.Path = options.Path;
  faceOptions.Limits = options.HttpLimits;
  faceOptions.MaxInflatedBytes = options.MaxInflatedBytes;
  THttpFace face(core, log, faceOptions);
  const int port = face.Start();
  const std::string address = "http://" + options.Host + ":" + std::to_string(port) + options.Path;
  std::printf("listening on %s\n", address.c_str());
  std::fflush(stdout);
  log.Note("xel2-appserver listening on " + address);
  std::unique_ptr<TCorbaFace> corba =
      StartCorbaFace(options, core, log, faceOptions.Limits.Frame.MaxBodyBytes);
  while (!signals.Pending()) std::this_thread::sleep_for(kSignalPoll);
  const int signal = signals.Consume();
  log.Note("xel2-appserver stopping on signal " + std::to_string(signal));
  if (corba) corba->Stop();
  face.Stop();
  log.Note("xel2-appserver stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every file piece passes through answer buffers of a few hundred kilobytes; kept in the
  // heap they are reused instead of being mapped and zeroed afresh for each piece.
  xel2::platform::RetainPieceBuffers();
  TServerOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EOptionError& e) {
    std::fprintf(stderr, "xel2-appserver: %s\nTry --help.\n", e.Message().c_str());
    return kExitUsage;
  }
  if (options.Help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("xel2-appserver %s\n", XEL2_APPSERVER_VERSION);
    return 0;
  }
  try {
    return Serve(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "xel2-appserver: %s\n", e.what());
    return kExitFailure;
  }
}
