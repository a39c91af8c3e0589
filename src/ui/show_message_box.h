// The message box of the start-up and the update run, captioned with the application title.
#pragma once

#include <string>

#include "ui/message_box_flags.h"

namespace xel2 {

// Shows Text with Flags (MB_OK | MB_ICONERROR, ...) over the installed implementation and
// answers the button pressed (IDOK, IDYES, ...). GUI thread only.
int ShowMessageBox(const std::string& text, unsigned flags);

}  // namespace xel2
