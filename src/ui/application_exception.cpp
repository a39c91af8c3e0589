/*
 * Routes uncaught exceptions to a replaceable report kept in a mutex-guarded static. Report copies
 * the handler under the lock and calls the copy after releasing it. If no handler is set, or the
 * handler throws, the report falls back to standard error.
 */
#include "ui/application_exception.h"

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "util/exceptions.h"

namespace xel2 {

namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

ApplicationExceptionHandler& Handler() {
  static ApplicationExceptionHandler handler;
  return handler;
}

void WriteToStandardError(const std::exception& e) noexcept {
  try {
    std::cerr << ExceptionClassName(e) << ": " << ExceptionMessage(e) << std::endl;
  } catch (...) {
    // Standard error is the last resort; there is nowhere left to report to.
  }
}

void Report(const std::exception& e) noexcept {
  ApplicationExceptionHandler handler;
  try {
    {
      std::lock_guard<std::mutex> guard(HandlerLock());
      // The handler is called on this copy outside the lock, so a handler that installs another
      // does not deadlock.
      handler = Handler();
    }
    if (handler) {
      handler(e);
      return;
    }
  } catch (...) {
  }
  WriteToStandardError(e);
}

}  // namespace

ApplicationExceptionHandler SetApplicationExceptionHandler(ApplicationExceptionHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  // Answers the previous handler.
  return std::exchange(Handler(), std::move(handler));
}

void HandleApplicationException(std::exception_ptr error) noexcept {
  if (!error) return;
  try {
    // The exception is rethrown so it can be classified; EAbort is swallowed without a report.
    std::rethrow_exception(error);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    Report(e);
  } catch (...) {
    Report(std::runtime_error("unknown exception"));
  }
}

}  // namespace xel2
