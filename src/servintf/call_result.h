// How the library's operations answer: every interface call runs its body through GuardedCall,
// which turns whatever the body raises into a result code and a description the caller can
// ask for with IErrorInfoSource, so no C++ exception ever leaves an interface call.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "com/com_types.h"
#include "util/exceptions.h"

namespace xel2::servintf {

// A failure with a result code of its own (a bad argument, a lost connection).
class ECallFailure : public Exception {
 public:
  ECallFailure(com::HRESULT code, std::string description);
  com::HRESULT Code() const noexcept { return code_; }
  const char* ClassName() const noexcept override;  // "ECallFailure"

 private:
  com::HRESULT code_;
};

// The server or its location is gone: E_ABORT, the code the session treats as a lost
// connection. The text names the location and the CORBA exception.
ECallFailure LostConnection(const std::string& location, const std::string& exceptionName);

// E_INVALIDARG / E_POINTER failures of the arguments.
[[noreturn]] void RaiseInvalidArgument(const std::string& description);
// Raises E_POINTER when pointer is null.
void RequirePointer(const void* pointer, const char* name);

// An out argument: raises E_POINTER for a null one, else clears it (so that a failing call
// leaves it null or zero) and gives it back.
template <typename P>
P* Out(P* pointer) {
  RequirePointer(pointer, "out");
  *pointer = P{};
  return pointer;
}

// The description of the last failing call of each thread on one object. Thread-safe.
class TErrorDescriptions {
 public:
  void Set(std::string description);
  void Clear();
  // S_OK and a copy of this thread's text, or S_FALSE and null; E_POINTER for a null out.
  com::HRESULT Get(com::BSTR* description) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::string> texts_;
};

struct TCallOutcome {
  com::HRESULT Code;
  std::string Description;
};

// The code and text of the exception being handled; call only inside a catch block.
TCallOutcome DescribeCurrentException() noexcept;

// Runs body: S_OK when it returns, else the failure's code with its description kept in
// errors for this thread.
template <typename F>
com::HRESULT GuardedCall(TErrorDescriptions& errors, F&& body) noexcept {
  try {
    body();
    errors.Clear();
    return com::S_OK;
  } catch (...) {
    TCallOutcome outcome = DescribeCurrentException();
    try {
      errors.Set(std::move(outcome.Description));
    } catch (...) {
      // Out of memory: the code still tells what failed.
    }
    return outcome.Code;
  }
}

}  // namespace xel2::servintf
