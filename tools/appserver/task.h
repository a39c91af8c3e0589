// A task as the server receives it: one XML element whose tag names the provider
// (SESSIONPROVIDER, CLIENTUPDATE, TASK for a batch) and whose attribute action names the
// operation, plus the envelope the client's job layer adds (TRUST_CODE, zip_result, timeout,
// ignore_exception children).
#pragma once

#include <string>
#include <string_view>

#include "util/xml.h"

namespace xel2::appserver {

struct TTask {
  XmlNode Root;            // the task element; its document lives as long as the handle
  std::string Tag;         // the element's name as sent
  std::string Action;      // "" when the attribute is missing
  bool ZipResult = false;  // zip_result is "1": the client accepts a packed answer
};

// Parses a task text. Throws EServerError(kErrBadTask) for a text that is not well-formed XML
// or holds no element; the alternative message carries the parser's reason, never the text.
TTask ParseTask(std::string_view text);

// The integrity code of a task element: MD5 of the UTF-8 bytes of the tag followed by the
// values of action, ID, VERSION, DOCUMENT_ID, DOCUMENTCLASS_ID and ref_name (a missing one
// adds nothing), as 32 lower-case hexadecimal digits.
std::string TrustCode(const XmlNode& task);

// Throws EServerError(kErrTrustCode) unless the task's TRUST_CODE equals TrustCode(task),
// hexadecimal digits compared ignoring case. A missing TRUST_CODE is refused as well: every
// client run sets it.
void CheckTrustCode(const XmlNode& task);

// Whether the task carries an ignore_exception child whose id is the decimal code.
bool IgnoresError(const XmlNode& task, int code);

// A value fit for one line of the request log: control characters become '?', and a text
// longer than 64 bytes is cut (at a character boundary) and ends with "...".
std::string LogSafe(std::string_view text);

}  // namespace xel2::appserver
