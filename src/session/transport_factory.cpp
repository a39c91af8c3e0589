/*
 * Creates the session's HTTP or CORBA transport from INI settings, each as a new shared connection
 * object.
 */
#include "session/transport_factory.h"

#include <memory>

#include "session/corba_intf.h"
#include "session/http_connection.h"

namespace xel2 {

INServerConnectionPtr CreateHttpConnection(const TMemIniFile* AIniFile) {
  return std::make_shared<TfxHTTPConnection>(AIniFile);
}

INServerConnectionPtr CreateCorbaConnection(const TMemIniFile* AIniFile) {
  return std::make_shared<TCorbaIntf>(AIniFile);
}

}  // namespace xel2
