// The small always-on-top progress window of the waits and the file copies: a caption, one
// status line and a bar that advances one step with each new status and starts over after its
// end, so a wait of unknown length still shows that it is alive.
#pragma once

#include <memory>
#include <string>

#include "ui/progress_view.h"

namespace xel2 {

// GUI thread only. The window is made through Ui() with the object and closed with it; it is
// not shown until Show.
class TProgForm {
 public:
  static constexpr int kMin = 0;
  static constexpr int kMax = kProgressMax;
  static constexpr int kStep = 1;

  // The window's design texts; its users normally give their own.
  static constexpr char kDesignCaption[] = "Подготовка к запуску XEL2";
  static constexpr char kDesignStatus[] = "Очищение кешированных данных...";

  explicit TProgForm(const std::string& caption = kDesignCaption,
                     const std::string& status = kDesignStatus);
  ~TProgForm();
  TProgForm(const TProgForm&) = delete;
  TProgForm& operator=(const TProgForm&) = delete;

  // Shows the window without waiting (not modal).
  void Show();
  // Advances the bar by one step, shows value as the status and lets pending events run.
  void SetStatus(const std::string& value);
  // kMin..kMax; kMin until the first SetStatus.
  int Position() const { return position_; }

  // The position after one step from position: past kMax the bar starts over from kMin, the
  // overshoot carried (so kMax is followed by kMin + kStep, as a stepping bar counts modulo its
  // range).
  static int NextPosition(int position);

 private:
  std::shared_ptr<IProgressView> view_;
  int position_ = kMin;
};

}  // namespace xel2
