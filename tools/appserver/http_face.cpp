#include "appserver/http_face.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <stdexcept>

#include "platform/unicode.h"

namespace xel2::appserver {

namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

bool IsFormType(std::string_view contentType) {
  return contentType.size() >= kFormType.size() &&
         SameTextAscii(contentType.substr(0, kFormType.size()), kFormType);
}

}  // namespace

TWireRequest DecodeHttpRequest(std::string_view contentType, std::string body,
                               std::string methodHeader, std::string sessionHeader) {
  if (IsFormType(contentType)) return DecodeFormRequest(body);
  return DecodeBinaryRequest(TBytes(body.begin(), body.end()), std::move(methodHeader),
                             std::move(sessionHeader));
}

THttpFace::THttpFace(TAppServer& core, TRequestLog& log, THttpFaceOptions options)
    : core_(core), log_(log), options_(std::move(options)) {
  const size_t threads = static_cast<size_t>(std::max(options_.Threads, 1));
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_.set_payload_max_length(options_.MaxRequestBytes);
  server_.set_keep_alive_timeout(options_.KeepAliveSeconds);
  // A client keeps one connection per thread for a whole update (thousands of pieces); the
  // library would close it after five requests.
  server_.set_keep_alive_max_count(std::numeric_limits<size_t>::max());
  // An answer leaves in two writes (head, body); with Nagle's algorithm the second waits for
  // the client's delayed acknowledgement, 40 ms per request.
  server_.set_tcp_nodelay(true);
  server_.Post(".*",
               [this](const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) { Serve(request, response, reader); });
}

THttpFace::~THttpFace() {
  Stop();
}

int THttpFace::Start() {
  int port = options_.Port;
  if (port == 0) {
    port = server_.bind_to_any_port(options_.Host);
  } else if (!server_.bind_to_port(options_.Host, port)) {
    port = -1;
  }
  if (port < 0) {
    throw std::runtime_error("cannot listen on " + options_.Host + ":" +
                             std::to_string(options_.Port));
  }
  thread_ = std::thread([this] {
    server_.listen_after_bind();
    serving_ended_ = true;
  });
  // stop() only takes effect once the accept loop runs, so Stop must not come before it.
  while (!server_.is_running() && !serving_ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

void THttpFace::Stop() {
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

void THttpFace::Serve(const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) {
  TLogEntry entry;
  entry.Peer = request.remote_addr + ":" + std::to_string(request.remote_port);
  entry.Method = request.method;
  std::string body;
  reader([&](const char* data, size_t length) {
    body.append(data, length);
    return true;
  });
  entry.RequestBytes = body.size();
  if (request.path != options_.Path) {
    response.status = 404;
    entry.HttpStatus = 404;
    entry.Status = "no such path";
    log_.Write(entry);
    return;
  }
  TWireAnswer answer;
  try {
    const TWireRequest wire = DecodeHttpRequest(request.get_header_value("Content-Type"),
                                                std::move(body), request.get_header_value("method"),
                                                request.get_header_value("sessionid"));
    entry.Method = wire.Method;
    entry.SessionId = wire.SessionId;
    entry.Binary = wire.Binary;
    answer = core_.Handle(wire);
  } catch (const std::exception& e) {
    answer = RefusedRequest(
        EServerError(kErrBadRequest, "Неверный запрос к серверу приложений.", e.what()));
  }
  DescribeAnswer(answer, entry);
  response.set_content(reinterpret_cast<const char*>(answer.Body.data()), answer.Body.size(),
                       answer.Packed ? "application/octet-stream" : "text/xml; charset=utf-8");
  log_.Write(entry);
}

}  // namespace xel2::appserver
