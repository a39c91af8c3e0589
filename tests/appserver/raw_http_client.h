// A client that speaks HTTP/1.1 byte by byte over loopback, for tests that must send what a
// library client never would: half a request line, a trickle, a head too long, a socket that
// never reads. Every read waits at most a bounded time, so a server fault fails the test
// instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

namespace xel2::appserver::testing {

class TRawHttpClient {
 public:
  // The longest wait for one read; far beyond what a loaded machine needs.
  static constexpr std::chrono::seconds kReadLimit{30};

  explicit TRawHttpClient(int port, int receiveBuffer = 0) {
    fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receiveBuffer > 0) {
      setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  bool Connected() const { return connected_; }

  // Sends all of bytes; false when the connection is gone.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // True when a read would answer now (bytes, or the end of the connection).
  bool Readable(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    return !pending_.empty() || SocketReadable(wait);
  }

  // One answer: its head and as many body bytes as its Content-Length says. What arrived
  // when the connection ended or the read limit passed first.
  std::string ReadAnswer() {
    size_t headEnd = std::string::npos;
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore()) return std::exchange(pending_, {});
    }
    const size_t total = headEnd + 4 + ContentLength(pending_.substr(0, headEnd));
    while (pending_.size() < total) {
      if (!ReadMore()) return std::exchange(pending_, {});
    }
    std::string answer = pending_.substr(0, total);
    pending_.erase(0, total);
    return answer;
  }

  // True when the server ends the connection (after whatever it still sends).
  bool ClosedByServer() {
    while (ReadMore()) {
    }
    return ended_;
  }

  // The status of an answer's status line; 0 when there is none.
  static int Status(std::string_view answer) {
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12) return 0;
    return std::atoi(std::string(answer.substr(9, 3)).c_str());
  }

  static std::string Body(std::string_view answer) {
    const size_t headEnd = answer.find("\r\n\r\n");
    return headEnd == std::string_view::npos ? std::string()
                                             : std::string(answer.substr(headEnd + 4));
  }

 private:
  static size_t ContentLength(std::string_view head) {
    const size_t at = head.find("Content-Length: ");
    if (at == std::string_view::npos) return 0;
    return static_cast<size_t>(std::atoll(std::string(head.substr(at + 16, 20)).c_str()));
  }

  bool SocketReadable(std::chrono::milliseconds wait) {
    pollfd entry{fd_.Get(), POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(wait.count())) > 0;
  }

  bool ReadMore() {
    if (ended_ || !SocketReadable(kReadLimit)) return false;
    char block[65536];
    const ssize_t n = recv(fd_.Get(), block, sizeof block, 0);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    pending_.append(block, static_cast<size_t>(n));
    return true;
  }

  platform::UniqueFd fd_;
  bool connected_ = false;
  bool ended_ = false;
  std::string pending_;
};

}  // namespace xel2::appserver::testing
