/*
 * Lays out text word-wrapped in a given box with QTextLayout and keeps only the lines that fit,
 * folding everything beyond the last one into a single elided line. FittedLabel paints that result
 * in place of QLabel's own painting, while text() keeps the whole text.
 */
#include "ui_qt/fitted_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace xel2 {

QString FittedText(const QString& given, const QFont& font, QSize size) {
  QString text = given;
  // LineSeparator lets an explicit break split a layout line.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  const QFontMetrics metrics(font);
  // Lines that fit, at least one: a box 40 high with line spacing 15 gives 2.
  const int lineCount = std::max(1, size.height() / std::max(1, metrics.lineSpacing()));
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(size.width());
    // On the last allowed line the whole rest of the text is taken; when it runs beyond this line
    // it is flattened to single spaces and elided to the width.
    if (lines.size() + 1 == lineCount) {
      const QString rest = text.mid(line.textStart());
      const bool cut = line.textStart() + line.textLength() < text.size();
      lines << (cut ? metrics.elidedText(rest.simplified(), Qt::ElideRight, size.width())
                    : rest.trimmed());
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

void FittedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

}  // namespace xel2
