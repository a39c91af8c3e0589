/*
 * Keeps one atomic count of the library's live objects, raised by each TComObject constructor and
 * lowered by its destructor.
 */
#include "servintf/com_object.h"

namespace xel2::servintf {

namespace {
std::atomic<int> liveObjects{0};
}  // namespace

int LiveObjectCount() noexcept {
  return liveObjects.load();
}

void detail::AddLiveObject() noexcept {
  liveObjects.fetch_add(1);
}

void detail::RemoveLiveObject() noexcept {
  liveObjects.fetch_sub(1);
}

}  // namespace xel2::servintf
