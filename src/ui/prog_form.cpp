#include "ui/prog_form.h"

#include "ui/ui.h"

namespace xel2 {

TProgForm::TProgForm(const std::string& caption, const std::string& status)
    : view_(Ui()->CreateProgressView(caption, status)) {
  view_->SetMax(max_);
  view_->SetPosition(position_);
}

TProgForm::~TProgForm() {
  view_->Close();
}

void TProgForm::Show() {
  view_->Show();
}

void TProgForm::SetMax(int max) {
  max_ = max < kMin ? kMin : max;
  view_->SetMax(max_);
}

void TProgForm::SetStatus(const std::string& value) {
  position_ = NextPosition(position_, max_);
  view_->SetPosition(position_);
  view_->SetStatus(value);
  Ui()->ProcessMessages();
}

int TProgForm::NextPosition(int position, int max) {
  if (max <= kMin) return kMin;
  const int next = position + kStep;
  if (next <= max) return next;
  return (next - kMin) % (max - kMin) + kMin;
}

}  // namespace xel2
