// Texts of this system break lines the Windows way, in any spelling; every user interface shows
// them with one rule, so a console line and a window line break at the same places.
#pragma once

#include <string>
#include <string_view>

namespace xel2 {

// Windows line breaks of any spelling ("\r\n", "\n\r", a lone "\r") become "\n".
std::string NormalizeLineBreaks(std::string_view text);

}  // namespace xel2
