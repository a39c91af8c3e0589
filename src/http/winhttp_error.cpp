#include "http/winhttp_error.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include "http/http_intf.h"

namespace xel2 {

namespace {

com::HRESULT RefusedCertificateCode(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kWinHttpSecureCertDateInvalid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return kWinHttpSecureInvalidCa;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kWinHttpSecureCertCnInvalid;
    default:
      return kWinHttpSecureFailure;
  }
}

}  // namespace

com::HRESULT WinHttpResultCode(int curlCode, long verifyResult) {
  switch (curlCode) {
    case CURLE_COULDNT_CONNECT:
      return kWinHttpCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kWinHttpTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kWinHttpNameNotResolved;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return kWinHttpConnectionError;
    case CURLE_URL_MALFORMAT:
      return kWinHttpInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kWinHttpUnrecognizedScheme;
    case CURLE_WEIRD_SERVER_REPLY:
      return kWinHttpInvalidServerResponse;
    case CURLE_PEER_FAILED_VERIFICATION:
      return RefusedCertificateCode(verifyResult);
    case CURLE_SSL_CACERT_BADFILE:
      return kWinHttpSecureFailure;
    case CURLE_SSL_CONNECT_ERROR:
      return kWinHttpSecureChannelError;
    case CURLE_SSL_CERTPROBLEM:
      return kWinHttpClientCertNeeded;
    case CURLE_OUT_OF_MEMORY:
      return com::E_OUTOFMEMORY;
    default:
      return kWinHttpInternalError;
  }
}

com::EOleSysError ExchangeError(const std::string& message, com::HRESULT code) {
  return com::EOleSysError(message + "\rError code: " + std::to_string(code), code);
}

bool IsWinHttpConnectionError(const std::exception& E, int AErrCode) {
  const auto* error = dynamic_cast<const com::EOleSysError*>(&E);
  return AErrCode == kConnectionErrorCategory && error != nullptr &&
         error->ErrorCode() == kWinHttpCannotConnect;
}

}  // namespace xel2
