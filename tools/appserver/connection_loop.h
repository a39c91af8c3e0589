// The connections of the HTTP face. One thread watches every socket with epoll and gathers
// each request until it is whole; only then does a worker of a fixed pool take it, make the
// answer and send what the socket takes at once, and the loop sends the rest. So a kept-alive
// connection between requests, a client that sends slowly and one that does not read its
// answer cost a socket and its buffers, never a worker; each of them is bounded by a
// time-out, the number of connections and the bytes buffered are bounded too, and a request
// beyond a limit is answered with an HTTP error and logged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "appserver/http_framing.h"
#include "platform/unique_fd.h"

namespace xel2::appserver {

struct TConnectionLimits {
  int Threads = 8;
  size_t MaxConnections = 1024;  // beyond them a new connection is answered 503
  THttpFrameLimits Frame;
  // All received requests not yet answered, on every connection together; the request that
  // would pass it is answered 503.
  size_t MaxBufferedBytes = size_t{512} << 20;
  std::chrono::milliseconds ReadTimeout{10000};     // silence inside a request: 408
  std::chrono::milliseconds RequestTimeout{30000};  // head and body of one request: 408
  std::chrono::milliseconds IdleTimeout{15000};     // a kept connection between requests
  std::chrono::milliseconds WriteTimeout{30000};    // silence while an answer leaves
};

struct TPeer {
  std::string Address;
  int Port = 0;
  std::string Text() const { return Address + ":" + std::to_string(Port); }
};

// What a worker made of one request: the bytes of the answer and whether the connection
// ends after them.
struct TExchange {
  std::string Output;
  bool Close = false;
};

// Called on a worker thread, on several at once, with one whole request (head and body as
// received, less any Expect line). Must not throw.
using TRequestHandler = std::function<TExchange(std::string request, const TPeer& peer)>;
// Called on the loop thread for every request or connection refused by a limit. status 0:
// the connection was dropped without an answer. Must not throw.
using TRefusalHandler = std::function<void(const TPeer& peer, std::string_view method, int status,
                                           std::string_view reason)>;

// Start and Stop are called from one thread; the handlers must outlive the loop.
class TConnectionLoop {
 public:
  TConnectionLoop(TConnectionLimits limits, TRequestHandler handler, TRefusalHandler refused);
  ~TConnectionLoop();
  TConnectionLoop(const TConnectionLoop&) = delete;
  TConnectionLoop& operator=(const TConnectionLoop&) = delete;

  // Listens on host:port (port 0: any free one) and starts the loop and the workers; answers
  // the port bound. Throws std::runtime_error when the address cannot be bound.
  int Start(const std::string& host, int port);
  // Stops accepting, lets the requests already taken by workers end (their answers go out as
  // far as the sockets take them at once), closes every connection and waits for the
  // threads. Safe to call again and without Start.
  void Stop();

 private:
  struct TConnection;
  using TClock = std::chrono::steady_clock;

  void Run();
  void BeginStop();
  void Work();
  void AcceptAll();
  void OnEvent(TConnection& connection, uint32_t events);
  void ReadFrom(TConnection& connection);
  void Advance(TConnection& connection);
  void Dispatch(TConnection& connection, const THttpFrame& frame);
  bool Rearm(TConnection& connection);
  void TakeReturned(bool stopping);
  void AfterAnswer(TConnection& connection);
  void WriteTo(TConnection& connection);
  void Refuse(TConnection& connection, int status, std::string reason);
  void BeginDrain(TConnection& connection);
  void Sweep(TClock::time_point now);
  void Watch(TConnection& connection, uint32_t events);
  void Unwatch(TConnection& connection);
  void Close(int fd);
  void Recount(TConnection& connection);
  void Wake();

  TConnectionLimits limits_;
  TRequestHandler handler_;
  TRefusalHandler refused_;
  platform::UniqueFd listener_;
  platform::UniqueFd epoll_;
  platform::UniqueFd wake_;
  std::unordered_map<int, std::unique_ptr<TConnection>> connections_;  // loop thread only
  size_t buffered_ = 0;                                                // loop thread only
  size_t busy_ = 0;  // connections a worker holds or will take; loop thread only

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<TConnection*> work_;       // whole requests waiting for a worker
  std::vector<TConnection*> returned_;  // answered by a worker, back to the loop
  bool stopping_ = false;               // the loop is to stop
  bool workers_end_ = false;            // the workers end once work_ is empty

  std::thread loop_;
  std::vector<std::thread> workers_;
};

}  // namespace xel2::appserver
