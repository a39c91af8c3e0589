#include "screenshots/capture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <stdexcept>
#include <string>

namespace xel2::screenshots {

namespace {

// Long enough for a window to be mapped, laid out and painted by the X server.
constexpr int kSettleMs = 400;
// How many settles a window manager gets to frame a window.
constexpr int kFrameSettles = 10;

void Settle() {
  QEventLoop loop;
  QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
  loop.exec();
}

// The window manager's frame comes after the window is shown; its caption is drawn in it.
bool Framed(QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle != nullptr && handle->frameMargins().top() > 0;
}

// The window as the user sees it: the screen's pixels within its frame, caption and buttons
// included.
void Save(QWidget& window, const QString& path) {
  for (int settled = 0; !Framed(window) && settled < kFrameSettles; ++settled) Settle();
  if (!Framed(window)) {
    throw std::runtime_error("the window manager framed no window for " + path.toStdString());
  }
  // The frame is drawn, and a window placed anew, a moment after the frame's extents come.
  Settle();
  const QRect frame = window.frameGeometry();
  const QPixmap picture =
      window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (!picture.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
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

QWidget& ShownWindowNamed(const QString& objectName) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->objectName() == objectName) return *window;
  }
  throw std::runtime_error("no window named " + objectName.toStdString());
}

void Press(QWidget& window, const char* objectName) {
  auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(objectName));
  if (button == nullptr) throw std::runtime_error(std::string("no button ") + objectName);
  button->click();
}

}  // namespace xel2::screenshots
