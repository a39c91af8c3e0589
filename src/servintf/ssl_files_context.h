// The TLS context of omniORB's SSL transport, made from four separate files: the authorities
// that the peer's certificate must chain to, this end's certificate, its private key and the
// key's password. omniORB's own context reads certificate and key from one file; both the
// client library and the reference server keep them apart.
#pragma once

#include <string>

namespace xel2::servintf {

struct TSslFiles {
  std::string CAFile;           // PEM; the peer must present a certificate signed by one of these
  std::string CertificateFile;  // PEM; may hold the chain after the certificate
  std::string KeyFile;          // PEM
  std::string KeyPassword;      // empty: the key is not encrypted. Never logged.
};

// Installs the context as omniORB's SSL context singleton; must run before CORBA::ORB_init,
// once per ORB. omniORB then owns the context. Peers are verified (a peer without a certificate
// of the authorities is refused); host names are not compared.
void InstallSslContext(const TSslFiles& files);

}  // namespace xel2::servintf
