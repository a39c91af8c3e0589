// Reading a successful server answer: the warnings and hints the server attached to it are
// taken out, de-duplicated, and shown once the whole answer has been read. GUI thread.
#pragma once

#include <string>
#include <vector>

#include "util/xml.h"

namespace xel2 {

// The entries as one text: several as "1. a\r\n2. b\r\n", one as "a\r\n", none as "".
std::string JoinResultMessages(const std::vector<std::string>& AEntries);

// AText parsed into ADocument (a document node) without its WARNINGS and HINTS elements
// (looked for in the root element, or for a "TASK" answer in the root's first child element,
// and in their following siblings). The warnings are shown as a warning, then the hints as an
// information, each with an OK button. An empty AText gives an empty document and shows
// nothing. Text without a document element throws Exception "Error loading XML" (with the
// parser's reason after ":\r\n" when it gives one).
void LoadTaskResult(const std::string& AText, XmlNode& ADocument);

// LoadTaskResult, then the document's XML text.
std::string TaskResultText(const std::string& AText);

}  // namespace xel2
