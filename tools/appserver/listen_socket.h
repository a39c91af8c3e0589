// The sockets the server's faces listen on. Each is bound with SO_REUSEADDR, so a server
// started again after a crash takes the same port at once, while the connections the old
// process left behind still linger (TIME_WAIT, FIN_WAIT2).
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace xel2::appserver {

// A TCP socket (SOCK_STREAM | typeFlags, close-on-exec) bound with SO_REUSEADDR to the first
// address of host:port that takes it; port 0 binds any free port. It is not listening yet.
// Throws std::runtime_error when no address takes it.
platform::UniqueFd BindReusable(const std::string& host, int port, int typeFlags = 0);

// The port fd is bound to; throws std::runtime_error when it cannot be read.
int BoundPort(int fd);

}  // namespace xel2::appserver
