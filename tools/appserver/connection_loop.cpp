#include "appserver/connection_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "appserver/listen_socket.h"

namespace xel2::appserver {

namespace {

// How often the loop looks at the time-outs; they are kept to about this precision.
constexpr int kTickMs = 100;
constexpr int kMaxEvents = 128;
constexpr size_t kReadBlock = 64 * 1024;
// A refused client may still be sending what was refused; reading it for a moment keeps the
// kernel from answering it with a reset that would destroy the refusal before it is read.
constexpr auto kDrainTime = std::chrono::seconds(2);
// Descriptors besides the connections: the listener, epoll, the wake-up, the log, the
// release files being read and the CORBA face.
constexpr size_t kSpareDescriptors = 64;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string DurationText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

TPeer PeerOf(const sockaddr_storage& address) {
  TPeer peer;
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    peer.Port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    peer.Port = ntohs(v6.sin6_port);
  }
  peer.Address = text;
  return peer;
}

size_t DescriptorBound() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return limit.rlim_cur > kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 1;
}

platform::UniqueFd ListenOn(const std::string& host, int port) {
  platform::UniqueFd fd = BindReusable(host, port, SOCK_NONBLOCK);
  if (listen(fd.Get(), SOMAXCONN) != 0) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  return fd;
}

}  // namespace

struct TConnectionLoop::TConnection {
  enum class TState {
    kReading,   // gathering a request (or idle between requests when InRequest is false)
    kBusy,      // a worker holds it: the loop touches nothing but the map entry
    kWriting,   // the rest of an answer waits for room in the socket
    kDraining,  // a refusal went out; what the client still sends is read and dropped
  };
  platform::UniqueFd Fd;
  TPeer Peer;
  TState State = TState::kReading;
  bool Watched = false;
  std::string In;       // received, not yet handed to a worker
  std::string Request;  // the whole request a worker takes
  size_t Counted = 0;   // bytes of In and Request counted in buffered_
  bool InRequest = false;
  bool ContinueSent = false;
  std::string Method;  // of the request being gathered, once its head is whole
  TClock::time_point RequestStart;
  TClock::time_point LastActivity;
  std::string Out;
  size_t Sent = 0;
  bool CloseAfter = false;
  bool Refusing = false;
  bool Failed = false;
  // The worker watched the connection for its next request again itself (see Work).
  bool Rearmed = false;

  // Sends as much of Out as the socket takes now; false when the connection broke.
  bool SendSome() {
    while (Sent < Out.size()) {
      const ssize_t n = send(Fd.Get(), Out.data() + Sent, Out.size() - Sent, MSG_NOSIGNAL);
      if (n > 0) {
        Sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;
      } else {
        Failed = true;
        return false;
      }
    }
    return true;
  }
  bool AllSent() const { return Sent >= Out.size(); }
};

TConnectionLoop::TConnectionLoop(TConnectionLimits limits, TRequestHandler handler,
                                 TRefusalHandler refused)
    : limits_(std::move(limits)), handler_(std::move(handler)), refused_(std::move(refused)) {}

TConnectionLoop::~TConnectionLoop() {
  Stop();
}

int TConnectionLoop::Start(const std::string& host, int port) {
  limits_.MaxConnections = std::max<size_t>(1, std::min(limits_.MaxConnections, DescriptorBound()));
  listener_ = ListenOn(host, port);
  const int bound = BoundPort(listener_.Get());
  epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
  wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!epoll_.Valid() || !wake_.Valid()) throw std::runtime_error("cannot start the HTTP loop");
  for (const int fd : {listener_.Get(), wake_.Get()}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &event) != 0) {
      throw std::runtime_error("cannot start the HTTP loop");
    }
  }
  stopping_ = false;
  workers_end_ = false;
  for (int i = 0; i < std::max(limits_.Threads, 1); ++i) workers_.emplace_back([this] { Work(); });
  loop_ = std::thread([this] { Run(); });
  return bound;
}

void TConnectionLoop::Stop() {
  if (!loop_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  loop_.join();
  {
    std::lock_guard lock(mutex_);
    workers_end_ = true;
  }
  work_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  connections_.clear();
  buffered_ = 0;
  listener_.Reset();
}

void TConnectionLoop::Run() {
  epoll_event events[kMaxEvents];
  bool stopSeen = false;
  auto lastSweep = TClock::now();
  for (;;) {
    if (!stopSeen) {
      std::lock_guard lock(mutex_);
      stopSeen = stopping_;
    }
    if (stopSeen && listener_.Valid()) BeginStop();
    if (stopSeen && busy_ == 0) break;
    const int count = epoll_wait(epoll_.Get(), events, kMaxEvents, kTickMs);
    // A connection a worker watched again itself is usually what woke the loop.
    TakeReturned(stopSeen);
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener_.Get()) {
        AcceptAll();
      } else if (fd == wake_.Get()) {
        uint64_t ignored = 0;
        [[maybe_unused]] const ssize_t n = read(wake_.Get(), &ignored, sizeof ignored);
      } else if (const auto it = connections_.find(fd); it != connections_.end()) {
        OnEvent(*it->second, events[i].events);
      }
    }
    const auto now = TClock::now();
    if (now - lastSweep >= std::chrono::milliseconds(kTickMs)) {
      Sweep(now);
      lastSweep = now;
    }
  }
  connections_.clear();
}

void TConnectionLoop::BeginStop() {
  epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, listener_.Get(), nullptr);
  listener_.Reset();
  std::vector<int> idle;
  for (const auto& [fd, connection] : connections_) {
    if (connection->State != TConnection::TState::kBusy) idle.push_back(fd);
  }
  for (const int fd : idle) Close(fd);
}

void TConnectionLoop::AcceptAll() {
  for (;;) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    auto connection = std::make_unique<TConnection>();
    connection->Fd.Reset(fd);
    connection->Peer = PeerOf(address);
    connection->LastActivity = TClock::now();
    if (connections_.size() >= limits_.MaxConnections) {
      const std::string reason =
          "too many connections (" + std::to_string(limits_.MaxConnections) + ")";
      connection->Out = RefusalAnswer(503, reason);
      connection->SendSome();
      refused_(connection->Peer, "", 503, reason);
      continue;
    }
    // An answer leaves in one or two writes; with Nagle's algorithm the last part would wait
    // for the client's delayed acknowledgement.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    TConnection& added = *connection;
    connections_.emplace(fd, std::move(connection));
    Watch(added, EPOLLIN);
  }
}

void TConnectionLoop::OnEvent(TConnection& connection, uint32_t events) {
  using TState = TConnection::TState;
  switch (connection.State) {
    case TState::kReading:
    case TState::kDraining:
      ReadFrom(connection);
      break;
    case TState::kWriting:
      if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        Close(connection.Fd.Get());
      } else {
        WriteTo(connection);
      }
      break;
    case TState::kBusy:
      break;
  }
}

void TConnectionLoop::ReadFrom(TConnection& connection) {
  char block[kReadBlock];
  for (;;) {
    const ssize_t n = recv(connection.Fd.Get(), block, sizeof block, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The client hung up or the connection broke; a request it left unfinished cannot be
      // answered any more.
      Close(connection.Fd.Get());
      return;
    }
    if (connection.State == TConnection::TState::kDraining) continue;
    if (buffered_ + static_cast<size_t>(n) > limits_.MaxBufferedBytes) {
      Refuse(connection, 503,
             "server busy: more than " + std::to_string(limits_.MaxBufferedBytes) +
                 " request bytes waiting");
      return;
    }
    connection.In.append(block, static_cast<size_t>(n));
    connection.LastActivity = TClock::now();
    Recount(connection);
    Advance(connection);
    if (connection.State != TConnection::TState::kReading) return;
  }
}

void TConnectionLoop::Advance(TConnection& connection) {
  // Blank lines between requests are allowed and mean nothing.
  if (!connection.InRequest) {
    connection.In.erase(0, connection.In.find_first_not_of("\r\n"));
    Recount(connection);
  }
  if (connection.In.empty()) return;
  if (!connection.InRequest) {
    connection.InRequest = true;
    connection.ContinueSent = false;
    connection.Method.clear();
    connection.RequestStart = TClock::now();
  }
  const THttpFrame frame = FrameRequest(connection.In, limits_.Frame);
  connection.Method = frame.Method;
  switch (frame.State) {
    case THttpFrame::TState::kRefused:
      Refuse(connection, frame.Status, frame.Reason);
      return;
    case THttpFrame::TState::kComplete:
      Dispatch(connection, frame);
      return;
    case THttpFrame::TState::kIncomplete:
      if (frame.ExpectContinue && !connection.ContinueSent) {
        // Best effort: the socket has nothing else to send now, so a 25-byte line fits.
        send(connection.Fd.Get(), kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
        connection.ContinueSent = true;
      }
      return;
  }
}

void TConnectionLoop::Dispatch(TConnection& connection, const THttpFrame& frame) {
  if (frame.ExpectContinue) {
    connection.Request = WithoutExpect(std::string_view(connection.In).substr(0, frame.HeadBytes));
    connection.Request.append(connection.In, frame.HeadBytes, frame.BodyBytes);
    connection.In.erase(0, frame.Bytes());
  } else if (connection.In.size() == frame.Bytes()) {
    connection.Request = std::move(connection.In);
    connection.In.clear();
  } else {
    connection.Request = connection.In.substr(0, frame.Bytes());
    connection.In.erase(0, frame.Bytes());
  }
  Recount(connection);
  connection.InRequest = false;
  connection.State = TConnection::TState::kBusy;
  Unwatch(connection);
  ++busy_;
  {
    std::lock_guard lock(mutex_);
    work_.push_back(&connection);
  }
  work_ready_.notify_one();
}

void TConnectionLoop::Work() {
  for (;;) {
    TConnection* connection = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return !work_.empty() || workers_end_; });
      if (work_.empty()) return;
      connection = work_.front();
      work_.pop_front();
    }
    TExchange exchange = handler_(std::move(connection->Request), connection->Peer);
    connection->Request.clear();
    connection->Out = std::move(exchange.Output);
    connection->Sent = 0;
    connection->CloseAfter = exchange.Close;
    connection->SendSome();
    // Once returned, the connection is the loop's, which may already have closed it: only
    // what was decided before is looked at afterwards.
    bool rearmed = false;
    {
      std::lock_guard lock(mutex_);
      rearmed = !stopping_ && Rearm(*connection);
      connection->Rearmed = rearmed;
      returned_.push_back(connection);
    }
    if (!rearmed) Wake();
  }
}

bool TConnectionLoop::Rearm(TConnection& connection) {
  // The usual end of an exchange leaves the loop nothing to do but watch for the next
  // request; the worker does that, and the loop, woken by that request, finds the connection
  // returned. Waking the loop for each answer would cost a switch of threads per request.
  // The connection is watched before it is returned, so the loop cannot close it meanwhile.
  if (connection.Failed || !connection.AllSent() || connection.CloseAfter || !connection.In.empty())
    return false;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = connection.Fd.Get();
  return epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, connection.Fd.Get(), &event) == 0;
}

void TConnectionLoop::TakeReturned(bool stopping) {
  std::vector<TConnection*> back;
  {
    std::lock_guard lock(mutex_);
    back.swap(returned_);
  }
  for (TConnection* connection : back) {
    --busy_;
    if (connection->Rearmed) connection->Watched = true;
    Recount(*connection);
    connection->LastActivity = TClock::now();
    if (connection->Failed || stopping) {
      Close(connection->Fd.Get());
    } else if (!connection->AllSent()) {
      connection->State = TConnection::TState::kWriting;
      Watch(*connection, EPOLLOUT);
    } else {
      AfterAnswer(*connection);
    }
  }
}

void TConnectionLoop::AfterAnswer(TConnection& connection) {
  connection.Out.clear();
  connection.Sent = 0;
  if (connection.CloseAfter) {
    Close(connection.Fd.Get());
    return;
  }
  connection.State = TConnection::TState::kReading;
  if (!std::exchange(connection.Rearmed, false)) Watch(connection, EPOLLIN);
  // The client may have sent its next request already.
  Advance(connection);
}

void TConnectionLoop::WriteTo(TConnection& connection) {
  const size_t before = connection.Sent;
  if (!connection.SendSome()) {
    Close(connection.Fd.Get());
    return;
  }
  if (connection.Sent != before) connection.LastActivity = TClock::now();
  if (!connection.AllSent()) return;
  if (connection.Refusing) {
    BeginDrain(connection);
  } else {
    AfterAnswer(connection);
  }
}

void TConnectionLoop::Refuse(TConnection& connection, int status, std::string reason) {
  refused_(connection.Peer, connection.Method, status, reason);
  connection.In.clear();
  Recount(connection);
  connection.Out = RefusalAnswer(status, reason);
  connection.Sent = 0;
  connection.Refusing = true;
  connection.State = TConnection::TState::kWriting;
  connection.LastActivity = TClock::now();
  if (!connection.SendSome()) {
    Close(connection.Fd.Get());
  } else if (connection.AllSent()) {
    BeginDrain(connection);
  } else {
    Watch(connection, EPOLLOUT);
  }
}

void TConnectionLoop::BeginDrain(TConnection& connection) {
  shutdown(connection.Fd.Get(), SHUT_WR);
  connection.State = TConnection::TState::kDraining;
  connection.LastActivity = TClock::now();
  Watch(connection, EPOLLIN);
}

void TConnectionLoop::Sweep(TClock::time_point now) {
  using TState = TConnection::TState;
  std::vector<int> idle;
  std::vector<std::pair<TConnection*, std::string>> late;
  std::vector<TConnection*> stalled;
  for (const auto& [fd, connection] : connections_) {
    const auto quiet = now - connection->LastActivity;
    switch (connection->State) {
      case TState::kReading:
        if (!connection->InRequest) {
          if (quiet > limits_.IdleTimeout) idle.push_back(fd);
        } else if (quiet > limits_.ReadTimeout) {
          late.emplace_back(connection.get(),
                            "no byte of the request for " + DurationText(limits_.ReadTimeout));
        } else if (now - connection->RequestStart > limits_.RequestTimeout) {
          late.emplace_back(connection.get(),
                            "request not whole within " + DurationText(limits_.RequestTimeout));
        }
        break;
      case TState::kWriting:
        if (quiet > limits_.WriteTimeout) stalled.push_back(connection.get());
        break;
      case TState::kDraining:
        if (quiet > kDrainTime) idle.push_back(fd);
        break;
      case TState::kBusy:
        break;
    }
  }
  for (const int fd : idle) Close(fd);
  for (auto& [connection, reason] : late) Refuse(*connection, 408, std::move(reason));
  for (TConnection* connection : stalled) {
    refused_(connection->Peer, connection->Method, 0,
             "answer not taken by the client for " + DurationText(limits_.WriteTimeout));
    Close(connection->Fd.Get());
  }
}

void TConnectionLoop::Watch(TConnection& connection, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = connection.Fd.Get();
  epoll_ctl(epoll_.Get(), connection.Watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.Fd.Get(),
            &event);
  connection.Watched = true;
}

void TConnectionLoop::Unwatch(TConnection& connection) {
  if (!connection.Watched) return;
  epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, connection.Fd.Get(), nullptr);
  connection.Watched = false;
}

void TConnectionLoop::Close(int fd) {
  const auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Unwatch(*it->second);
  buffered_ -= it->second->Counted;
  connections_.erase(it);
}

void TConnectionLoop::Recount(TConnection& connection) {
  buffered_ -= connection.Counted;
  connection.Counted = connection.In.size() + connection.Request.size();
  buffered_ += connection.Counted;
}

void TConnectionLoop::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_.Get(), &one, sizeof one);
}

}  // namespace xel2::appserver
