/*
 * Turns failures into result codes and texts. ECallFailure carries its own code, and
 * DescribeCurrentException classifies whatever exception is being handled. TErrorDescriptions
 * keeps the last text for each calling thread, under a mutex, so the caller can fetch it after a
 * failing call.
 */
#include "servintf/call_result.h"

#include <omniORB4/CORBA.h>

#include <exception>
#include <new>

#include "servintf/xel2.hh"

namespace xel2::servintf {

ECallFailure::ECallFailure(com::HRESULT code, std::string description)
    : Exception(std::move(description)), code_(code) {}

const char* ECallFailure::ClassName() const noexcept {
  return "ECallFailure";
}

ECallFailure LostConnection(const std::string& location, const std::string& exceptionName) {
  return ECallFailure(com::E_ABORT, "Нет связи с сервером приложений по адресу \"" + location +
                                        "\" (CORBA::" + exceptionName + ")");
}

void RaiseInvalidArgument(const std::string& description) {
  throw ECallFailure(com::E_INVALIDARG, description);
}

void RequirePointer(const void* pointer, const char* name) {
  if (pointer == nullptr) {
    throw ECallFailure(com::E_POINTER, std::string("The argument ") + name + " is null");
  }
}

void TErrorDescriptions::Set(std::string description) {
  std::lock_guard lock(mutex_);
  texts_[std::this_thread::get_id()] = std::move(description);
}

// Erasing the thread's entry makes a later Get answer S_FALSE after a successful call.
void TErrorDescriptions::Clear() {
  std::lock_guard lock(mutex_);
  texts_.erase(std::this_thread::get_id());
}

com::HRESULT TErrorDescriptions::Get(com::BSTR* description) const {
  // The out value is cleared before the lookup, so it is null on S_FALSE. A failed string
  // allocation gives E_OUTOFMEMORY.
  if (description == nullptr) return com::E_POINTER;
  *description = nullptr;
  std::lock_guard lock(mutex_);
  const auto found = texts_.find(std::this_thread::get_id());
  if (found == texts_.end()) return com::S_FALSE;
  *description = com::SysAllocString(found->second);
  return *description ? com::S_OK : com::E_OUTOFMEMORY;
}

TCallOutcome DescribeCurrentException() noexcept {
  try {
    // Rethrowing the exception being handled lets the handlers below classify it. The more
    // specific types come first: CORBA::SystemException is a CORBA::Exception, and std::bad_alloc
    // is a std::exception.
    throw;
  } catch (const ECallFailure& e) {
    return {e.Code(), e.Message()};
  } catch (const Xel2::CallRefused& e) {
    // The server's own error answer; the client's error dialog reads it.
    return {com::E_FAIL, std::string(e.answer.in())};
  } catch (const CORBA::SystemException& e) {
    return {com::E_FAIL,
            std::string("CORBA::") + e._name() + " (minor " + std::to_string(e.minor()) + ")"};
  } catch (const CORBA::Exception& e) {
    return {com::E_FAIL, std::string("CORBA ") + e._name()};
  } catch (const std::bad_alloc&) {
    return {com::E_OUTOFMEMORY, "Out of memory"};
  } catch (const std::exception& e) {
    return {com::E_FAIL, e.what()};
  } catch (...) {
    return {com::E_FAIL, "Unknown failure"};
  }
}

}  // namespace xel2::servintf
