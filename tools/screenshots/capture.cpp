#include "screenshots/capture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <stdexcept>
#include <string>

namespace xel2::screenshots {

namespace {

// Long enough for a window to be mapped, laid out and painted by the X server.
constexpr int kSettleMs = 400;

void Settle() {
  QEventLoop loop;
  QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
  loop.exec();
}

// The X server of the pictures runs no window manager, so the window's own caption would be
// missing from its picture: a title strip in its place keeps the caption under review.
QImage WithTitleStrip(QWidget& window) {
  const QPixmap content = window.grab();
  const QFontMetrics metrics(window.font());
  const int stripHeight = metrics.height() + 10;
  QImage picture(content.width(), content.height() + stripHeight, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.fillRect(0, 0, content.width(), stripHeight, window.palette().color(QPalette::Highlight));
  painter.setPen(window.palette().color(QPalette::HighlightedText));
  painter.setFont(window.font());
  painter.drawText(QRect(8, 0, content.width() - 16, stripHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   window.windowTitle());
  painter.drawPixmap(0, stripHeight, content);
  return picture;
}

void Save(QWidget& window, const QString& path) {
  if (!WithTitleStrip(window).save(path)) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

}  // namespace

void CaptureModal(const QString& path, const std::function<void()>& show, const Prepare& prepare) {
  bool caught = false;
  QTimer::singleShot(kSettleMs, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) return;
    caught = true;
    CaptureWindow(path, *dialog, prepare);
    if (auto* asDialog = qobject_cast<QDialog*>(dialog)) {
      asDialog->reject();
    } else {
      dialog->close();
    }
  });
  show();
  if (!caught) throw std::runtime_error("no dialog came up for " + path.toStdString());
}

void CaptureWindow(const QString& path, QWidget& window, const Prepare& prepare) {
  Settle();
  if (prepare) {
    prepare(window);
    Settle();
  }
  Save(window, path);
}

QWidget& ShownWindow(const QString& title) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowTitle() == title) return *window;
  }
  throw std::runtime_error("no window titled " + title.toStdString());
}

void Press(QWidget& window, const char* objectName) {
  auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(objectName));
  if (button == nullptr) throw std::runtime_error(std::string("no button ") + objectName);
  button->click();
}

}  // namespace xel2::screenshots
