// The server's CORBA face: the objects SessionProvider, TransactEngine and DataSetProvider,
// reached as corbaloc:iiop:1.2@HOST:PORT/<name> (corbaloc:ssliop:... over TLS). Each call
// becomes the wire request the HTTP face would make of the same core, and is logged the same
// way. Everything but the transport lives in TAppServer.
#pragma once

#include <omniORB4/CORBA.h>

#include <cstddef>
#include <memory>
#include <string>

#include "appserver/app_server.h"
#include "appserver/request_log.h"

namespace xel2::appserver {

struct TCorbaFaceOptions {
  std::string Host = "127.0.0.1";
  int Port = 0;  // 0: any free port
  // The largest task accepted; a larger one is refused (CallRefused) and a larger message is
  // not even read by the ORB.
  size_t MaxRequestBytes = size_t{64} << 20;
  std::string ServerVersion;  // what SessionProvider::ServerVersion answers
  // TLS: with all three files the endpoint is TLS only and clients must present a certificate
  // of the authorities in SslCAFile. All empty: plain IIOP. Anything between is refused.
  std::string SslCertFile;
  std::string SslKeyFile;
  std::string SslCAFile;
};

// Serves on the ORB's own threads between Start and Stop. The process's ORB belongs to the face:
// one face per process, and no other ORB user. core and log must outlive the face. Start and
// Stop are called from one thread.
class TCorbaFace {
 public:
  TCorbaFace(TAppServer& core, TRequestLog& log, TCorbaFaceOptions options);
  ~TCorbaFace();
  TCorbaFace(const TCorbaFace&) = delete;
  TCorbaFace& operator=(const TCorbaFace&) = delete;

  // Starts the ORB with the endpoint, makes the three objects reachable and answers the port
  // bound. Throws std::runtime_error when the ORB cannot start (address taken, bad TLS files).
  int Start();
  // Ends the objects and the ORB, waiting for running calls. Safe to call again and without
  // Start.
  void Stop();

 private:
  struct TServants;

  TAppServer& core_;
  TRequestLog& log_;
  TCorbaFaceOptions options_;
  CORBA::ORB_var orb_;
  // The POA of the fixed object keys; omniORB does not end it with the ORB.
  PortableServer::POA_var poa_;
  std::unique_ptr<TServants> servants_;
};

}  // namespace xel2::appserver
