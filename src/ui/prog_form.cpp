/*
 * TProgForm keeps the bar's position, maximum and step part and sends every change to a progress
 * view made through Ui(). SetStatus moves the bar one step with wrap-around, and SetStepProgress
 * fills in the current step in a throttled way.
 */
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
  // Example: SetMax(-5) stores 0, which makes NextPosition keep the bar at kMin.
  max_ = max < kMin ? kMin : max;
  view_->SetMax(max_);
}

void TProgForm::SetStatus(const std::string& value) {
  position_ = NextPosition(position_, max_);
  view_->SetPosition(position_);
  stepPart_ = 0;
  view_->SetStatus(value);
  Ui()->ProcessMessages();
}

void TProgForm::SetStepProgress(uint64_t done, uint64_t total,
                                std::chrono::steady_clock::time_point now) {
  constexpr std::chrono::steady_clock::duration kInterval =
      std::chrono::milliseconds(1000) / kStepRefreshesPerSecond;
  if (total == 0) return;
  const int part = StepPartOf(done, total);
  // Nothing is sent when the part has not changed, or when less than 100 ms (1000 / 10) has passed
  // since the last update.
  if (part == stepPart_ || (stepShownAt_ && now - *stepShownAt_ < kInterval)) return;
  stepPart_ = part;
  stepShownAt_ = now;
  view_->SetStepPart(part);
}

int TProgForm::NextPosition(int position, int max) {
  if (max <= kMin) return kMin;
  const int next = position + kStep;
  if (next <= max) return next;
  // Example with max 100: from position 100 the next value is 101, which wraps to (101 - 0) % 100
  // + 0 = 1.
  return (next - kMin) % (max - kMin) + kMin;
}

int TProgForm::StepPartOf(uint64_t done, uint64_t total) {
  // Once done reaches or passes total, the step is shown as full.
  if (done >= total) return kProgressStepParts;
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) *
                          kProgressStepParts);
}

}  // namespace xel2
