#include "ui/prog_form.h"

#include "ui/ui.h"

namespace xel2 {

TProgForm::TProgForm(const std::string& caption, const std::string& status)
    : view_(Ui()->CreateProgressView(caption, status)) {
  view_->SetPosition(position_);
}

TProgForm::~TProgForm() {
  view_->Close();
}

void TProgForm::Show() {
  view_->Show();
}

void TProgForm::SetStatus(const std::string& value) {
  position_ = NextPosition(position_);
  view_->SetPosition(position_);
  view_->SetStatus(value);
  Ui()->ProcessMessages();
}

int TProgForm::NextPosition(int position) {
  const int next = position + kStep;
  if (next <= kMax) return next;
  return (next - kMin) % (kMax - kMin) + kMin;
}

}  // namespace xel2
