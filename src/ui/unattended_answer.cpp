/*
 * Computes the answer each kind of window gives when nobody is there to press a button: a lone
 * button is taken, otherwise a declining button or the cancel result.
 */
#include "ui/unattended_answer.h"

#include <vector>

#include "ui/message_box_flags.h"

namespace xel2 {

namespace {

ModalResult OnlyOrCancel(const std::vector<DialogButton>& buttons, ModalResult cancel) {
  return buttons.size() == 1 ? buttons.front().Result : cancel;
}

}  // namespace

int UnattendedAnswer(unsigned messageBoxFlags) {
  return MessageBoxDeclineAnswer(messageBoxFlags);
}

ModalResult UnattendedAnswer(const StandardDialogRequest& request) {
  const std::vector<DialogButton> buttons = StandardDialogButtons(request.Buttons);
  if (buttons.size() == 1) return buttons.front().Result;
  // Checks Cancel, No and Abort in that order, so a set holding No and Abort answers No; that
  // button's result is read by building a one-button set.
  for (TMsgDlgBtn decline : {TMsgDlgBtn::Cancel, TMsgDlgBtn::No, TMsgDlgBtn::Abort}) {
    if (request.Buttons.Contains(decline)) return StandardDialogButtons({decline}).front().Result;
  }
  return StandardDialogCancel(request.Buttons);
}

ModalResult UnattendedAnswer(const MessageDialogRequest& request) {
  return OnlyOrCancel(request.Buttons, request.CancelResult);
}

ModalResult UnattendedAnswer(const ErrorDialogRequest& request) {
  return OnlyOrCancel(request.Buttons, request.CancelResult);
}

ModalResult UnattendedAnswer(const StatusViewOptions&) {
  return mrOk;
}

}  // namespace xel2
