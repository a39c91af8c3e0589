// The status window of a server job that runs on: caption line, current step, a determinate
// or running bar, and the buttons "Скрыть" and "Отмена" as the options ask.
#pragma once

#include <memory>

#include "ui/status_view.h"

namespace xel2 {

// GUI thread. A new window, hidden until shown; it closes when the last reference goes.
std::shared_ptr<IStatusView> CreateStatusWindow(const StatusViewOptions& options);

}  // namespace xel2
