// The small always-on-top progress window of the waits and the file copies: a caption, one
// status line and a bar from 0 to its maximum (kProgressMax until SetMax). Stepping the bar,
// wrapping it and letting pending messages run are the caller's logic; the view only shows what it
// is given.
#pragma once

#include <string>

namespace xel2 {

inline constexpr int kProgressMax = 100;
// The parts of one step of the bar (SetStepPart).
inline constexpr int kProgressStepParts = 1000;

// GUI thread only. The window closes at the latest when the last reference goes.
class IProgressView {
 public:
  virtual ~IProgressView() = default;

  // Shows the window without waiting (not modal).
  virtual void Show() = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // The bar's end; 0 or more (0 shows an empty bar).
  virtual void SetMax(int max) = 0;
  // 0..the maximum; values outside are shown as the nearest end. The bar stands at the start
  // of that step (part 0, see SetStepPart).
  virtual void SetPosition(int position) = 0;
  // How far the bar has come into the step after the position, in parts of
  // kProgressStepParts (0..kProgressStepParts; values outside are shown as the nearest end):
  // a long step, such as one large file, moves the bar while it lasts. The position stays.
  virtual void SetStepPart(int part) = 0;
  // Closing twice does nothing more.
  virtual void Close() = 0;
};

}  // namespace xel2
