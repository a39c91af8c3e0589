#include "http/winhttp_cert_store.h"

#include "com/com_error.h"
#include "http/winhttp_error.h"
#include "platform/paths.h"

namespace xel2 {

namespace {

constexpr char kStoreFolder[] = "Brelvo/certificates/";

std::string_view LastPart(std::string_view location) {
  const size_t separator = location.find_last_of("\\/");
  return separator == std::string_view::npos ? location : location.substr(separator + 1);
}

}  // namespace

std::string ClientCertificateFile(std::string_view location) {
  if (location.empty()) return {};
  if (location.front() == '/') return std::string(location);
  const std::string_view name = LastPart(location);
  if (name.empty() || name == "." || name == "..") {
    throw com::EOleSysError(
        kWinHttpTextPrefix + ("the client certificate location \"" + std::string(location) +
                              "\" names no certificate"),
        kWinHttpClientCertNeeded);
  }
  return platform::UserConfigDir() + kStoreFolder + std::string(name);
}

}  // namespace xel2
