/*
 * Answers the process id from getpid, which cannot fail.
 */
#include "platform/current_process.h"

#include <unistd.h>

namespace xel2::platform {

pid_t CurrentProcessId() noexcept {
  return getpid();
}

}  // namespace xel2::platform
