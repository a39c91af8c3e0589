/*
 * Joins the HTTP transport to the core. A TConnectionLoop owns the sockets and threads and hands
 * each whole request to Exchange, which runs cpp-httplib's parser over an in-memory stream. The
 * parser sends every POST to Serve. Serve decodes the wire request, gets the answer from
 * TAppServer::Handle and writes one log entry. Refusals made by the loop itself reach the log
 * through LogRefusal. The bytes the parser writes go back to the loop, together with whether to
 * close the connection.
 */
#include "appserver/http_face.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/unicode.h"
#include "session/payload.h"

namespace xel2::appserver {

namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// This is a prefix match, so a type with parameters after it, such as "; charset=utf-8", still
// counts as a form.
bool IsFormType(std::string_view contentType) {
  return contentType.size() >= kFormType.size() &&
         SameTextAscii(contentType.substr(0, kFormType.size()), kFormType);
}

// One whole request as the loop received it, read by the parser; the answer is gathered for
// the loop to send.
class TBufferStream final : public httplib::Stream {
 public:
  TBufferStream(std::string_view input, const TPeer& peer) : input_(input), peer_(peer) {}

  bool is_readable() const override { return position_ < input_.size(); }
  bool is_writable() const override { return true; }
  // Hands out the rest of the input in order. Once the input is used up it returns 0, which is the
  // end of the stream.
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, input_.size() - position_);
    std::memcpy(ptr, input_.data() + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }
  // Never fails: the whole answer builds up in output_ until TakeOutput moves it out.
  ssize_t write(const char* ptr, size_t size) override {
    output_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_.Address;
    port = peer_.Port;
  }
  // The local side is not known here, so it is reported as empty with port 0.
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

  std::string TakeOutput() { return std::move(output_); }

 private:
  // input_ and peer_ refer to the caller's request and peer, so the stream must not outlive them;
  // Exchange keeps it local for that reason.
  std::string_view input_;
  size_t position_ = 0;
  const TPeer& peer_;
  std::string output_;
};

}  // namespace

// cpp-httplib's request parsing and answer writing, without its sockets and threads: the
// connection loop owns those.
class THttpFace::TParser : public httplib::Server {
 public:
  using httplib::Server::process_request;
};

TWireRequest DecodeHttpRequest(std::string_view contentType, std::string body,
                               std::string methodHeader, std::string sessionHeader,
                               uint64_t maxInflated) {
  // For a form body, neither the method and sessionid headers nor maxInflated are passed on.
  if (IsFormType(contentType)) return DecodeFormRequest(body);
  return DecodeBinaryRequest(TBytes(body.begin(), body.end()), std::move(methodHeader),
                             std::move(sessionHeader), maxInflated);
}

THttpFace::THttpFace(TAppServer& core, TRequestLog& log, THttpFaceOptions options)
    : core_(core),
      log_(log),
      options_(std::move(options)),
      parser_(std::make_unique<TParser>()),
      loop_(
          options_.Limits,
          [this](std::string request, const TPeer& peer) {
            return Exchange(std::move(request), peer);
          },
          [this](const TPeer& peer, std::string_view method, int status, std::string_view reason) {
            LogRefusal(peer, method, status, reason);
          }) {
  // Uses the same body limit the loop is given through options_.Limits.
  parser_->set_payload_max_length(options_.Limits.Frame.MaxBodyBytes);
  const auto idle =
      std::chrono::duration_cast<std::chrono::seconds>(options_.Limits.IdleTimeout).count();
  // Keep-alive is counted in whole seconds. An idle time-out under a second, such as 500 ms, casts
  // to 0 and is raised to 1.
  parser_->set_keep_alive_timeout(std::max<time_t>(idle, 1));
  // A client keeps one connection per thread for a whole update (thousands of pieces).
  parser_->set_keep_alive_max_count(std::numeric_limits<size_t>::max());
  // Every path is routed to Serve, so a wrong path is answered 404 and logged by Serve itself
  // rather than by the parser.
  parser_->Post(".*",
                [this](const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader) { Serve(request, response, reader); });
}

THttpFace::~THttpFace() {
  Stop();
}

int THttpFace::Start() {
  return loop_.Start(options_.Host, options_.Port);
}

void THttpFace::Stop() {
  loop_.Stop();
}

TExchange THttpFace::Exchange(std::string request, const TPeer& peer) {
  TBufferStream stream(request, peer);
  bool closed = false;
  bool parsed = false;
  try {
    // The connection is closed when the parser fails on the request, or when it asks for the
    // connection to close.
    parsed = parser_->process_request(stream, false, closed, [](httplib::Request&) {});
  } catch (const std::exception&) {
    // The parser answers its own faults; one that escapes ends the connection unanswered.
  }
  TExchange exchange{stream.TakeOutput(), closed || !parsed};
  // An empty output means nothing was answered, for example when an exception escaped. The
  // connection is then closed rather than left waiting.
  exchange.Close = exchange.Close || exchange.Output.empty();
  return exchange;
}

void THttpFace::LogRefusal(const TPeer& peer, std::string_view method, int status,
                           std::string_view reason) {
  TLogEntry entry;
  entry.Peer = peer.Text();
  // An empty method, which the loop could not name, is logged as "-".
  entry.Method = method.empty() ? "-" : std::string(method);
  entry.HttpStatus = status;
  entry.Status = std::string(reason);
  log_.Write(entry);
}

void THttpFace::Serve(const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) {
  TLogEntry entry;
  entry.Peer = request.remote_addr + ":" + std::to_string(request.remote_port);
  entry.Method = request.method;
  std::string body;
  // The body is read in full before the path check, so RequestBytes is logged even for a 404.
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
    const TWireRequest wire =
        DecodeHttpRequest(request.get_header_value("Content-Type"), std::move(body),
                          request.get_header_value("method"), request.get_header_value("sessionid"),
                          options_.MaxInflatedBytes);
    // The entry is moved from the HTTP method to the wire fields only after decoding succeeds, so
    // a request that fails to decode is logged under its HTTP method.
    entry.Method = wire.Method;
    entry.SessionId = wire.SessionId;
    entry.Binary = wire.Binary;
    answer = core_.Handle(wire);
  } catch (const EPayloadTooLarge& e) {
    response.status = 413;
    response.set_content(std::string(e.Message()) + "\n", "text/plain; charset=utf-8");
    entry.HttpStatus = 413;
    entry.Status = e.Message();
    log_.Write(entry);
    return;
  } catch (const std::exception& e) {
    answer = RefusedRequest(
        EServerError(kErrBadRequest, "Неверный запрос к серверу приложений.", e.what()));
  }
  DescribeAnswer(answer, entry);
  // Packed answers go out as octet-stream, all others as UTF-8 XML.
  response.set_content(reinterpret_cast<const char*>(answer.Body.data()), answer.Body.size(),
                       answer.Packed ? "application/octet-stream" : "text/xml; charset=utf-8");
  log_.Write(entry);
}

}  // namespace xel2::appserver
