/*
 * Defines the constructors and class names of the exception types, and two helpers that turn any
 * std::exception into a user-facing text and a class name by testing the most specific of our
 * types first.
 */
#include "util/exceptions.h"

#include <system_error>

namespace xel2 {

Exception::Exception(std::string message) : message_(std::move(message)) {}
const char* Exception::ClassName() const noexcept {
  return "Exception";
}

EAbort::EAbort() : Exception("Operation aborted") {}
EAbort::EAbort(std::string message) : Exception(std::move(message)) {}
EAbort EAbort::After(std::string reason) {
  EAbort abort;
  abort.reason_ = std::move(reason);
  return abort;
}
const char* EAbort::ClassName() const noexcept {
  return "EAbort";
}

void Abort() {
  throw EAbort();
}

EConvertError::EConvertError(std::string message) : Exception(std::move(message)) {}
const char* EConvertError::ClassName() const noexcept {
  return "EConvertError";
}

EOSError::EOSError(std::string message, int errorCode)
    : Exception(std::move(message)), errorCode_(errorCode) {}
const char* EOSError::ClassName() const noexcept {
  return "EOSError";
}

std::string ExceptionMessage(const std::exception& e) {
  // ENError derives from Exception, so it must be tested first; otherwise the whole Message(), for
  // a server error the full answer, would be shown instead of Msg().
  if (const auto* error = dynamic_cast<const ENError*>(&e)) return error->Msg();
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  return e.what();
}

std::string ExceptionClassName(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->ClassName();
  if (dynamic_cast<const std::system_error*>(&e) != nullptr) return "EOSError";
  return "Exception";
}

}  // namespace xel2
