/*
 * Wraps an httplib server for tests. The constructors choose plain HTTP or TLS, Start binds a
 * system-picked loopback port and runs the accept loop on its own thread, and every GET or POST
 * goes through Serve, which records the request under lock_ before running the installed handler.
 * ArrivalGate, the port helpers and ResettingListener are separate tools: one for concurrency, one
 * for refused connections and one for reset connections.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <tuple>

#include "platform/unicode.h"

namespace xel2::testing {

namespace {

constexpr time_t kKeepAliveSeconds = 2;
constexpr time_t kIoTimeoutSeconds = 5;
constexpr int kResetReadTimeoutMs = 5000;
constexpr int kGateTimeoutSeconds = 10;

std::string PeerCommonName(const httplib::Request& request) {
  if (request.ssl == nullptr) return {};
  X509* cert = SSL_get0_peer_certificate(request.ssl);
  if (cert == nullptr) return {};
  char name[256] = {};
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name) <
      0) {
    return {};
  }
  return name;
}

// A server that speaks only versions below TLS 1.2 needs OpenSSL's lowest security level,
// which alone still allows them.
bool LimitTlsVersions(SSL_CTX* context, const LoopbackTls& tls) {
  // A MaxVersion of 0 means no upper bound, so only an explicit maximum below TLS 1.2 lowers the
  // security level.
  if (tls.MaxVersion != 0 && tls.MaxVersion < TLS1_2_VERSION) {
    SSL_CTX_set_security_level(context, 0);
  }
  // Passing 0 to either setter leaves that side at OpenSSL's default, so the zero defaults of
  // LoopbackTls need no special case.
  return SSL_CTX_set_min_proto_version(context, tls.MinVersion) == 1 &&
         SSL_CTX_set_max_proto_version(context, tls.MaxVersion) == 1;
}

std::string TlsVersion(const httplib::Request& request) {
  return request.ssl == nullptr ? std::string() : SSL_get_version(request.ssl);
}

// A TCP socket bound to 127.0.0.1 on a port the system picks; answers the socket and the port.
std::pair<int, int> BindLoopback() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    throw std::runtime_error("bind failed");
  }
  // The address went in with port 0, so bind chose a free port; getsockname reads it back and
  // ntohs converts it from network order.
  return {fd, ntohs(address.sin_port)};
}

// Reads until the blank line that ends a request head, the peer closes, or the time-out.
void ReadRequestHead(int fd) {
  std::string received;
  char buffer[4096];
  while (received.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    // Five quiet seconds, a poll error, a read error or a close each end the read early; the
    // caller resets the connection in every case.
    if (poll(&ready, 1, kResetReadTimeoutMs) <= 0) return;
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) return;
    received.append(buffer, static_cast<size_t>(count));
  }
}

void CloseWithReset(int fd) {
  // Lingering on with a zero time makes close send RST instead of FIN, which the client sees as
  // ECONNRESET.
  const linger abortive{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close(fd);
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (SameTextAscii(key, name)) return value;
  }
  return std::nullopt;
}

size_t RecordedRequest::HeaderCount(std::string_view name) const {
  size_t count = 0;
  for (const auto& header : Headers) count += SameTextAscii(header.first, name) ? 1 : 0;
  return count;
}

LoopbackHttpServer::LoopbackHttpServer()
    : server_(std::make_unique<httplib::Server>()), scheme_("http") {
  Start();
}

LoopbackHttpServer::LoopbackHttpServer(const LoopbackTls& tls)
    : server_(std::make_unique<httplib::SSLServer>(
          tls.CertFile.c_str(), tls.KeyFile.c_str(),
          tls.ClientCaFile.empty() ? nullptr : tls.ClientCaFile.c_str())),
      scheme_("https") {
  // is_valid is false when the certificate or key could not be loaded; the version limits go on
  // the context before Start, so every connection uses them.
  if (!server_->is_valid() ||
      !LimitTlsVersions(static_cast<httplib::SSLServer&>(*server_).ssl_context(), tls)) {
    throw std::runtime_error("cannot set up the HTTPS test server");
  }
  Start();
}

LoopbackHttpServer::~LoopbackHttpServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackHttpServer::Start() {
  server_->set_keep_alive_max_count(1000);
  // Without it every answer's second write waits for a delayed acknowledgement (40 ms).
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_read_timeout(kIoTimeoutSeconds, 0);
  server_->set_write_timeout(kIoTimeoutSeconds, 0);
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    Serve(request, response);
  };
  server_->Get(".*", serve);
  server_->Post(".*", serve);
  // The port is bound here, before the thread starts, so Port and Url are correct as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is lost on a server that has not started its accept loop yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kIoTimeoutSeconds);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::Handle(Handler handler) {
  const std::lock_guard guard(lock_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
  const std::lock_guard guard(lock_);
  return requests_;
}

// The record is appended and the handler copied under one lock, and the handler then runs
// unlocked. A handler that blocks therefore does not stop other requests from being recorded, and
// a Handle call made mid-request applies from the next request.
void LoopbackHttpServer::Serve(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record;
  record.Method = request.method;
  record.Path = request.path;
  record.Version = request.version;
  record.Headers.assign(request.headers.begin(), request.headers.end());
  record.Body = request.body;
  record.RemotePort = request.remote_port;
  record.ClientSubject = PeerCommonName(request);
  record.TlsVersion = TlsVersion(request);
  Handler handler;
  {
    const std::lock_guard guard(lock_);
    requests_.push_back(std::move(record));
    handler = handler_;
  }
  if (handler) {
    handler(request, response);
  } else {
    response.set_content("ok", "text/plain");
  }
}

// Each arrival counts itself and wakes the others, who recheck the count. With count 3, the first
// two block until the third raises waiting_ to 3, and then all three return true. Later callers
// pass at once, since waiting_ is never lowered.
bool ArrivalGate::Pass() {
  std::unique_lock guard(lock_);
  ++waiting_;
  arrived_.notify_all();
  return arrived_.wait_for(guard, std::chrono::seconds(kGateTimeoutSeconds),
                           [this] { return waiting_ >= count_; });
}

int UnusedLoopbackPort() {
  const auto [fd, port] = BindLoopback();
  close(fd);
  return port;
}

bool WaitUntilListening(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kIoTimeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ResettingListener::ResettingListener() {
  std::tie(listener_, port_) = BindLoopback();
  if (listen(listener_, 8) != 0 || pipe2(wakeup_, O_CLOEXEC) != 0) {
    close(listener_);
    throw std::runtime_error("cannot set up the resetting listener");
  }
  thread_ = std::thread([this] { Run(); });
}

ResettingListener::~ResettingListener() {
  const char stop = 0;
  (void)!write(wakeup_[1], &stop, 1);
  thread_.join();
  close(listener_);
  close(wakeup_[0]);
  close(wakeup_[1]);
}

void ResettingListener::Run() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {wakeup_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0 && errno != EINTR) return;
    // The wakeup pipe is checked first, so the destructor's byte ends the loop even while clients
    // are queued.
    if (ready[1].revents != 0) return;
    if (ready[0].revents == 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Connections are handled one at a time, so a client that sends no request head delays the
    // next one by up to kResetReadTimeoutMs.
    ReadRequestHead(client);
    CloseWithReset(client);
  }
}

}  // namespace xel2::testing
