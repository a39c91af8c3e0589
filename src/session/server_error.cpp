/*
 * Recognises server error answers by their prefix, builds TNServerErrorIntf objects from them, and
 * turns them back into exceptions or ignore elements for a resend. TryGetServerError picks the
 * form: "error:" and "exception:" texts go through CreateFromXML and LoadXML, while "XEL-" texts
 * get a fixed message and a code from XelCode. CheckJobResult tries that first on a job's answer,
 * then for "TASK" batches pairs subtasks with answer elements in CheckBatchResults. Handle runs
 * the registered handlers, which may ask for a redo, before RaiseOrAbort.
 */
#include "session/server_error.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/unicode.h"
#include "session/error_handlers.h"
#include "util/convert.h"
#include "util/text_utils.h"

namespace xel2 {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Decimal digits with an optional sign only: a code is never written in hexadecimal, so
// "$12" must not pass as one.
int DecimalOr(std::string_view text, int fallback) {
  // Any "$", "x" or "X" gives the fallback before conversion, so "0x1F" and "$12" both fail.
  if (text.find_first_of("$xX") != std::string_view::npos) return fallback;
  int value = fallback;
  return TryStrToInt(text, value) ? value : fallback;
}

int XelCode(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return -1;
  // Reads only the four characters after the first dash, e.g. "XEL-1234 text" gives 1234; a text
  // without a dash gives -1.
  return DecimalOr(text.substr(dash + 1, 4), -1);
}

// The child element of parent whose name equals name ignoring A to Z, or none.
XmlNode ChildNamed(const XmlNode& parent, std::string_view name) {
  XmlNode child;
  FindChildNode(parent, name, child);
  return child;
}

std::string ChildCData(const XmlNode& parent, std::string_view name) {
  const XmlNode child = ChildNamed(parent, name);
  return child ? GetCDataText(child) : std::string();
}

bool IsSkippedInPairing(const XmlNode& node) {
  return !node.IsElement() || node.Name() == "ignore_exception";
}

XmlNode SkipUnpaired(XmlNode node) {
  while (node && IsSkippedInPairing(node)) node = node.NextSibling();
  return node;
}

}  // namespace

TNServerErrorIntf::TNServerErrorIntf(std::string ASourceType, std::string ASourceData,
                                     std::string AMessage, int32_t ACode)
    : FSourceType(std::move(ASourceType)),
      FSourceData(std::move(ASourceData)),
      FMessage(std::move(AMessage)),
      FCode(ACode) {}

std::shared_ptr<TNServerErrorIntf> TNServerErrorIntf::CreateFromXML(const std::string& ASource) {
  const size_t colon = ASource.find(':');
  // Without a colon, substr takes the whole text, so the type is the trimmed text plus ":" and the
  // data stays empty.
  const std::string type =
      std::string(TrimBlanks(std::string_view(ASource).substr(0, colon))) + ":";
  const std::string data = colon == std::string::npos
                               ? std::string()
                               : std::string(TrimBlanks(ASource.substr(colon + 1)));
  auto error = std::make_shared<TNServerErrorIntf>(type, data, "", -1);
  // The empty message and -1 passed above are placeholders that LoadXML overwrites from the XML.
  error->LoadXML(LoadXMLRoot(data));
  return error;
}

void TNServerErrorIntf::LoadXML(const XmlNode& ARoot) {
  FMessage = ChildCData(ARoot, "MESSAGE");
  FExInfo = ChildCData(ARoot, "ALTERMSG");
  FParams = ChildCData(ARoot, "PARAMS");
  FCode = DecimalOr(ARoot.Attribute("code").value_or(""), -1);
  FIgnorable = false;
  const XmlNode ignore = ChildNamed(ARoot, "IGNORE_PARAMS");
  if (!ignore) return;
  // An IGNORE_PARAMS child alone makes the error ignorable, even with no nested items;
  // HasIgnoreParams then stays false.
  FIgnorable = true;
  for (const XmlNode& item : ChildElements(ignore)) {
    // Nested items must also be named IGNORE_PARAMS, compared ignoring ASCII case; any other child
    // is skipped.
    if (!SameTextAscii(item.Name(), "IGNORE_PARAMS")) continue;
    FIgnoreParams.push_back(
        {item.Attribute("CODE").value_or(""), item.Attribute("PARAM").value_or("")});
  }
}

std::string TNServerErrorIntf::GetIgnoreParamCode(int AIndex) const {
  return FIgnoreParams.at(AIndex).Code;
}

std::string TNServerErrorIntf::GetIgnoreParamValue(int AIndex) const {
  return FIgnoreParams.at(AIndex).Param;
}

std::string TNServerErrorIntf::GetResponseData() const {
  // Compared against the prefix including its colon, which CreateFromXML keeps in the type;
  // "exception:" and "XEL-" errors give empty.
  return FSourceType == kErrorPrefix ? FSourceData : std::string();
}

void TNServerErrorIntf::AssignIgnoreParams(const INServerJobPtr& AJob, bool ACodeOnly) const {
  const XmlNode task = AJob->GetTaskDoc();
  bool anyCode = false;
  for (const TIgnoreParam& item : FIgnoreParams) {
    if (item.Code.empty()) continue;
    anyCode = true;
    if (ACodeOnly) {
      TIgnoreParams::AssignParam(task, item.Code);
    } else {
      TIgnoreParams::AssignParam(task, item.Code, item.Param);
    }
  }
  // When no item had a code, one element carries the numeric code instead, e.g. "-1" for an error
  // XML without a code attribute.
  if (!anyCode) TIgnoreParams::AssignParam(task, IntToStr(FCode));
}

ENError TNServerErrorIntf::CreateException() const {
  ENError error(FSourceData, FMessage, FExInfo, FCode);
  error.SetParams(FParams);
  for (const TIgnoreParam& item : FIgnoreParams) error.AddIgnoreParam(item.Code, item.Param);
  return error;
}

void TNServerErrorIntf::RaiseException() const {
  throw CreateException();
}

void TNServerErrorIntf::RaiseOrAbort() const {
  if (FHandled) throw EAbort::After(FMessage);
  RaiseException();
}

void TNServerErrorIntf::RaiseOrAbortWith(std::exception_ptr AError) const {
  if (!AError) return;
  if (FHandled) throw EAbort::After(FMessage);
  std::rethrow_exception(AError);
}

void TNServerErrorIntf::Handle(const INServerJobPtr& AJob, bool& Redo, bool ARaise) {
  // Reset first so that, with no handlers registered, the caller never sees an earlier value.
  Redo = false;
  if (const TNServerErrorHandlers* handlers = NServerErrorHandlers()) {
    handlers->Handle(AJob, shared_from_this(), Redo);
  }
  if (ARaise && !Redo) RaiseOrAbort();
}

bool TryGetServerError(const std::string& AText, INServerErrorPtr& AError) {
  // Cleared first: a text matching none of the prefixes answers false with a null error.
  AError.reset();
  if (StartsWith(AText, kErrorPrefix) || StartsWith(AText, kExceptionPrefix)) {
    AError = TNServerErrorIntf::CreateFromXML(AText);
  } else if (StartsWith(AText, kXelPrefix)) {
    AError = std::make_shared<TNServerErrorIntf>(
        kXelPrefix, AText, "Произошла серверная ошибка\r" + AText, XelCode(AText));
  }
  return AError != nullptr;
}

bool CheckJobResult(const INServerJobPtr& AJob, INServerErrorPtr& AError) {
  const std::string answer = AJob->GetResultData();
  if (TryGetServerError(answer, AError)) {
    // A recognised error text is cleared from the job's result.
    AJob->SetResultData("");
    return true;
  }
  const XmlNode task = AJob->GetTaskDoc();
  if (!task || task.Name() != "TASK") return false;
  const XmlNode root = LoadXMLRoot(answer);
  // Completed subtasks are already removed from the task here, even when no subtask failed and
  // false is answered.
  if (!CheckBatchResults(task, root, AError)) return false;
  AJob->SetResultData(root.Xml());
  return true;
}

bool CheckBatchResults(const XmlNode& ATaskElement, const XmlNode& AAnswerRoot,
                       INServerErrorPtr& AError) {
  AError.reset();
  // Subtasks and answers are paired by position once skipped nodes are left out on both sides.
  XmlNode subtask = SkipUnpaired(ATaskElement.FirstChild());
  XmlNode answer = SkipUnpaired(AAnswerRoot.FirstChild());
  while (subtask && answer) {
    const std::string completed = answer.Attribute("completed").value_or("");
    if (completed == "false") {
      // Prefixing errStr with "error:" routes it through CreateFromXML, so this answers true
      // unless the XML throws.
      return TryGetServerError(kErrorPrefix + ChildCData(answer, "errStr"), AError);
    }
    if (completed == "true") {
      const XmlNode done = subtask;
      // The next subtask is found before done is removed, so the walk never relies on a removed
      // node's sibling.
      subtask = SkipUnpaired(subtask.NextSibling());
      ATaskElement.RemoveChild(done);
    } else {
      subtask = SkipUnpaired(subtask.NextSibling());
    }
    answer = SkipUnpaired(answer.NextSibling());
  }
  // Running out of either side without a failed answer ends here, including when the answers
  // outnumber the subtasks.
  return false;
}

}  // namespace xel2
