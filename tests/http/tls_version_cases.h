// The TLS versions of the servers both back ends are tried against: TLS 1.2 is the least a
// server must speak, and the newest version both sides know is used.
#pragma once

#include <openssl/ssl.h>

namespace xel2::testing {

struct TlsVersionCase {
  const char* name;
  int minVersion;  // of the server
  int maxVersion;
  bool clientCert;     // the server demands one, and the client has it
  const char* spoken;  // the version of the connection; null: the client refuses the server
};

inline constexpr TlsVersionCase kTlsVersionCases[] = {
    {"TLS 1.3 only", TLS1_3_VERSION, TLS1_3_VERSION, false, "TLSv1.3"},
    {"TLS 1.3 only, client certificate", TLS1_3_VERSION, TLS1_3_VERSION, true, "TLSv1.3"},
    {"TLS 1.2 only", TLS1_2_VERSION, TLS1_2_VERSION, false, "TLSv1.2"},
    {"TLS 1.2 only, client certificate", TLS1_2_VERSION, TLS1_2_VERSION, true, "TLSv1.2"},
    {"TLS 1.2 and 1.3", TLS1_2_VERSION, TLS1_3_VERSION, true, "TLSv1.3"},
    {"TLS 1.1 only", TLS1_1_VERSION, TLS1_1_VERSION, false, nullptr},
};

}  // namespace xel2::testing
