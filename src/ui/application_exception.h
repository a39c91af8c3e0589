// What happens to an exception that nobody up the stack can catch: one escaping a queued
// main-thread call or an event handler of a window. The program reports it the way it
// reports any unexpected error; the silent abort is dropped without a word.
#pragma once

#include <exception>
#include <functional>

namespace xel2 {

using ApplicationExceptionHandler = std::function<void(const std::exception&)>;

// Installs the report (empty restores the built-in one, which writes the exception's class
// name and message to standard error) and answers the one installed before. Set by the
// start-up routine; any thread may report.
ApplicationExceptionHandler SetApplicationExceptionHandler(ApplicationExceptionHandler handler);

// Reports Error: nothing for EAbort, else the installed report. An exception that is not a
// std::exception is reported as "unknown exception". Never throws: a report that throws falls
// back to the built-in one.
void HandleApplicationException(std::exception_ptr error) noexcept;

}  // namespace xel2
