// The running process's own identity, as a program we start is told it (so that it can wait for
// us to end).
#pragma once

#include <sys/types.h>

namespace xel2::platform {

// The id of the calling process. Never fails.
pid_t CurrentProcessId() noexcept;

}  // namespace xel2::platform
