#include "session/transport_factory.h"

#include <memory>

#include "session/http_connection.h"

namespace xel2 {

INServerConnectionPtr CreateHttpConnection(const TMemIniFile* AIniFile) {
  return std::make_shared<TfxHTTPConnection>(AIniFile);
}

}  // namespace xel2
