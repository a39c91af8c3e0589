// Where the one-exchange back end finds a client certificate named by a certificate store
// location. The store is a folder of the user's configuration; a location such as
// "CURRENT_USER\MY\Brelvo client" names the PEM file (certificate followed by its key) called by
// the location's last part in that folder.
#pragma once

#include <string>
#include <string_view>

namespace xel2 {

// The PEM file for location: empty for an empty location; an absolute path ("/...") as it is;
// else UserConfigDir() + "Brelvo/certificates/" + the text after the last '\' or '/'. Throws
// com::EOleSysError when that last part is empty, "." or "..", which name no file of the
// store, and std::system_error when the user has no configuration folder.
std::string ClientCertificateFile(std::string_view location);

}  // namespace xel2
