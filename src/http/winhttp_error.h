// The errors of the one-exchange back end: a transport failure reported by libcurl becomes the
// platform's COM error with the result code WinHTTP gives for the same failure, so callers
// recognise failures by the codes they know from that library.
#pragma once

#include <exception>
#include <string>

#include "com/com_error.h"
#include "com/com_types.h"

namespace xel2 {

// WinHTTP's result codes for the failures this back end meets (HRESULT_FROM_WIN32 of its
// 12000-range error numbers).
inline constexpr com::HRESULT kWinHttpCannotConnect = static_cast<com::HRESULT>(0x80072EFD);
inline constexpr com::HRESULT kWinHttpTimeout = static_cast<com::HRESULT>(0x80072EE2);
inline constexpr com::HRESULT kWinHttpInternalError = static_cast<com::HRESULT>(0x80072EE4);
inline constexpr com::HRESULT kWinHttpInvalidUrl = static_cast<com::HRESULT>(0x80072EE5);
inline constexpr com::HRESULT kWinHttpUnrecognizedScheme = static_cast<com::HRESULT>(0x80072EE6);
inline constexpr com::HRESULT kWinHttpNameNotResolved = static_cast<com::HRESULT>(0x80072EE7);
inline constexpr com::HRESULT kWinHttpConnectionAborted = static_cast<com::HRESULT>(0x80072EFE);
inline constexpr com::HRESULT kWinHttpConnectionReset = static_cast<com::HRESULT>(0x80072EFF);
inline constexpr com::HRESULT kWinHttpClientCertNeeded = static_cast<com::HRESULT>(0x80072F0C);
inline constexpr com::HRESULT kWinHttpInvalidServerResponse = static_cast<com::HRESULT>(0x80072F78);
inline constexpr com::HRESULT kWinHttpSecureChannelError = static_cast<com::HRESULT>(0x80072F7D);
inline constexpr com::HRESULT kWinHttpSecureFailure = static_cast<com::HRESULT>(0x80072F8F);

// The result code for libcurl's CURLcode curlCode; osErrno is the errno libcurl saw on the
// socket (0 when none) and tells a reset from an aborted connection. Every code not named in
// the table gives kWinHttpInternalError; running out of memory gives E_OUTOFMEMORY.
com::HRESULT WinHttpResultCode(int curlCode, int osErrno);

// The error of a failed exchange as sending and waiting raise it: message, a carriage return,
// "Error code: " and the code as a signed decimal number. message never holds a password.
com::EOleSysError ExchangeError(const std::string& message, com::HRESULT code);

// Whether E is the error for a connection that cannot be made and AErrCode is the category of
// a lost connection (901). A reset, an aborted connection, a time-out or a name that cannot be
// resolved do not count.
bool IsWinHttpConnectionError(const std::exception& E, int AErrCode);

}  // namespace xel2
