// The transports the session can create from the client INI settings.
#pragma once

#include "session/server_connection.h"
#include "util/ini_file.h"

namespace xel2 {

// The HTTP transport of AIniFile's section HTTP, or of the client parameter list when it is
// null. AIniFile is only read here.
INServerConnectionPtr CreateHttpConnection(const TMemIniFile* AIniFile);

// The CORBA transport of AIniFile's section CORBA, or of the client parameter list when it is
// null, over the process-wide COM class table. Raises the INI error of TCorbaIntf when no
// location is configured. AIniFile is only read here.
INServerConnectionPtr CreateCorbaConnection(const TMemIniFile* AIniFile);

}  // namespace xel2
