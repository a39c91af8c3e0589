/*
 * Builds a MessageDialogRequest from a dialog type, the texts and a button set, then hands it to
 * the installed UI's MessageDialog; every Show function ends in the six-argument ShowDlg. Request
 * trims and punctuates the message, chooses between the side buttons and a button row, and sets
 * the results of Enter and Esc. ExceptionText turns an exception into the dialog's two texts
 * before ShowException shows them in an error dialog.
 */
#include "ui/msg_dlg.h"

#include "com/com_error.h"
#include "ui/application_title.h"
#include "ui/button_faces.h"
#include "ui/ui.h"
#include "util/exceptions.h"
#include "util/text_utils.h"
#include "util/xml.h"

namespace xel2 {

namespace {

// Help has no face. The OK caption is a Cyrillic "О" and a Latin "K", as the dialog has always
// spelt it.
constexpr ButtonFaces kFaces = {{
    {"Да", mrYes},
    {"Нет", mrCancel},
    {"\xD0\x9EK", mrOk},
    {"Нет", mrCancel},
    {"Отмена", mrAbort},
    {"Повторить", mrRetry},
    {"Игнорировать", mrIgnore},
    {"Все", mrAll},
    {"Нет для всех", mrNoToAll},
    {"Да для всех", mrYesToAll},
    {nullptr, mrNone},
    {"Закрыть", mrClose},
}};

// The side button reads "OK" in Latin letters, unlike the OK of a button set.
constexpr const char* kSideOkCaption = "OK";
// Used only when an error dialog's message is blank, so an error dialog always has a message.
constexpr const char* kEmptyErrorMessage = "Ошибка";

bool EndsInPunctuation(std::string_view text) {
  // Needs a non-empty text; MessageText checks for emptiness before it calls this.
  const char last = text.back();
  return last == '.' || last == '!' || last == '?';
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Adds a '\r' before any '\n' that lacks one, so "a\r\nb" stays as it is and "a\nb" becomes
    // "a\r\nb".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

void ApplyButtons(TMsgDlgButtons AButtons, bool ASideButtons, MessageDialogRequest& request) {
  request.SideButtons = ASideButtons;
  // Esc's result comes from the button set even with side buttons, whose only button is then OK.
  request.CancelResult = TMsgDlg::SetCancel(AButtons);
  if (ASideButtons) {
    request.Buttons = {{kSideOkCaption, mrOk}};
    request.DefaultResult = mrOk;
    return;
  }
  request.Buttons = TMsgDlg::SetButtons(AButtons);
  request.DefaultResult = TMsgDlg::SetDefault(AButtons);
}

}  // namespace

std::vector<DialogButton> TMsgDlg::SetButtons(TMsgDlgButtons AButtons) {
  return ButtonsOf(AButtons, kFaces);
}

ModalResult TMsgDlg::SetDefault(TMsgDlgButtons AButtons) {
  if (AButtons.Contains(TMsgDlgBtn::Yes)) return mrYes;
  if (AButtons.Contains(TMsgDlgBtn::Ok)) return mrOk;
  return mrNone;
}

ModalResult TMsgDlg::SetCancel(TMsgDlgButtons AButtons) {
  return AButtons.Contains(TMsgDlgBtn::Abort) ? mrAbort : mrCancel;
}

bool TMsgDlg::HasSideButtons(TMsgDlgType ADlgType, std::string_view AInfo,
                             TMsgDlgButtons AButtons) {
  // An error dialog always gets the side buttons; any other dialog gets them only with a detail
  // text and an empty set.
  return ADlgType == TMsgDlgType::Error || (!AInfo.empty() && AButtons.Empty());
}

std::string TMsgDlg::MessageText(TMsgDlgType ADlgType, std::string_view AMsg) {
  std::string text(TrimBlanks(AMsg));
  if (text.empty()) {
    if (ADlgType != TMsgDlgType::Error) return text;
    // Only an error dialog replaces a blank message, and the replacement then also gets its full
    // stop.
    text = kEmptyErrorMessage;
  }
  if (!EndsInPunctuation(text)) text += '.';
  return text;
}

MessageDialogRequest TMsgDlg::Request(TMsgDlgType ADlgType, const std::string& AMsg,
                                      const std::string& AInfo, TMsgDlgButtons AButtons,
                                      const std::string& ACaption, bool AExpandInfo) {
  MessageDialogRequest request;
  request.Type = ADlgType;
  request.Caption = ACaption.empty() ? ApplicationTitle() : ACaption;
  request.Message = MessageText(ADlgType, AMsg);
  request.Detail = AInfo;
  // An empty detail cannot start open, because ">>" is then disabled.
  request.DetailShown = AExpandInfo && !AInfo.empty();
  ApplyButtons(AButtons, HasSideButtons(ADlgType, AInfo, AButtons), request);
  // Uses AMsg as given, not the punctuated Message.
  request.CopyText = TrimBlanks(request.Caption + "\r\n" + AMsg + "\r\n" + AInfo);
  return request;
}

TExceptionText TMsgDlg::ExceptionText(const std::exception& E) {
  // Starts from the exception's message with no detail; for an EOleException that message is then
  // parsed as XML.
  TExceptionText text{ExceptionMessage(E), ""};
  if (dynamic_cast<const com::EOleException*>(&E)) {
    // A failing call of a server object describes the server's error as its XML answer.
    if (const XmlNode root = LoadDOMElement(text.Msg, false)) {
      // Both texts are replaced only when the message parses; otherwise the message stays and the
      // detail stays empty.
      text = {GetElementCData(root, "MESSAGE"), GetElementCData(root, "ALTERMSG")};
    }
  } else if (const auto* error = dynamic_cast<const ENError*>(&E)) {
    text.Info = error->Info();
  }
  // Both texts are converted last, so text taken from XML and text from an ENError end up with the
  // same line breaks.
  return {WithCrLf(text.Msg), WithCrLf(text.Info)};
}

ModalResult TMsgDlg::ShowDlg(TMsgDlgType ADlgType, const std::string& AMsg,
                             const std::string& AInfo, TMsgDlgButtons AButtons) {
  return ShowDlg(ADlgType, AMsg, AInfo, AButtons, "", false);
}

ModalResult TMsgDlg::ShowDlg(TMsgDlgType ADlgType, const std::string& AMsg,
                             const std::string& AInfo, TMsgDlgButtons AButtons,
                             const std::string& ACaption, bool AExpandInfo) {
  return Ui()->MessageDialog(Request(ADlgType, AMsg, AInfo, AButtons, ACaption, AExpandInfo));
}

ModalResult TMsgDlg::ShowConfirmation(const std::string& AMsg, TMsgDlgButtons AButtons) {
  return ShowDlg(TMsgDlgType::Confirmation, AMsg, "", AButtons);
}

ModalResult TMsgDlg::ShowInformation(const std::string& AMsg, TMsgDlgButtons AButtons) {
  return ShowDlg(TMsgDlgType::Information, AMsg, "", AButtons);
}

ModalResult TMsgDlg::ShowInformation(const std::string& AMsg, const std::string& AInfo) {
  // An empty set with a detail gives the side buttons; without a detail the dialog has no button
  // at all.
  return ShowDlg(TMsgDlgType::Information, AMsg, AInfo, {});
}

ModalResult TMsgDlg::ShowWarning(const std::string& AMsg, TMsgDlgButtons AButtons) {
  return ShowDlg(TMsgDlgType::Warning, AMsg, "", AButtons);
}

ModalResult TMsgDlg::ShowException(const std::exception& E) {
  return ShowException(ExceptionText(E));
}

ModalResult TMsgDlg::ShowException(const TExceptionText& AText) {
  return ShowDlg(TMsgDlgType::Error, AText.Msg, AText.Info, {});
}

}  // namespace xel2
