/*
 * Works out where a user's TLS files sit inside a configuration folder and reads the key password
 * from the environment. Callers take the folder from UserSslFolder first, then pass it to
 * UserSslFiles or CAFileIn.
 */
#include "servintf/ssl_certificate_files.h"

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

namespace xel2::servintf {

namespace {

// With folder "/c/ssl/", user "ann" and ".crt", this gives "/c/ssl/ann.crt" when fileExists finds
// that file, else "/c/ssl/client.crt". Certificate and key are chosen independently, so a user may
// get their own key with the shared certificate.
std::string OwnOrShared(const std::string& folder, std::string_view userName,
                        std::string_view extension,
                        const std::function<bool(const std::string&)>& fileExists) {
  const std::string own = folder + std::string(userName) + std::string(extension);
  return fileExists(own) ? own : folder + "client" + std::string(extension);
}

}  // namespace

bool IsPlainUserName(std::string_view userName) {
  return !userName.empty() && userName.find_first_of("/\\") == std::string_view::npos &&
         userName.find("..") == std::string_view::npos && userName != ".";
}

std::string CAFileIn(const std::string& folder) {
  return folder + "ca.crt";
}

TUserSslFiles UserSslFiles(const std::string& folder, std::string_view userName,
                           const std::function<bool(const std::string&)>& fileExists) {
  TUserSslFiles files;
  files.CAFile = CAFileIn(folder);
  // A name such as "../x" or "a/b" stops here, before any path is built from it or probed, so only
  // CAFile is set.
  if (!IsPlainUserName(userName)) return files;
  files.CertificateFile = OwnOrShared(folder, userName, ".crt", fileExists);
  files.KeyFile = OwnOrShared(folder, userName, ".key", fileExists);
  return files;
}

std::string UserSslFolder() {
  try {
    return platform::UserConfigDir() + "Brelvo/corba-ssl/";
  } catch (const std::system_error&) {
    return {};
  }
}

std::string KeyPasswordFromEnvironment() {
  const char* value = std::getenv(kCorbaKeyPasswordVariable);
  return value ? value : "";
}

}  // namespace xel2::servintf
