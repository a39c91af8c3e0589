/*
 * Builds and reads the server's error answers. ErrorAnswer picks one of two forms: an "error:"
 * prefix before the document from ErrorDocument, or a one-line "XEL-" text. IsErrorAnswer and
 * ErrorAnswerCode work the other way. They recognise the three prefixes and get the code back,
 * either by loading the document or by reading the four characters after the dash.
 */
#include "appserver/error_answer.h"

#include <cstdio>
#include <utility>

#include "util/convert.h"
#include "util/xml.h"

namespace xel2::appserver {

namespace {

constexpr std::string_view kErrorPrefix = "error:";
constexpr std::string_view kExceptionPrefix = "exception:";
constexpr std::string_view kXelPrefix = "XEL-";

// Pads to four digits, so 8 becomes "0008", while 12345 stays "12345". A negative code such as -3
// is not padded and comes out as "-3".
std::string XelCode(int code) {
  if (code < 0) return IntToStr(code);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", code);
  return digits;
}

// Never answers nullopt: a document that fails to load, or one without a code attribute, gives -1.
std::optional<int> DocumentCode(std::string_view document) {
  try {
    const XmlNode root = LoadXMLRoot(document);
    int code = -1;
    if (const auto text = root.Attribute("code")) TryStrToInt(*text, code);
    return code;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

EServerError::EServerError(int code, std::string message, std::string alterMsg)
    : Exception(std::move(message)), code_(code), alterMsg_(std::move(alterMsg)) {}

const char* EServerError::ClassName() const noexcept {
  return "EServerError";
}

std::string ErrorDocument(const EServerError& error) {
  const XmlNode root = NewXMLRoot("ERROR");
  root.SetAttribute("code", IntToStr(error.Code()));
  root.AppendElement("MESSAGE").AppendCData(error.Message());
  if (!error.AlterMsg().empty()) root.AppendElement("ALTERMSG").AppendCData(error.AlterMsg());
  if (error.Ignorable()) {
    const XmlNode entry = root.AppendElement("IGNORE_PARAMS").AppendElement("IGNORE_PARAMS");
    entry.SetAttribute("CODE", IntToStr(error.Code()));
    entry.SetAttribute("PARAM", "");
  }
  return root.Xml();
}

std::string ErrorAnswer(const EServerError& error, TErrorFormat format) {
  if (format == TErrorFormat::kXelText) {
    return std::string(kXelPrefix) + XelCode(error.Code()) + " " + error.Message();
  }
  return std::string(kErrorPrefix) + ErrorDocument(error);
}

bool IsErrorAnswer(std::string_view answer) {
  return answer.starts_with(kErrorPrefix) || answer.starts_with(kExceptionPrefix) ||
         answer.starts_with(kXelPrefix);
}

std::optional<int> ErrorAnswerCode(std::string_view answer) {
  if (answer.starts_with(kErrorPrefix)) return DocumentCode(answer.substr(kErrorPrefix.size()));
  if (answer.starts_with(kExceptionPrefix)) {
    return DocumentCode(answer.substr(kExceptionPrefix.size()));
  }
  if (!answer.starts_with(kXelPrefix)) return std::nullopt;
  int code = -1;
  // substr stops at the end of the text, so "XEL-12" gives two characters and fails the size
  // check. "XEL-0008 ..." gives "0008" and so code 8, and "XEL-12345 ..." reads as 1234.
  const std::string_view digits = answer.substr(kXelPrefix.size(), 4);
  const bool allDigits =
      digits.size() == 4 && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (allDigits) TryStrToInt(digits, code);
  return code;
}

}  // namespace xel2::appserver
