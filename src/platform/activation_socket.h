// The activation message between instances of one program: a datagram on an abstract Unix
// socket named after the instance mutex. The running instance listens; a second instance sends
// and ends. The socket name carries the user id, and datagrams of other users are dropped, so
// one user's processes can neither raise nor swallow another user's windows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xel2::platform {

// The abstract socket address (without the leading NUL) for a name: "xel2/<uid>/" + name, or,
// when that would not fit the address, "xel2/<uid>/#" + a 64-bit hash of the name in hex.
std::string ActivationAddress(std::string_view name);

// The bound, non-blocking socket of the listening instance; closed with the object. Used by
// one thread.
class ActivationListener {
 public:
  // nullptr when another process already listens on that name. Throws std::system_error for
  // other failures.
  static std::unique_ptr<ActivationListener> Listen(std::string_view name);

  ~ActivationListener();
  ActivationListener(const ActivationListener&) = delete;
  ActivationListener& operator=(const ActivationListener&) = delete;

  // Readable (poll POLLIN) while a datagram waits. Owned by the object.
  int Fd() const { return fd_; }
  // The next waiting datagram of this user, nullopt when none waits; never blocks. Datagrams
  // of other users are discarded on the way.
  std::optional<std::string> Receive();

 private:
  explicit ActivationListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Sends one datagram to the listener of name without blocking. False when nobody listens or
// the listener's queue is full; throws std::system_error for other failures.
bool SendActivation(std::string_view name, std::string_view payload = {});

}  // namespace xel2::platform
