// An HTTP(S) server on 127.0.0.1 for the tests of the HTTP client: it listens on a port the
// system picks, records every request it receives and answers from a handler the test
// installs (by default 200 with the body "ok"). Requests are served on the server's own
// threads, so a handler may block until another request arrives.
//
//   LoopbackHttpServer server;
//   server.Handle([](const httplib::Request&, httplib::Response& res) { res.status = 404; });
//   ... request server.Url("/path") ...
//   EXPECT_EQ(server.Requests().at(0).Method, "GET");
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace xel2::testing {

struct RecordedRequest {
  std::string Method;
  std::string Path;
  std::string Version;  // "HTTP/1.1"
  // Header names as the client spelled them, in the server's order.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // The client's port: requests with the same port came over the same connection.
  int RemotePort = -1;
  // The common name of the client certificate; empty without one (and for plain HTTP).
  std::string ClientSubject;
  // The TLS version of the connection ("TLSv1.2"); empty for plain HTTP.
  std::string TlsVersion;

  // The value of the first header of that name (ignoring case); none when absent.
  std::optional<std::string> Header(std::string_view name) const;
  // How many headers of that name (ignoring case) arrived.
  size_t HeaderCount(std::string_view name) const;
};

struct LoopbackTls {
  std::string CertFile;
  std::string KeyFile;
  // Not empty: a client certificate signed by this CA is required.
  std::string ClientCaFile;
  // The lowest and highest TLS versions the server speaks (TLS1_2_VERSION and its kin); 0
  // leaves OpenSSL's bound.
  int MinVersion = 0;
  int MaxVersion = 0;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP.
  LoopbackHttpServer();
  // HTTPS with the given server certificate.
  explicit LoopbackHttpServer(const LoopbackTls& tls);
  // Stops listening and waits for the server's threads; close the clients first, or an idle
  // keep-alive connection holds a thread until its (short) time-out.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server) followed by path.
  std::string Url(const std::string& path) const;

  // Answers every request from now on (any thread may call it; it runs on server threads).
  void Handle(Handler handler);
  // Copies of the requests received so far, in the order they arrived.
  std::vector<RecordedRequest> Requests() const;

 private:
  void Start();
  void Serve(const httplib::Request& request, httplib::Response& response);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = -1;
  mutable std::mutex lock_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// Holds each caller of Pass until Count callers are waiting, so a test proves that requests
// ran at the same time. Gives up after a time-out, so a client that never sends the others
// cannot hang the test.
class ArrivalGate {
 public:
  explicit ArrivalGate(int count) : count_(count) {}

  // False when the time-out came before all callers.
  bool Pass();

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  int count_;
  int waiting_ = 0;
};

// A loopback port that nothing listens on: bound by the system, then closed again.
int UnusedLoopbackPort();

// Waits until something accepts connections on 127.0.0.1:port (a server started as another
// program); false after five seconds.
bool WaitUntilListening(int port);

// Accepts connections on 127.0.0.1 and resets each one (close with SO_LINGER 0) as soon as
// the head of a request has arrived, so the client sees ECONNRESET while it waits for the
// answer.
class ResettingListener {
 public:
  ResettingListener();
  ~ResettingListener();
  ResettingListener(const ResettingListener&) = delete;
  ResettingListener& operator=(const ResettingListener&) = delete;

  int Port() const { return port_; }

 private:
  void Run();

  int listener_ = -1;
  int wakeup_[2] = {-1, -1};
  int port_ = -1;
  std::thread thread_;
};

}  // namespace xel2::testing
