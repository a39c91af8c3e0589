// The server's HTTP face: one URL path that takes the POSTs of the wire format. Everything but
// the transport lives in TAppServer.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "appserver/app_server.h"
#include "appserver/connection_loop.h"
#include "appserver/request_log.h"
#include "appserver/wire_request.h"

namespace xel2::appserver {

// The wire request of a POST: a form when contentType begins with
// "application/x-www-form-urlencoded" (ignoring case), a binary job_process otherwise, whose
// method and sessionid come from the HTTP headers of those names. Throws EDecompressionError
// for a packed binary body that does not inflate, EPayloadTooLarge for one that inflates
// beyond maxInflated bytes.
TWireRequest DecodeHttpRequest(std::string_view contentType, std::string body,
                               std::string methodHeader, std::string sessionHeader,
                               uint64_t maxInflated = kMaxUnpackedPayload);

struct THttpFaceOptions {
  std::string Host = "127.0.0.1";
  int Port = 0;  // 0: any free port
  std::string Path = "/";
  // Workers, connections, size limits and time-outs of the transport.
  TConnectionLimits Limits;
  // The most bytes a packed binary body may inflate to; beyond it the request is answered 413.
  uint64_t MaxInflatedBytes = kMaxUnpackedPayload;
};

// Serves between Start and Stop on the threads of a TConnectionLoop; cpp-httplib parses each
// whole request the loop hands over and writes its answer. core and log must outlive the
// face. Start and Stop are called from one thread.
class THttpFace {
 public:
  THttpFace(TAppServer& core, TRequestLog& log, THttpFaceOptions options);
  ~THttpFace();
  THttpFace(const THttpFace&) = delete;
  THttpFace& operator=(const THttpFace&) = delete;

  // Binds the address and starts serving; answers the port bound. Throws std::runtime_error
  // when the address cannot be bound.
  int Start();
  // Stops accepting, lets the running requests end and waits for the threads. Safe to call
  // again and without Start.
  void Stop();

 private:
  class TParser;

  TExchange Exchange(std::string request, const TPeer& peer);
  void Serve(const httplib::Request& request, httplib::Response& response,
             const httplib::ContentReader& reader);
  void LogRefusal(const TPeer& peer, std::string_view method, int status, std::string_view reason);

  TAppServer& core_;
  TRequestLog& log_;
  THttpFaceOptions options_;
  std::unique_ptr<TParser> parser_;
  TConnectionLoop loop_;  // after parser_: its threads use the parser until it is destroyed
};

}  // namespace xel2::appserver
