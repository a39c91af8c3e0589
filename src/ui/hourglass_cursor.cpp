#include "ui/hourglass_cursor.h"

namespace xel2 {

namespace {

// Guards alive on the GUI thread.
int& Depth() {
  static int depth = 0;
  return depth;
}

}  // namespace

HourglassCursor::HourglassCursor() : ui_(Ui()) {
  if (Depth()++ == 0) ui_->SetBusyCursor(true);
}

HourglassCursor::~HourglassCursor() {
  if (--Depth() == 0) ui_->SetBusyCursor(false);
}

}  // namespace xel2
