// The update settings the application server publishes (the answer to CLIENTUPDATE
// "get_resource_description") and how they reach the updater's parameters.
#pragma once

#include "settings/updater_params.h"
#include "util/xml.h"

namespace xel2 {

// Applies the answer's root element to params, item by item in this order, each only when
// present and not empty:
//   client_resource_description  ResData, with "&#13;" dropped and "&#10;" made CR LF
//   client_update_type_default   ServerUpdateKind (a decimal integer, else EConvertError), and
//                                the taken-from-server mark
//   client_share_folder          Path
//   client_pathes_list           ExPathes
//   update_server_ini            ConnectionIni
//   client_updater_params        a child whose text is an XML document; the text of that
//                                document's child "ini", when not empty, becomes ConnectionIni
//                                (it wins over update_server_ini)
// A failure (a number, the inner document) throws with the items before it applied. Setters
// that persist write to the registry at once and throw what it throws.
void ApplyServerUpdateSettings(const XmlNode& answer, TUpdaterParams& params);

}  // namespace xel2
