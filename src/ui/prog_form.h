// The small always-on-top progress window of the waits and the file copies: a caption, one
// status line and a bar that advances one step with each new status and starts over after its
// end, so a wait of unknown length still shows that it is alive. Within a step the bar may
// also move by how far a long piece of work (one large file) has come.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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
  static constexpr int kStepRefreshesPerSecond = 10;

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
  // How far the work of the step after Position() has come: done of total (the bytes of the
  // file being fetched). The bar moves within that step (IProgressView::SetStepPart) when
  // its part changes, at most kStepRefreshesPerSecond times a second by now (the caller's
  // steady clock), so a stream of calls costs no repaint each. Position, status and Max()
  // stay. Nothing when total is 0.
  void SetStepProgress(uint64_t done, uint64_t total, std::chrono::steady_clock::time_point now);
  // The part of the step after Position() as last shown, 0..kProgressStepParts; 0 after each
  // SetStatus.
  int StepPart() const { return stepPart_; }

  // The position after one step from position on a bar ending at max: past max the bar starts
  // over from kMin, the overshoot carried (so max is followed by kMin + kStep, as a stepping
  // bar counts modulo its range). A bar without range (max = kMin) stays at kMin.
  static int NextPosition(int position, int max = kDefaultMax);
  // done of total (done beyond total counts as total) in parts of kProgressStepParts, rounded
  // down; total must not be 0.
  static int StepPartOf(uint64_t done, uint64_t total);

 private:
  std::shared_ptr<IProgressView> view_;
  int position_ = kMin;
  int max_ = kDefaultMax;
  int stepPart_ = 0;
  std::optional<std::chrono::steady_clock::time_point> stepShownAt_;
};

}  // namespace xel2
