#include "platform/activation_socket.h"

#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/fnv_hash.h"
#include "platform/unique_fd.h"

namespace xel2::platform {
namespace {

// The address without its leading NUL must fit sun_path after that NUL.
constexpr size_t kMaxAddress = sizeof(sockaddr_un::sun_path) - 1;

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

SocketAddress AbstractAddress(std::string_view name) {
  const std::string text = ActivationAddress(name);
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  memcpy(result.address.sun_path + 1, text.data(), text.size());
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
  return result;
}

std::system_error SocketError(int error, std::string_view operation, std::string_view name) {
  return std::system_error(
      error, std::generic_category(),
      std::string(operation) + " activation socket \"" + std::string(name) + "\"");
}

UniqueFd NewDatagramSocket(int extra_flags, std::string_view name) {
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | extra_flags, 0));
  if (fd.Get() < 0) throw SocketError(errno, "create", name);
  return fd;
}

// The sender's user id from the credentials the kernel attached, -1 when none came.
int64_t SenderUid(msghdr& message) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
        header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred credentials;
      memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      return credentials.uid;
    }
  }
  return -1;
}

}  // namespace

std::string ActivationAddress(std::string_view name) {
  const std::string prefix = "xel2/" + std::to_string(getuid()) + "/";
  if (prefix.size() + name.size() <= kMaxAddress) return prefix + std::string(name);
  char hash[17];
  snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
  return prefix + "#" + hash;
}

std::unique_ptr<ActivationListener> ActivationListener::Listen(std::string_view name) {
  UniqueFd fd = NewDatagramSocket(SOCK_NONBLOCK, name);
  const int on = 1;
  if (setsockopt(fd.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) < 0) {
    throw SocketError(errno, "set credentials on", name);
  }
  const SocketAddress address = AbstractAddress(name);
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) < 0) {
    if (errno == EADDRINUSE) return nullptr;
    throw SocketError(errno, "bind", name);
  }
  return std::unique_ptr<ActivationListener>(new ActivationListener(fd.Release()));
}

ActivationListener::~ActivationListener() {
  close(fd_);
}

std::optional<std::string> ActivationListener::Receive() {
  for (;;) {
    // Learn the size first, so a datagram of any length arrives whole.
    const ssize_t size = recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      throw std::system_error(errno, std::generic_category(), "receive activation datagram");
    }
    std::string payload(static_cast<size_t>(size), '\0');
    iovec data{payload.data(), payload.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(fd_, &message, MSG_DONTWAIT);
    if (received < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      throw std::system_error(errno, std::generic_category(), "receive activation datagram");
    }
    if (SenderUid(message) != static_cast<int64_t>(getuid())) continue;
    payload.resize(static_cast<size_t>(received));
    return payload;
  }
}

bool SendActivation(std::string_view name, std::string_view payload) {
  const UniqueFd fd = NewDatagramSocket(0, name);
  const SocketAddress address = AbstractAddress(name);
  const ssize_t sent = sendto(fd.Get(), payload.data(), payload.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address.address), address.length);
  if (sent >= 0) return true;
  const int error = errno;
  if (error == ECONNREFUSED || error == ENOENT || error == EAGAIN || error == EWOULDBLOCK) {
    return false;
  }
  throw SocketError(error, "send to", name);
}

}  // namespace xel2::platform
