// ENError and its ignore parameters (declared in util/exceptions.h beside the other exception
// types, which do not need the XML layer).
#include <algorithm>

#include "platform/unicode.h"
#include "util/convert.h"
#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {
namespace {

constexpr std::string_view kAlterMsgMarker = "<ALTERMSG>";
constexpr std::string_view kExInfoMarker = "<EXINFO>";

struct MessageParts {
  std::string user;
  std::string alternative;
  std::string params;
};

// "<EXINFO>" counts only behind "<ALTERMSG>" when both are present: an earlier one stays in
// the user part.
MessageParts SplitMarkers(std::string_view text) {
  MessageParts parts;
  std::string_view rest = text;
  const size_t alter = text.find(kAlterMsgMarker);
  if (alter != std::string_view::npos) {
    parts.user = text.substr(0, alter);
    rest = text.substr(alter + kAlterMsgMarker.size());
  }
  // Without <ALTERMSG>, everything goes to the user part, and <EXINFO> then splits the params off
  // it. "a<ALTERMSG>b<EXINFO>c" gives user a, alternative b and params c; "a<EXINFO>c" gives user
  // a and params c.
  std::string& restTarget = alter != std::string_view::npos ? parts.alternative : parts.user;
  const size_t exInfo = rest.find(kExInfoMarker);
  if (exInfo != std::string_view::npos) {
    restTarget = rest.substr(0, exInfo);
    parts.params = rest.substr(exInfo + kExInfoMarker.size());
  } else {
    restTarget = rest;
  }
  return parts;
}

// A missing, unreadable or zero code means "no code".
int RootCode(const XmlNode& root) {
  int code = 0;
  const std::optional<std::string> text = root.Attribute("code");
  if (!text || !TryStrToInt(*text, code) || code == 0) return -1;
  return code;
}

// Characters 5 to 8 of a plain error text carry its code ("XEL-0042 ...").
int PlainTextCode(std::string_view answer) {
  // Decoding the first 32 bytes makes the offsets count characters, not bytes. "XEL-0042 ..."
  // leaves "0042", read as 42, and four characters that TryStrToInt refuses give -1.
  const std::u32string head = Utf8ToUtf32(answer.substr(0, 32));
  const std::u32string_view digits =
      std::u32string_view(head).substr(std::min<size_t>(4, head.size()), 4);
  int code = 0;
  return TryStrToInt(Utf32ToUtf8(digits), code) ? code : -1;
}

}  // namespace

// ---- TIgnoreParams

bool TIgnoreParams::Load(const XmlNode& data) {
  const XmlNode outer = FindChildElement(data, "IGNORE_PARAMS");
  if (!outer) return false;
  // Walks the IGNORE_PARAMS elements inside the outer IGNORE_PARAMS one after another; a missing
  // CODE or PARAM becomes empty text. Answers true whenever the outer element exists, also when it
  // holds no entries.
  for (XmlNode entry = FindChildElement(outer, "IGNORE_PARAMS"); entry;
       entry = NextSameNameElement(entry)) {
    Add(entry.Attribute("CODE").value_or(""), entry.Attribute("PARAM").value_or(""));
  }
  return true;
}

XmlNode TIgnoreParams::AssignParam(const XmlNode& taskData, std::string_view code) {
  const XmlNode element = taskData.AppendElement("ignore_exception");
  element.SetAttribute("id", code);
  return element;
}

XmlNode TIgnoreParams::AssignParam(const XmlNode& taskData, std::string_view code,
                                   std::string_view param) {
  const XmlNode element = AssignParam(taskData, code);
  element.SetAttribute("param", param);
  return element;
}

void TIgnoreParams::Add(std::string code, std::string param) {
  items_.push_back({std::move(code), std::move(param)});
}

// ---- ENError

ENError::ENError(std::string source, std::string msg, std::string info, int code)
    : Exception(std::move(source)), FCode(code), FMsg(std::move(msg)), FInfo(std::move(info)) {}

// The whole text stays the exception's message, while its marker parts fill FMsg, FInfo and
// FParams.
ENError::ENError(const std::string& text, int code) : Exception(text), FCode(code) {
  MessageParts parts = SplitMarkers(text);
  FMsg = std::move(parts.user);
  FInfo = std::move(parts.alternative);
  FParams = std::move(parts.params);
}

ENError ENError::WithInfo(std::string msg, std::string info) {
  std::string source = msg;
  return ENError(std::move(source), std::move(msg), std::move(info), -1);
}

ENError ENError::Formatted(std::string text) {
  return ENError(std::move(text), "", "", 0);
}

ENError ENError::CreateFromServerResult(const std::string& answer) {
  const XmlNode root = LoadDOMElement(answer, false);
  // An XML answer gives message, alternative and code from its elements. Any other answer becomes
  // plain text behind a fixed prefix, split by the markers, with its code taken from characters 5
  // to 8.
  ENError error = root ? ENError(answer, GetElementCData(root, "MESSAGE"),
                                 GetElementCData(root, "ALTERMSG"), RootCode(root))
                       : ENError("Произошла серверная ошибка \r" + answer, PlainTextCode(answer));
  // The list is created even when the answer names nothing to ignore, so AssignIgnoreParams writes
  // at least the error's own code for every server error.
  error.FIgnoreParams.emplace();
  if (root) {
    // The error is ignorable only when the answer holds an IGNORE_PARAMS element.
    error.FIgnorable = error.FIgnoreParams->Load(root);
    error.FParams = GetElementCData(root, "PARAMS");
  }
  error.FResponseData = answer;
  return error;
}

const char* ENError::ClassName() const noexcept {
  return "ENError";
}

const std::string& ENError::Msg() const noexcept {
  // An error built without a user part, as Formatted builds them, shows its whole message instead.
  return FMsg.empty() ? Message() : FMsg;
}

void ENError::AddIgnoreParam(std::string code, std::string param) {
  if (!FIgnoreParams) FIgnoreParams.emplace();
  FIgnoreParams->Add(std::move(code), std::move(param));
}

void ENError::AssignIgnoreParams(const XmlNode& taskData, bool codeOnly) const {
  if (!FIgnoreParams) return;
  bool anyCode = false;
  for (const TIgnoreParam& entry : *FIgnoreParams) {
    // Entries without a code write nothing; codeOnly leaves out the param attribute.
    if (entry.Code.empty()) continue;
    anyCode = true;
    if (codeOnly) {
      TIgnoreParams::AssignParam(taskData, entry.Code);
    } else {
      TIgnoreParams::AssignParam(taskData, entry.Code, entry.Param);
    }
  }
  // When no entry has a code, one element carries the error's own code instead, so code 42 gives
  // id "42" and no code gives "-1".
  if (!anyCode) TIgnoreParams::AssignParam(taskData, IntToStr(FCode));
}

}  // namespace xel2
