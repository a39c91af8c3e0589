// The server's HTTP face: one URL path that takes the POSTs of the wire format, served by
// cpp-httplib's threaded server. Everything but the transport lives in TAppServer.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

#include "appserver/app_server.h"
#include "appserver/request_log.h"
#include "appserver/wire_request.h"

namespace xel2::appserver {

// The wire request of a POST: a form when contentType begins with
// "application/x-www-form-urlencoded" (ignoring case), a binary job_process otherwise, whose
// method and sessionid come from the HTTP headers of those names. Throws EDecompressionError
// for a packed binary body that does not inflate.
TWireRequest DecodeHttpRequest(std::string_view contentType, std::string body,
                               std::string methodHeader, std::string sessionHeader);

struct THttpFaceOptions {
  std::string Host = "127.0.0.1";
  int Port = 0;  // 0: any free port
  std::string Path = "/";
  int Threads = 8;
  // The largest request body accepted; larger ones are refused with HTTP 413.
  size_t MaxRequestBytes = size_t{64} << 20;
  // How long an idle kept-alive connection stays open. Stop waits for idle connections to
  // reach it, so it bounds the time an orderly stop takes; clients simply connect again.
  int KeepAliveSeconds = 2;
};

// Serves on a thread of its own between Start and Stop. core and log must outlive the face.
// Start and Stop are called from one thread.
class THttpFace {
 public:
  THttpFace(TAppServer& core, TRequestLog& log, THttpFaceOptions options);
  ~THttpFace();
  THttpFace(const THttpFace&) = delete;
  THttpFace& operator=(const THttpFace&) = delete;

  // Binds the address and starts serving; answers the port bound. Throws std::runtime_error
  // when the address cannot be bound.
  int Start();
  // Stops accepting, lets the running requests end and waits for the serving thread. Safe to
  // call again and without Start.
  void Stop();

 private:
  void Serve(const httplib::Request& request, httplib::Response& response,
             const httplib::ContentReader& reader);

  TAppServer& core_;
  TRequestLog& log_;
  THttpFaceOptions options_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> serving_ended_{false};
};

}  // namespace xel2::appserver
