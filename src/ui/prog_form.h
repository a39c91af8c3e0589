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
  static constexpr int kDefaultMax = kProgressMax;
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
  // The bar's end, kDefaultMax until set: the engines set it to the number of files they will
  // process. A negative max counts as 0. The position is kept, shown as the nearest end when
  // it lies beyond.
  void SetMax(int max);
  int Max() const { return max_; }
  // kMin..Max(); kMin until the first SetStatus.
  int Position() const { return position_; }

  // The position after one step from position on a bar ending at max: past max the bar starts
  // over from kMin, the overshoot carried (so max is followed by kMin + kStep, as a stepping
  // bar counts modulo its range). A bar without range (max = kMin) stays at kMin.
  static int NextPosition(int position, int max = kDefaultMax);

 private:
  std::shared_ptr<IProgressView> view_;
  int position_ = kMin;
  int max_ = kDefaultMax;
};

}  // namespace xel2
