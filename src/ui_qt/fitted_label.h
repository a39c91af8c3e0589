// A label of word-wrapped text, vertically centred, whose last line that fits ends in an
// ellipsis when the text is longer than the label.
#pragma once

#include <QLabel>
#include <QString>

namespace xel2 {

// The lines of text as they fit into a box of size in font: word-wrapped, as many as fit
// (at least one), the last ending in "…" when text goes on beyond it. Joined with "\n".
QString FittedText(const QString& text, const QFont& font, QSize size);

// text() stays the whole text; only the painting is fitted.
class FittedLabel : public QLabel {
 public:
  explicit FittedLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  // What the label shows now.
  QString ShownText() const { return FittedText(text(), font(), contentsRect().size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace xel2
