#include "session/result_dialogs.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "ui/application_title.h"
#include "ui/standard_dialog.h"
#include "ui/ui.h"
#include "util/convert.h"
#include "util/text_utils.h"

namespace xel2 {

namespace {

// The Cyrillic "О" and the Latin "K" of the message dialog's own OK button.
constexpr const char* kOkCaption = "\xD0\x9EK";

std::string WithFinalStop(std::string text) {
  if (text.empty()) return text;
  const char last = text.back();
  if (last != '.' && last != '!' && last != '?') text += '.';
  return text;
}

int FlagsOf(const XmlNode& entry) {
  int flags = 0;
  TryStrToInt(entry.Attribute("flags").value_or(""), flags);
  return flags;
}

void AddErrorListEntries(const XmlNode& list, std::vector<ErrorDialogEntry>& entries) {
  for (const XmlNode& item : ChildElements(list)) {
    XmlNode message;
    FindChildNode(item, "MESSAGE", message);
    entries.push_back({message ? GetCDataText(message) : std::string(), (FlagsOf(item) & 1) != 0});
  }
}

std::string CopyTextOf(const ErrorDialogRequest& request) {
  std::string text = request.Caption + "\r\r";
  std::string messages;
  for (const ErrorDialogEntry& entry : request.Entries) {
    if (entry.Message.empty()) continue;
    if (!messages.empty()) messages += "\r\r";
    messages += entry.Message;
  }
  return text + messages + "\r\r" + request.Details;
}

void ApplyButtons(bool canIgnore, bool canIgnoreAll, ErrorDialogRequest& request) {
  if (!canIgnore) {
    request.Title = "Ошибки при выполнении операции.";
    request.Icon = DialogIcon::Error;
    request.Buttons = {{"OK", mrCancel}};
    request.DefaultResult = mrCancel;
    return;
  }
  request.Title = "Ошибки при выполнении операции. Игнорировать?";
  request.Icon = DialogIcon::Question;
  request.Buttons = {{"Да", mrYes}};
  if (canIgnoreAll) request.Buttons.push_back({"Да для всех", mrYesToAll});
  request.Buttons.push_back({"Нет", mrCancel});
  request.DefaultResult = mrYes;
}

}  // namespace

bool ConfirmYesNo(const std::string& AMsg) {
  StandardDialogRequest request;
  request.Type = TMsgDlgType::Confirmation;
  request.Caption = ApplicationTitle();
  request.Text = AMsg;
  request.Buttons = {TMsgDlgBtn::Yes, TMsgDlgBtn::No};
  const ModalResult answer = Ui()->StandardDialog(request);
  return answer == mrYes || answer == mrOk;
}

MessageDialogRequest OkMessageRequest(TMsgDlgType AType, const std::string& AMsg) {
  MessageDialogRequest request;
  request.Type = AType;
  request.Caption = ApplicationTitle();
  request.Message = WithFinalStop(std::string(TrimBlanks(AMsg)));
  request.Buttons = {{kOkCaption, mrOk}};
  request.DefaultResult = mrOk;
  request.CancelResult = mrCancel;
  request.CopyText = TrimBlanks(request.Caption + "\r\n" + AMsg + "\r\n");
  return request;
}

ModalResult ShowOkMessage(TMsgDlgType AType, const std::string& AMsg) {
  return Ui()->MessageDialog(OkMessageRequest(AType, AMsg));
}

ErrorDialogRequest ServerErrorDialogRequest(const INServerError& AError, bool ADeveloperMode) {
  ErrorDialogRequest request;
  request.Caption = ApplicationTitle();
  const bool canIgnore = AError.GetIgnorable();
  ApplyButtons(canIgnore, AError.HasIgnoreParams(), request);
  const std::string response = AError.GetResponseData();
  XmlNode root = response.empty() ? XmlNode() : LoadDOMElement(response, false);
  XmlNode list;
  if (root) FindChildNode(root, "ERROR-LIST", list);
  if (list) {
    AddErrorListEntries(list, request.Entries);
  } else {
    request.Entries.push_back({AError.GetMessage(), canIgnore});
  }
  if (ADeveloperMode) request.Response = root ? root.OwnerDocument().Xml() : response;
  request.Details = AError.GetExInfo();
  request.CopyText = CopyTextOf(request);
  return request;
}

ModalResult ShowServerErrorDialog(const INServerError& AError) {
  const char* developer = std::getenv("developer");
  const bool developerMode = developer != nullptr && std::string_view(developer) == "1";
  return Ui()->ErrorDialog(ServerErrorDialogRequest(AError, developerMode));
}

}  // namespace xel2
