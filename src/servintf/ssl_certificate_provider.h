// The library's SSL certificate provider (the class named "ServIntf.SSLCertificateProvider"):
// ISSLCertificateProvider over the files of ssl_certificate_files.h. New object with one
// reference, as IUnknown; null only when memory runs out.
#pragma once

#include "com/unknown.h"

namespace xel2::servintf {

com::IUnknown* NewSslCertificateProvider() noexcept;

}  // namespace xel2::servintf
