// The password digest the application-server login sends instead of the password.
#pragma once

#include <string>
#include <string_view>

namespace xel2 {

// "ver3:" + the MD5 of Text's bytes in the ANSI code page, as 32 upper-case hexadecimal
// digits. Characters the code page cannot hold count as '?'. Throws std::system_error when the
// configured code page is unknown and std::runtime_error when the digest cannot be computed.
std::string PasswordHash(std::string_view text);

}  // namespace xel2
