// The small always-on-top progress window of the waits and the file copies: a caption, one
// status line and a bar from 0 to its maximum (kProgressMax until SetMax). Stepping the bar,
// wrapping it and letting pending messages run are the caller's logic; the view only shows what it
// is given.
#pragma once

#include <string>

namespace xel2 {

inline constexpr int kProgressMax = 100;

// GUI thread only. The window closes at the latest when the last reference goes.
class IProgressView {
 public:
  virtual ~IProgressView() = default;

  // Shows the window without waiting (not modal).
  virtual void Show() = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // The bar's end; 0 or more (0 shows an empty bar).
  virtual void SetMax(int max) = 0;
  // 0..the maximum; values outside are shown as the nearest end.
  virtual void SetPosition(int position) = 0;
  // Closing twice does nothing more.
  virtual void Close() = 0;
};

}  // namespace xel2
