// The platform's COM errors: a failing result code raised as an exception, with the failing
// object's own description when it gives one, and the error of an interface an object does not
// support.
#pragma once

#include <string>

#include "com/com_types.h"
#include "com/unknown.h"
#include "util/exceptions.h"

namespace xel2::com {

// A failing result code. Message(): the code's system text (SysErrorMessage), or the text it
// was raised with. ErrorCode() is the code as a signed 32-bit number.
class EOleSysError : public Exception {
 public:
  EOleSysError(std::string message, HRESULT errorCode);
  HRESULT ErrorCode() const noexcept { return errorCode_; }
  const char* ClassName() const noexcept override;  // "EOleSysError"

 private:
  HRESULT errorCode_;
};

// The COM automation error: a failing call whose object described the failure. Message() is the
// object's description.
class EOleException : public EOleSysError {
 public:
  EOleException(std::string description, HRESULT errorCode, std::string source = {});
  const std::string& Source() const noexcept { return source_; }
  const char* ClassName() const noexcept override;  // "EOleException"

 private:
  std::string source_;
};

// A cast to an interface that the object does not give: "Interface not supported".
class EIntfCastError : public Exception {
 public:
  EIntfCastError();
  const char* ClassName() const noexcept override;  // "EIntfCastError"
};

// The system text of a result code, as SysErrorMessage gives it for the codes this system
// meets ("Операция прервана" for E_ABORT, ...); for any other code the text names it in
// hexadecimal.
std::string ComErrorText(HRESULT code);

// Nothing for a success. For a failure: when object (may be null) gives IErrorInfoSource and a
// description, raises EOleException(description, hr); else EOleSysError(ComErrorText(hr), hr).
void OleCheck(HRESULT hr, IUnknown* object = nullptr);

// The interface U of p's object; raises EIntfCastError when p is null or does not give it.
template <typename U, typename T>
ComPtr<U> Supports(const ComPtr<T>& p) {
  ComPtr<U> other = p.template As<U>();
  if (!other) throw EIntfCastError();
  return other;
}

}  // namespace xel2::com
