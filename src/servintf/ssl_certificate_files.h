// Where a user's TLS files for the CORBA connection live: the folder corba-ssl/ of the Brelvo
// configuration (${XDG_CONFIG_HOME:-~/.config}/Brelvo/corba-ssl/), holding <user>.crt and
// <user>.key (client.crt and client.key for every user without files of their own) and the
// authorities ca.crt. The key's password comes from XEL2_CORBA_KEY_PASSWORD.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xel2::servintf {

inline constexpr char kCorbaKeyPasswordVariable[] = "XEL2_CORBA_KEY_PASSWORD";

struct TUserSslFiles {
  std::string CertificateFile;
  std::string KeyFile;
  std::string CAFile;

  friend bool operator==(const TUserSslFiles&, const TUserSslFiles&) = default;
};

// Whether a user name may name files: not empty, no "/" or "\", not "." or ".." and no "..".
bool IsPlainUserName(std::string_view userName);

// The authorities' file in folder (with its trailing "/").
std::string CAFileIn(const std::string& folder);

// The files of userName in folder (with its trailing "/"): the user's own certificate and key
// where fileExists finds them, else the shared client ones; ca.crt always. A user name that
// is not plain gives empty certificate and key names.
TUserSslFiles UserSslFiles(const std::string& folder, std::string_view userName,
                           const std::function<bool(const std::string&)>& fileExists);

// The folder of the real configuration, with its trailing "/"; empty when the user has no
// configuration folder.
std::string UserSslFolder();

// The key password from the environment; empty when unset.
std::string KeyPasswordFromEnvironment();

}  // namespace xel2::servintf
