// Whether descriptors can be read without waiting: the question an event loop without a
// toolkit asks on each turn about the descriptors it watches.
#pragma once

#include <span>
#include <vector>

namespace xel2::platform {

// For each of fds, in order: true when a read would answer at once (data waits, the peer hung
// up, or the descriptor is in error). Never waits. A descriptor that is not open answers false,
// so a stale one is never reported ready over and over. Throws std::system_error when the
// question itself fails.
std::vector<bool> ReadableNow(std::span<const int> fds);

}  // namespace xel2::platform
