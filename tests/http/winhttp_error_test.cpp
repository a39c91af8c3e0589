#include "http/winhttp_error.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "http/http_intf.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

TEST(WinHttpError, CurlFailuresGiveTheCodesOfWinHttp) {
  struct Case {
    int curlCode;
    int osErrno;
    com::HRESULT expected;
  } const cases[] = {
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, static_cast<com::HRESULT>(0x80072EFD)},
      {CURLE_COULDNT_CONNECT, 0, static_cast<com::HRESULT>(0x80072EFD)},
      {CURLE_OPERATION_TIMEDOUT, ETIMEDOUT, static_cast<com::HRESULT>(0x80072EE2)},
      {CURLE_COULDNT_RESOLVE_HOST, 0, static_cast<com::HRESULT>(0x80072EE7)},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, static_cast<com::HRESULT>(0x80072EE7)},
      {CURLE_RECV_ERROR, ECONNRESET, static_cast<com::HRESULT>(0x80072EFF)},
      {CURLE_SEND_ERROR, ECONNRESET, static_cast<com::HRESULT>(0x80072EFF)},
      {CURLE_RECV_ERROR, ECONNABORTED, static_cast<com::HRESULT>(0x80072EFE)},
      {CURLE_SEND_ERROR, EPIPE, static_cast<com::HRESULT>(0x80072EFE)},
      {CURLE_GOT_NOTHING, 0, static_cast<com::HRESULT>(0x80072EFE)},
      {CURLE_URL_MALFORMAT, 0, static_cast<com::HRESULT>(0x80072EE5)},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, static_cast<com::HRESULT>(0x80072EE6)},
      {CURLE_WEIRD_SERVER_REPLY, 0, static_cast<com::HRESULT>(0x80072F78)},
      {CURLE_PEER_FAILED_VERIFICATION, 0, static_cast<com::HRESULT>(0x80072F8F)},
      {CURLE_SSL_CACERT_BADFILE, 0, static_cast<com::HRESULT>(0x80072F8F)},
      {CURLE_SSL_CONNECT_ERROR, 0, static_cast<com::HRESULT>(0x80072F7D)},
      {CURLE_SSL_CERTPROBLEM, 0, static_cast<com::HRESULT>(0x80072F0C)},
      {CURLE_OUT_OF_MEMORY, 0, static_cast<com::HRESULT>(0x8007000E)},
      // The errno counts only for send and receive: a reset seen elsewhere is no reset.
      {CURLE_COULDNT_CONNECT, ECONNRESET, static_cast<com::HRESULT>(0x80072EFD)},
      {CURLE_FILESIZE_EXCEEDED, 0, static_cast<com::HRESULT>(0x80072EE4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "curl " << c.curlCode << " errno " << c.osErrno);
    EXPECT_EQ(WinHttpResultCode(c.curlCode, c.osErrno), c.expected);
  }
}

TEST(WinHttpError, ExchangeErrorsEndInTheSignedDecimalCode) {
  const com::EOleSysError error = ExchangeError("cannot connect", kWinHttpCannotConnect);
  EXPECT_EQ(error.Message(), "cannot connect\rError code: -2147012867");
  EXPECT_EQ(error.ErrorCode(), kWinHttpCannotConnect);
}

TEST(WinHttpError, OnlyACannotConnectOfCategory901IsAConnectionError) {
  struct Case {
    com::HRESULT code;
    int category;
    bool expected;
  } const cases[] = {
      {kWinHttpCannotConnect, kConnectionErrorCategory, true},
      {kWinHttpCannotConnect, 900, false},
      {kWinHttpConnectionReset, kConnectionErrorCategory, false},
      {kWinHttpConnectionAborted, kConnectionErrorCategory, false},
      {kWinHttpTimeout, kConnectionErrorCategory, false},
      {kWinHttpNameNotResolved, kConnectionErrorCategory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " category " << c.category);
    EXPECT_EQ(IsWinHttpConnectionError(ExchangeError("x", c.code), c.category), c.expected);
    EXPECT_EQ(IsWinHttpConnectionError(com::EOleSysError("x", c.code), c.category), c.expected);
  }
  EXPECT_FALSE(IsWinHttpConnectionError(Exception("-2147012867"), kConnectionErrorCategory));
  EXPECT_FALSE(IsWinHttpConnectionError(std::runtime_error("x"), kConnectionErrorCategory));
}

}  // namespace
}  // namespace xel2
