/*
 * Builds the server-error dialog from the session's error objects and either returns its request
 * or shows it modally. One error fills the dialog through Init; a list is fed record by record
 * through ShowError, each converted by ErrorRecordOf. Every public function makes a fresh local
 * dialog, so calls share no state.
 */
#include "session/result_dialogs.h"

namespace xel2 {

namespace {

TNErrorDlg DialogOf(const INServerError& AError) {
  TNErrorDlg dialog;
  dialog.Init(AError.GetResponseData(), AError.GetMessage(), AError.GetExInfo(),
              AError.GetIgnorable(), AError.HasIgnoreParams());
  return dialog;
}

TNErrorDlg DialogOf(const std::vector<INServerErrorPtr>& AErrors) {
  TNErrorDlg dialog;
  for (const INServerErrorPtr& error : AErrors) dialog.ShowError(ErrorRecordOf(*error));
  return dialog;
}

}  // namespace

TNErrorRecord ErrorRecordOf(const INServerError& AError) {
  return {AError.GetResponseData(), AError.GetMessage(), AError.GetExInfo(), AError.GetIgnorable(),
          AError.HasIgnoreParams()};
}

ErrorDialogRequest ServerErrorDialogRequest(const INServerError& AError, bool ADeveloperMode) {
  return DialogOf(AError).Request(ADeveloperMode);
}

ErrorDialogRequest ServerErrorDialogRequest(const std::vector<INServerErrorPtr>& AErrors,
                                            bool ADeveloperMode) {
  return DialogOf(AErrors).Request(ADeveloperMode);
}

ModalResult ShowServerErrorDialog(const INServerError& AError) {
  return DialogOf(AError).ShowModal();
}

ModalResult ShowServerErrorDialog(const std::vector<INServerErrorPtr>& AErrors) {
  // Only the list overload checks for emptiness; the single-error overload always has an error to
  // show.
  if (AErrors.empty()) return mrNone;
  return DialogOf(AErrors).ShowModal();
}

}  // namespace xel2
