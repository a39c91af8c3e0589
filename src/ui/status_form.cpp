/*
 * TStatusFormAdapter turns the flags into view options, keeps a copy of every value it sets so the
 * getters can answer without asking the view, and passes every call on to the status view. The
 * modal_ flag keeps setModal and unsetModal paired.
 */
#include "ui/status_form.h"

#include "ui/ui.h"

namespace xel2 {

StatusViewOptions TStatusFormAdapter::OptionsOf(int AFlags) {
  StatusViewOptions options;
  // Example: flags 3 show both "Отмена" and "Скрыть", while flags 0 show neither.
  options.CancelButton = (AFlags & kCancelButtonFlag) != 0;
  options.HideButton = (AFlags & kHideButtonFlag) != 0;
  return options;
}

TStatusFormAdapter::TStatusFormAdapter(int AFlags)
    : FForm(Ui()->CreateStatusView(OptionsOf(AFlags))) {
  // The view starts with what the getters answer, whatever its own defaults are.
  FForm->SetCaption(caption_);
  FForm->SetInfo(info_);
  FForm->SetProgressMode(progressMode_);
  FForm->SetMax(max_);
  FForm->SetPosition(position_);
}

TStatusFormAdapter::~TStatusFormAdapter() {
  try {
    // Modality is released before closing so the other windows accept clicks again. Any exception
    // is swallowed here, because a destructor must not let one escape.
    if (modal_) unsetModal();
    Close();
  } catch (...) {
    // A window that fails to close while its owner goes away has nobody left to tell.
  }
}

void TStatusFormAdapter::SetCaption(const std::string& AValue) {
  caption_ = AValue;
  FForm->SetCaption(AValue);
}

void TStatusFormAdapter::SetInfo(const std::string& AValue) {
  info_ = AValue;
  FForm->SetInfo(AValue);
}

void TStatusFormAdapter::SetProgressMode(bool AValue) {
  progressMode_ = AValue;
  FForm->SetProgressMode(AValue);
}

void TStatusFormAdapter::SetMax(int AValue) {
  max_ = AValue;
  FForm->SetMax(AValue);
}

void TStatusFormAdapter::SetPosition(int AValue) {
  position_ = AValue;
  FForm->SetPosition(AValue);
}

ModalResult TStatusFormAdapter::ShowModal() {
  return FForm->ShowModal();
}

void TStatusFormAdapter::Show() {
  FForm->Show();
}

void TStatusFormAdapter::Hide() {
  FForm->Hide();
}

void TStatusFormAdapter::Close() {
  FForm->Close();
}

void TStatusFormAdapter::setModal() {
  // The guard ensures the view's SetModal is not called twice in a row.
  if (modal_) return;
  FForm->SetModal();
  modal_ = true;
}

void TStatusFormAdapter::unsetModal() {
  if (!modal_) return;
  modal_ = false;
  FForm->UnsetModal();
  Close();
}

}  // namespace xel2
