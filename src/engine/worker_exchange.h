// A request of the update sent from a worker thread. The exchange itself runs on the worker
// (ExecTaskXMLOffMainThread: one request per answer, an error answer handled on the GUI
// thread); what an answer brings for the user besides an error, its warnings and hints, is
// shown on the GUI thread too, so the worker needs to know whether an answer may hold any.
#pragma once

#include <string>

namespace xel2 {

// Whether text holds the start of a WARNINGS or HINTS element in any letter case. Base64
// data never holds a "<", so a piece's data never matches by chance.
bool MayHoldMessagesForUser(const std::string& text);

}  // namespace xel2
