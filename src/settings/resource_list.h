// The resource list: the named groups of client files that an update covers, which of them are
// required, and the file masks of each. It is XML of this shape (names upper case as written;
// whitespace between elements does not matter):
//
//   <RESOURCELIST CAPTION="...">
//     <RESOURCE>                                      the container: the root's first RESOURCE
//       <RESOURCE NAME="..." CAPTION="..." REQUIRED="1">     one entry; REQUIRED "1" only
//         <ITEM>                                      marks it required, anything else or
//           <ITEM PATH="*.INI"/>                      nothing makes it optional
//         </ITEM>
//       </RESOURCE>
//     </RESOURCE>
//   </RESOURCELIST>
//
// Masks are relative to the client program folder and keep "\" as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/xml.h"

namespace xel2 {

// The list the updater works with until the server sends its own, as one line of XML: INI
// (optional) "*.INI"; UPDATER (required) "UPDATER.EXE"; CLIENT (required) the upper-cased
// mainExeName, "*.OCX", "KILLCACHE.BAT", "*.BPL". mainExeName is escaped, so any name gives
// well-formed XML.
std::string BuiltInResourceList(std::string_view mainExeName);

// The NAME of each entry of the list whose root element is resourceList, in document order.
// The container is found ignoring the case of A to Z; its element children count as entries
// whatever their names. With requiredOnly only entries whose REQUIRED is exactly "1" count;
// without it every entry does. An entry that counts and has no NAME throws the missing-attribute
// Exception of GetAttr ("XMLPr: XML node ... has no attribute \"NAME\""), since a group that
// cannot be named cannot be updated or listed. Empty when there is no container.
std::vector<std::string> ResourceNames(const XmlNode& resourceList, bool requiredOnly);

}  // namespace xel2
