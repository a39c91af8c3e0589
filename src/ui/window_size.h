// A size in pixels, shared by the sizing rules of the windows.
#pragma once

namespace xel2 {

struct WindowSize {
  int Width = 0;
  int Height = 0;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

}  // namespace xel2
