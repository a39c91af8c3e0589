/*
 * Helpers of TServiceLink: which CORBA failures count as a lost connection, the TLS form of a
 * location, and the failure raised when no location answers.
 */
#include "servintf/service_link.h"

namespace xel2::servintf {

// Invoke rethrows any other system exception without reconnecting.
bool IsLostConnection(const CORBA::SystemException& e) noexcept {
  return CORBA::TRANSIENT::_downcast(&e) || CORBA::COMM_FAILURE::_downcast(&e) ||
         CORBA::TIMEOUT::_downcast(&e) || CORBA::OBJECT_NOT_EXIST::_downcast(&e);
}

std::string ReachableLocation(const std::string& location) {
  // UseSSL is read again at each connect.
  return TOrbRuntime::Instance().UseSSL() ? SslLocation(location) : location;
}

void RaiseNoLocationAnswered(const std::string& locations, const std::string& lastFailure) {
  throw ECallFailure(com::E_ABORT, "Нет связи с сервером приложений: ни один адрес из \"" +
                                       locations + "\" не отвечает (" + lastFailure + ")");
}

}  // namespace xel2::servintf
