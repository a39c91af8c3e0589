// A child process that takes a named mutex and holds it until killed, so a test sees the
// mutex held by another process as the client or a second updater would hold it.
#pragma once

#include <sys/types.h>

#include <string>

namespace xel2::testing {

class HoldingChild {
 public:
  // Forks; returns once the child reported whether it owns the mutex.
  explicit HoldingChild(const std::string& name);
  ~HoldingChild() { Kill(); }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  // Whether the child took the mutex.
  bool Owned() const { return owned_; }
  // Ends the child (and with it its hold); a second call does nothing.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool owned_ = false;
};

}  // namespace xel2::testing
