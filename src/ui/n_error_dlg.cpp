/*
 * TNErrorDlg collects one or more errors into the dialog's entries, technical text and raw
 * response, and turns them into an ErrorDialogRequest that Ui() shows. Init starts a dialog from
 * one error and ShowError adds more, so the call order is Init, then ShowError for each further
 * error, then Request or ShowModal. Whether the errors can be ignored builds up across calls in
 * FCanIgnore and FCanIgnoreAll, and ApplyTitleAndButtons turns that into the title, icon and
 * buttons. ShowDlg runs the whole sequence in one call for a single ENError.
 */
#include "ui/n_error_dlg.h"

#include <cstdlib>
#include <string_view>

#include "ui/application_title.h"
#include "ui/ui.h"
#include "util/convert.h"
#include "util/xml.h"

namespace xel2 {

namespace {

constexpr const char* kTitle = "Ошибки при выполнении операции.";
constexpr const char* kIgnoreTitle = "Ошибки при выполнении операции. Игнорировать?";

// Memo texts gathered from several errors: one after the other, each on its own line.
void AppendLine(std::string& text, const std::string& more) {
  if (more.empty()) return;
  if (!text.empty()) text += "\r\n";
  text += more;
}

// The root of a response that is XML; none for an empty one or one that does not parse.
XmlNode ParsedResponse(const std::string& response) {
  return response.empty() ? XmlNode() : LoadDOMElement(response, false);
}

// Reads the item's flags attribute as an integer; AddErrorListEntries uses only bit 0, so flags 3
// marks an error as ignorable and flags 2 does not.
int FlagsOf(const XmlNode& entry) {
  int flags = 0;
  TryStrToInt(entry.Attribute("flags").value_or(""), flags);
  return flags;
}

// One entry per child element of the list: its MESSAGE, with the picture of an ignorable error
// when its flags are odd.
void AddErrorListEntries(const XmlNode& list, std::vector<ErrorDialogEntry>& entries) {
  for (const XmlNode& item : ChildElements(list)) {
    XmlNode message;
    FindChildNode(item, "MESSAGE", message);
    // An item without MESSAGE still adds an entry, with an empty text; CopyTextOf later skips that
    // entry.
    entries.push_back({message ? GetCDataText(message) : std::string(), (FlagsOf(item) & 1) != 0});
  }
}

std::string CopyTextOf(const ErrorDialogRequest& request) {
  std::string messages;
  for (const ErrorDialogEntry& entry : request.Entries) {
    if (entry.Message.empty()) continue;
    // Messages are joined by "\r\r", and the caption, the messages and the details are joined the
    // same way, even when there are no messages or no details.
    if (!messages.empty()) messages += "\r\r";
    messages += entry.Message;
  }
  return request.Caption + "\r\r" + messages + "\r\r" + request.Details;
}

void ApplyTitleAndButtons(bool canIgnore, bool canIgnoreAll, ErrorDialogRequest& request) {
  // Esc and the close box always answer mrCancel, the same as "Нет" or "OK", so the caller never
  // has to tell them apart.
  request.CancelResult = mrCancel;
  // An error that cannot be ignored gets a single OK button that answers mrCancel, so callers
  // treat it as a refusal to ignore.
  if (!canIgnore) {
    request.Title = kTitle;
    request.Icon = DialogIcon::Error;
    request.Buttons = {{"OK", mrCancel}};
    request.DefaultResult = mrCancel;
    return;
  }
  request.Title = kIgnoreTitle;
  request.Icon = DialogIcon::Question;
  request.Buttons = {{"Да", mrYes}};
  // "Да для всех" only appears when the errors are ignorable, and then sits between "Да" and
  // "Нет".
  if (canIgnoreAll) request.Buttons.push_back({"Да для всех", mrYesToAll});
  request.Buttons.push_back({"Нет", mrCancel});
  request.DefaultResult = mrYes;
}

}  // namespace

bool DeveloperMode() {
  const char* developer = std::getenv("developer");
  // Only the exact text "1" turns developer mode on; "true" or "01" do not.
  return developer != nullptr && std::string_view(developer) == "1";
}

void TNErrorDlg::Init() {
  // Ignoring starts as allowed and ignoring for all starts as off, because ShowError combines them
  // with AND and OR respectively.
  FCanIgnore = true;
  FCanIgnoreAll = false;
  entries_.clear();
  altMsg_.clear();
  response_.clear();
}

void TNErrorDlg::Init(const std::string& AResponseData, const std::string& AMessage,
                      const std::string& AExInfo, bool ACanIgnore, bool ACanIgnoreAll) {
  Init();
  FCanIgnore = ACanIgnore;
  FCanIgnoreAll = ACanIgnoreAll;
  const XmlNode root = ParsedResponse(AResponseData);
  // A response that parses is stored as its reserialised document; one that does not parse is kept
  // as the raw text.
  response_ = root ? root.OwnerDocument().Xml() : AResponseData;
  AddEntries(root, AMessage, ACanIgnore);
  altMsg_ = AExInfo;
}

void TNErrorDlg::ShowError(const TNErrorRecord& AError) {
  // Example: with two errors, the first ignorable and the second not, FCanIgnore ends false. A
  // single error with ignore parameters is enough to offer "Да для всех".
  FCanIgnore = FCanIgnore && AError.Ignorable;
  FCanIgnoreAll = FCanIgnoreAll || AError.HasIgnoreParams;
  // Of a list only the answers that parse are shown: a text that is not XML adds nothing.
  const XmlNode root = ParsedResponse(AError.ResponseData);
  // Unlike Init, a response that is not XML is dropped here.
  if (root) AppendLine(response_, root.OwnerDocument().Xml());
  AddEntries(root, AError.Message, AError.Ignorable);
  AppendLine(altMsg_, AError.ExInfo);
}

void TNErrorDlg::AddEntries(const XmlNode& root, const std::string& AMessage, bool AIgnorable) {
  XmlNode list;
  // If an ERROR-LIST exists, its items replace AMessage entirely, and each item's ignorable mark
  // comes from its own flags rather than from AIgnorable.
  if (root && FindChildNode(root, "ERROR-LIST", list)) {
    AddErrorListEntries(list, entries_);
  } else {
    entries_.push_back({AMessage, AIgnorable});
  }
}

ErrorDialogRequest TNErrorDlg::Request(bool ADeveloperMode) const {
  ErrorDialogRequest request;
  request.Caption = ApplicationTitle();
  ApplyTitleAndButtons(FCanIgnore, FCanIgnoreAll, request);
  request.Entries = entries_;
  request.Details = altMsg_;
  if (ADeveloperMode) request.Response = response_;
  // CopyText is built last because it reads Caption, Entries and Details; the raw Response is
  // never part of it.
  request.CopyText = CopyTextOf(request);
  return request;
}

ModalResult TNErrorDlg::ShowModal() const {
  return Ui()->ErrorDialog(Request(DeveloperMode()));
}

ModalResult TNErrorDlg::ShowDlg(const ENError& E, bool ACanIgnore) {
  const TIgnoreParams* params = E.IgnoreParams();
  TNErrorDlg dialog;
  // "Да для всех" is offered only when E has a non-empty set of ignore parameters.
  dialog.Init(E.ResponseData(), E.Msg(), E.Info(), ACanIgnore,
              params != nullptr && !params->empty());
  return dialog.ShowModal();
}

}  // namespace xel2
