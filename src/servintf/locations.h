// Location texts of the server objects: one corbaloc location or several separated by ";".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xel2::servintf {

// The locations in order, blanks around each trimmed; empty ones are dropped.
std::vector<std::string> SplitLocations(std::string_view text);

// The location as reached over TLS: in a corbaloc location, every IIOP address ("iiop:" or
// the empty protocol, as in "corbaloc::host:port/Key") becomes omniORB's "ssliop:" address;
// ssliop addresses stay. Any other text is given back unchanged, and the ORB will refuse it.
std::string SslLocation(std::string_view location);

}  // namespace xel2::servintf
