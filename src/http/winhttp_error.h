// The errors of the one-exchange back end: a transport failure reported by libcurl becomes the
// platform's COM error with the result code WinHTTP gives for the same failure, so callers
// recognise failures by the codes they know from that library.
#pragma once

#include <exception>
#include <string>

#include "com/com_error.h"
#include "com/com_types.h"

namespace xel2 {

// What the texts of this back end's own begin with, so a user reading one knows which back end
// the client ran on; the texts of libcurl and OpenSSL that follow them are left as they are.
inline constexpr char kWinHttpTextPrefix[] = "HTTP (WINHTTP): ";

// WinHTTP's result codes for the failures this back end meets (HRESULT_FROM_WIN32 of its
// 12000-range error numbers).
inline constexpr com::HRESULT kWinHttpTimeout = static_cast<com::HRESULT>(0x80072EE2);
inline constexpr com::HRESULT kWinHttpInternalError = static_cast<com::HRESULT>(0x80072EE4);
inline constexpr com::HRESULT kWinHttpInvalidUrl = static_cast<com::HRESULT>(0x80072EE5);
inline constexpr com::HRESULT kWinHttpUnrecognizedScheme = static_cast<com::HRESULT>(0x80072EE6);
inline constexpr com::HRESULT kWinHttpNameNotResolved = static_cast<com::HRESULT>(0x80072EE7);
inline constexpr com::HRESULT kWinHttpCannotConnect = static_cast<com::HRESULT>(0x80072EFD);
// 12030: the connection was reset or ended; WinHTTP has no code of its own for a reset.
inline constexpr com::HRESULT kWinHttpConnectionError = static_cast<com::HRESULT>(0x80072EFE);
// 12037, 12038, 12045: the server's certificate has expired or is not valid yet, names
// another host, or has no root the system trusts.
inline constexpr com::HRESULT kWinHttpSecureCertDateInvalid = static_cast<com::HRESULT>(0x80072F05);
inline constexpr com::HRESULT kWinHttpSecureCertCnInvalid = static_cast<com::HRESULT>(0x80072F06);
inline constexpr com::HRESULT kWinHttpSecureInvalidCa = static_cast<com::HRESULT>(0x80072F0D);
inline constexpr com::HRESULT kWinHttpClientCertNeeded = static_cast<com::HRESULT>(0x80072F0C);
inline constexpr com::HRESULT kWinHttpInvalidServerResponse = static_cast<com::HRESULT>(0x80072F78);
inline constexpr com::HRESULT kWinHttpSecureChannelError = static_cast<com::HRESULT>(0x80072F7D);
// 12175: any other failure of the secure channel's checks.
inline constexpr com::HRESULT kWinHttpSecureFailure = static_cast<com::HRESULT>(0x80072F8F);

// The result code for libcurl's CURLcode curlCode. verifyResult is the X.509 verification's
// result for the server's certificate (CURLINFO_SSL_VERIFYRESULT; 0, X509_V_OK, when there is
// none) and tells a refused certificate's reason; it counts only for
// CURLE_PEER_FAILED_VERIFICATION. Every code not named in the table gives
// kWinHttpInternalError; running out of memory gives E_OUTOFMEMORY.
com::HRESULT WinHttpResultCode(int curlCode, long verifyResult = 0);

// The error of a failed exchange as sending and waiting raise it: message, a carriage return,
// "Error code: " and the code as a signed decimal number. message never holds a password.
com::EOleSysError ExchangeError(const std::string& message, com::HRESULT code);

// Whether E is the error for a connection that cannot be made and AErrCode is the category of
// a lost connection (901). A reset or ended connection, a time-out or a name that cannot be
// resolved do not count.
bool IsWinHttpConnectionError(const std::exception& E, int AErrCode);

}  // namespace xel2
