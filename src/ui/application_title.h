// The application's title: the caption of the standard message boxes and of the system's own
// dialogs. Set by the start-up routine; GUI thread only.
#pragma once

#include <string>

namespace xel2 {

void SetApplicationTitle(std::string title);
// Empty until the start-up routine sets it.
const std::string& ApplicationTitle();

}  // namespace xel2
