// The busy (hourglass) cursor for the length of a scope, restored on every exit. Guards nest:
// the cursor turns normal again only when the outermost guard ends.
#pragma once

#include <memory>

#include "ui/ui.h"

namespace xel2 {

// GUI thread only. Uses the implementation installed when the guard is made, to the end.
class HourglassCursor {
 public:
  HourglassCursor();
  ~HourglassCursor();
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;

 private:
  std::shared_ptr<IUi> ui_;
};

}  // namespace xel2
