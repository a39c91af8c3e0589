// Arbitrary server text through every reader of raw or parsed answers: none may crash, hang or
// leak; the exceptions they are documented to throw are fine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/exceptions.h"
#include "util/xml.h"
#include "util/xml_text.h"

namespace {

// Calls each raw-text reader on the whole input, sharing one scratch value. Only ReadXMLText and
// TryExtractCDataValue have their Exception caught; an exception from the later calls is not
// caught and ends the run.
void ReadRawText(std::string_view text) {
  size_t pos = 0;
  std::string value;
  try {
    xel2::ReadXMLText(text, pos, value);
  } catch (const xel2::Exception&) {
  }
  try {
    xel2::TryExtractCDataValue(text, "RESULT", value);
  } catch (const xel2::Exception&) {
  }
  xel2::TryExtractVal(text, "job_id=\"", "\"", value);
  // Called with both flag values so that neither setting goes unexercised.
  xel2::DecodeLineBreakRefs(text, true);
  xel2::DecodeLineBreakRefs(text, false);
}

void ReadParsedText(std::string_view text) {
  try {
    const xel2::XmlNode root = xel2::LoadXMLRoot(text);
    root.Xml();
    root.Text();
    xel2::Variant value;
    for (const xel2::XmlNode& child : xel2::ChildElements(root)) {
      // A throw for one child is caught here, so the remaining children are still read.
      try {
        xel2::TryGetChildValue(root, child.Name(), value);
      } catch (const xel2::Exception&) {
      }
      xel2::GetChildCData(root, child.Name());
    }
  } catch (const xel2::Exception&) {
  }
  // Runs outside the parse's try, so the error reader also sees text that failed to parse.
  const xel2::ENError error = xel2::ENError::CreateFromServerResult(std::string(text));
  error.Msg();
  const xel2::XmlNode task = xel2::NewXMLRoot("TASK");
  error.AssignIgnoreParams(task, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadRawText(text);
  ReadParsedText(text);
  return 0;
}
