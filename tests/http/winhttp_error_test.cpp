/*
 * Tests that WinHttpResultCode turns libcurl codes into WinHTTP HRESULTs. For
 * CURLE_PEER_FAILED_VERIFICATION, it also uses the OpenSSL verification result. ExchangeError must
 * build an EOleSysError whose message ends in the signed decimal code. IsWinHttpConnectionError
 * must accept only kWinHttpCannotConnect with kConnectionErrorCategory, in either exception form.
 */
#include "http/winhttp_error.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <stdexcept>

#include "http/http_intf.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

// Several curl codes share one result, e.g. both resolve failures give the same code.
TEST(WinHttpError, CurlFailuresGiveTheCodesOfWinHttp) {
  struct Case {
    int curlCode;
    com::HRESULT expected;
  } const cases[] = {
      {CURLE_COULDNT_CONNECT, static_cast<com::HRESULT>(0x80072EFD)},
      {CURLE_OPERATION_TIMEDOUT, static_cast<com::HRESULT>(0x80072EE2)},
      {CURLE_COULDNT_RESOLVE_HOST, static_cast<com::HRESULT>(0x80072EE7)},
      {CURLE_COULDNT_RESOLVE_PROXY, static_cast<com::HRESULT>(0x80072EE7)},
      // A reset, an ended connection and no answer at all are one failure to WinHTTP (12030).
      {CURLE_RECV_ERROR, static_cast<com::HRESULT>(0x80072EFE)},
      {CURLE_SEND_ERROR, static_cast<com::HRESULT>(0x80072EFE)},
      {CURLE_GOT_NOTHING, static_cast<com::HRESULT>(0x80072EFE)},
      {CURLE_URL_MALFORMAT, static_cast<com::HRESULT>(0x80072EE5)},
      {CURLE_UNSUPPORTED_PROTOCOL, static_cast<com::HRESULT>(0x80072EE6)},
      {CURLE_WEIRD_SERVER_REPLY, static_cast<com::HRESULT>(0x80072F78)},
      {CURLE_SSL_CACERT_BADFILE, static_cast<com::HRESULT>(0x80072F8F)},
      {CURLE_SSL_CONNECT_ERROR, static_cast<com::HRESULT>(0x80072F7D)},
      {CURLE_SSL_CERTPROBLEM, static_cast<com::HRESULT>(0x80072F0C)},
      {CURLE_OUT_OF_MEMORY, static_cast<com::HRESULT>(0x8007000E)},
      {CURLE_FILESIZE_EXCEEDED, static_cast<com::HRESULT>(0x80072EE4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "curl " << c.curlCode);
    EXPECT_EQ(WinHttpResultCode(c.curlCode), c.expected);
  }
}

// The expected results fall into groups: both validity-period errors share one code, and every
// untrusted-chain error shares another. Name and IP mismatches share a third, and the remaining
// results fall to the code CURLE_SSL_CACERT_BADFILE gives.
TEST(WinHttpError, ARefusedCertificateGivesTheCodeOfItsReason) {
  struct Case {
    long verifyResult;
    com::HRESULT expected;
  } const cases[] = {
      {X509_V_ERR_CERT_HAS_EXPIRED, static_cast<com::HRESULT>(0x80072F05)},
      {X509_V_ERR_CERT_NOT_YET_VALID, static_cast<com::HRESULT>(0x80072F05)},
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, static_cast<com::HRESULT>(0x80072F0D)},
      {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, static_cast<com::HRESULT>(0x80072F0D)},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, static_cast<com::HRESULT>(0x80072F0D)},
      {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, static_cast<com::HRESULT>(0x80072F0D)},
      {X509_V_ERR_HOSTNAME_MISMATCH, static_cast<com::HRESULT>(0x80072F06)},
      {X509_V_ERR_IP_ADDRESS_MISMATCH, static_cast<com::HRESULT>(0x80072F06)},
      // What libcurl refuses on its own after the handshake leaves the result unset.
      {X509_V_ERR_UNSPECIFIED, static_cast<com::HRESULT>(0x80072F8F)},
      {X509_V_ERR_CERT_REVOKED, static_cast<com::HRESULT>(0x80072F8F)},
      {X509_V_ERR_CERT_SIGNATURE_FAILURE, static_cast<com::HRESULT>(0x80072F8F)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "verify result " << c.verifyResult);
    EXPECT_EQ(WinHttpResultCode(CURLE_PEER_FAILED_VERIFICATION, c.verifyResult), c.expected);
  }
  // The verification's result says nothing about other failures.
  EXPECT_EQ(WinHttpResultCode(CURLE_SSL_CONNECT_ERROR, X509_V_ERR_CERT_HAS_EXPIRED),
            kWinHttpSecureChannelError);
  // kWinHttpConnectionError is expected here, where the pairing is with CURLE_RECV_ERROR.
  EXPECT_EQ(WinHttpResultCode(CURLE_RECV_ERROR, X509_V_OK), kWinHttpConnectionError);
}

// The text and code are joined by "\r" and "Error code: ". The code is printed as a signed 32-bit
// value, so a code with its high bit set appears negative.
TEST(WinHttpError, ExchangeErrorsEndInTheSignedDecimalCode) {
  const com::EOleSysError error = ExchangeError("cannot connect", kWinHttpCannotConnect);
  EXPECT_EQ(error.Message(), "cannot connect\rError code: -2147012867");
  EXPECT_EQ(error.ErrorCode(), kWinHttpCannotConnect);
}

// Both the category and the code must match; kWinHttpCannotConnect with category 900 is rejected.
TEST(WinHttpError, OnlyACannotConnectOfCategory901IsAConnectionError) {
  struct Case {
    com::HRESULT code;
    int category;
    bool expected;
  } const cases[] = {
      {kWinHttpCannotConnect, kConnectionErrorCategory, true},
      {kWinHttpCannotConnect, 900, false},
      {kWinHttpConnectionError, kConnectionErrorCategory, false},
      {kWinHttpTimeout, kConnectionErrorCategory, false},
      {kWinHttpNameNotResolved, kConnectionErrorCategory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " category " << c.category);
    EXPECT_EQ(IsWinHttpConnectionError(ExchangeError("x", c.code), c.category), c.expected);
    // An EOleSysError built directly is judged the same as one from ExchangeError.
    EXPECT_EQ(IsWinHttpConnectionError(com::EOleSysError("x", c.code), c.category), c.expected);
  }
  // A plain Exception whose message is the code's decimal text is rejected, so recognition rests
  // on the exception's type and code, not its text.
  EXPECT_FALSE(IsWinHttpConnectionError(Exception("-2147012867"), kConnectionErrorCategory));
  EXPECT_FALSE(IsWinHttpConnectionError(std::runtime_error("x"), kConnectionErrorCategory));
}

}  // namespace
}  // namespace xel2
