/*
 * Opens TCP sockets for the server's listeners. BindReusable tries each address that getaddrinfo
 * resolves for host and port and returns the first socket that both accepts SO_REUSEADDR and
 * binds. BoundPort then reads back the actual port, which is how a request for port 0 learns which
 * free port it was given.
 */
#include "appserver/listen_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

namespace xel2::appserver {

platform::UniqueFd BindReusable(const std::string& host, int port, int typeFlags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_PASSIVE yields wildcard addresses when no host is given. AI_NUMERICSERV is safe to use
  // because the service is always the decimal form of port.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
    // Addresses are tried in the order getaddrinfo lists them. A failure at socket, setsockopt or
    // bind moves on to the next address.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      platform::UniqueFd fd(
          socket(a->ai_family, a->ai_socktype | typeFlags | SOCK_CLOEXEC, a->ai_protocol));
      if (!fd.Valid()) continue;
      const int on = 1;
      if (setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
          bind(fd.Get(), a->ai_addr, a->ai_addrlen) == 0) {
        // The list is freed on the success path and after the loop alike, so it is released
        // whichever way the loop ends.
        freeaddrinfo(found);
        return fd;
      }
    }
    freeaddrinfo(found);
  }
  throw std::runtime_error("cannot bind to " + host + ":" + service);
}

int BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    // ntohs turns the port from network byte order into a host int. For example, bytes 0x1F 0x90
    // give 8080. Families other than IPv4 and IPv6 end in the throw below.
    if (address.ss_family == AF_INET) {
      return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
      return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
  }
  throw std::runtime_error("cannot read the port bound");
}

}  // namespace xel2::appserver
