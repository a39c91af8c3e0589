// Texts cross between the program (UTF-8 std::string) and Qt (QString, UTF-16) only here, so
// a Cyrillic caption survives every window the same way.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace xel2 {

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString& text) {
  return text.toStdString();
}

}  // namespace xel2
