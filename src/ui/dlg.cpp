/*
 * TDlg builds a StandardDialogRequest from the message, the type, the application title and the
 * buttons MsgBoxButtons settles, and passes it to Ui(). The other methods are preset calls of
 * MsgBox. Notice adds the optional Abort after an OK box.
 */
#include "ui/dlg.h"

#include "ui/application_title.h"
#include "ui/standard_dialog.h"
#include "ui/ui.h"
#include "util/exceptions.h"

namespace xel2 {

namespace {

void Notice(const std::string& AMsg, TMsgDlgType ADlgType, bool AbortMode) {
  TDlg::MsgBox(AMsg, ADlgType, {TMsgDlgBtn::Ok});
  // Abort is raised only after the box has been closed.
  if (AbortMode) Abort();
}

}  // namespace

TMsgDlgButtons TDlg::MsgBoxButtons(TMsgDlgType ADlgType, TMsgDlgButtons AButtons) {
  if (!AButtons.Empty()) return AButtons;
  // Example: an empty set gives Yes and No for Confirmation, but OK for Error.
  if (ADlgType == TMsgDlgType::Confirmation) return {TMsgDlgBtn::Yes, TMsgDlgBtn::No};
  return {TMsgDlgBtn::Ok};
}

ModalResult TDlg::MsgBox(const std::string& AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons) {
  StandardDialogRequest request;
  request.Type = ADlgType;
  request.Caption = ApplicationTitle();
  request.Text = AMsg;
  request.Buttons = MsgBoxButtons(ADlgType, AButtons);
  return Ui()->StandardDialog(request);
}

ModalResult TDlg::YesNoCancel(const std::string& AMsg) {
  return MsgBox(AMsg, TMsgDlgType::Confirmation,
                {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel});
}

bool TDlg::Confirm(const std::string& AMsg, bool ACancelBtn) {
  TMsgDlgButtons buttons{TMsgDlgBtn::Yes, TMsgDlgBtn::No};
  if (ACancelBtn) buttons.Add(TMsgDlgBtn::Cancel);
  const ModalResult answer = MsgBox(AMsg, TMsgDlgType::Confirmation, buttons);
  // Cancel raises the silent abort instead of returning; any other answer except OK or Yes gives
  // false.
  if (answer == mrCancel) Abort();
  return answer == mrOk || answer == mrYes;
}

void TDlg::Info(const std::string& AMsg, bool AbortMode) {
  Notice(AMsg, TMsgDlgType::Information, AbortMode);
}

void TDlg::Warn(const std::string& AMsg, bool AbortMode) {
  Notice(AMsg, TMsgDlgType::Warning, AbortMode);
}

void TDlg::Error(const std::string& AMsg, bool AbortMode) {
  Notice(AMsg, TMsgDlgType::Error, AbortMode);
}

}  // namespace xel2
