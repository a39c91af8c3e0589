// The font of the windows: the standard sans font of the desktop at the pixel size the window
// was designed for, where the original named a Windows font that is not found here.
#pragma once

#include <QFont>

namespace xel2 {

inline QFont WindowFont(int pixelSize) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace xel2
