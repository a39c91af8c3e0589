// The end of the user's session, as Linux tells it: SIGTERM or SIGHUP. The handlers only write
// the signal number to a pipe, so the program notices it on its own thread (a poll loop or
// Qt's socket notifier on Fd()) and ends in order there.
#pragma once

namespace xel2::platform {

// Installs the SIGTERM and SIGHUP handlers for its lifetime and puts the previous ones back
// when destroyed. One object at a time per process: a second one throws std::logic_error.
// Pending and Consume may be called from any one thread.
class SessionEndSignals {
 public:
  // Throws std::system_error when the pipe or a handler cannot be set up.
  SessionEndSignals();
  ~SessionEndSignals();
  SessionEndSignals(const SessionEndSignals&) = delete;
  SessionEndSignals& operator=(const SessionEndSignals&) = delete;

  // Readable (poll POLLIN) while a signal is pending. Owned by the object.
  int Fd() const { return read_fd_; }
  // Whether a signal arrived that was not consumed yet; never blocks.
  bool Pending() const;
  // Drains the pipe; answers the last signal number that arrived, 0 when none did.
  int Consume();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace xel2::platform
