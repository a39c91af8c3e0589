#include "ui_qt/progress_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QStyle>
#include <algorithm>
#include <limits>

#include "ui_qt/qt_text.h"
#include "ui_qt/screen_centre.h"
#include "ui_qt/window_font.h"

namespace xel2 {

namespace {

constexpr int kFontPixels = 14;
constexpr int kRefreshIntervalMs = 1000 / ProgressWindow::kRefreshesPerSecond;

// Places in pixels at 96 dpi: the picture at the left, the status line and the bar beside it.
constexpr QRect kImage(8, 9, 40, 40);
constexpr QRect kStatus(58, 4, 424, 26);
constexpr QRect kBar(58, 34, 425, 16);

}  // namespace

ProgressWindow::ProgressWindow(const std::string& caption, const std::string& status)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      image_(new QLabel(this)),
      status_(new QLabel(this)),
      bar_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("ProgForm"));
  setWindowTitle(ToQString(caption));
  setFont(WindowFont(kFontPixels));
  setFixedSize(kClientWidth, kClientHeight);

  // The original picture is not ours; the style's information picture takes its place.
  image_->setObjectName(QStringLiteral("Image1"));
  image_->setGeometry(kImage);
  image_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(kImage.size()));
  image_->setAlignment(Qt::AlignCenter);

  status_->setObjectName(QStringLiteral("StatusLabel"));
  status_->setGeometry(kStatus);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  status_->setTextFormat(Qt::PlainText);

  bar_->setObjectName(QStringLiteral("ProgressBar"));
  bar_->setGeometry(kBar);
  bar_->setTextVisible(false);

  pendingRefresh_.setSingleShot(true);
  connect(&pendingRefresh_, &QTimer::timeout, this, [this] { Refresh(); });

  values_.Status = ToQString(status);
  Refresh();
}

void ProgressWindow::Show() {
  Refresh();
  CentreOnScreen(this);
  show();
}

void ProgressWindow::SetStatus(const std::string& text) {
  values_.Status = ToQString(text);
  Changed();
}

void ProgressWindow::SetMax(int max) {
  values_.Max = std::max(max, 0);
  Changed();
}

void ProgressWindow::SetPosition(int position) {
  values_.Position = position;
  values_.StepPart = 0;
  Changed();
}

void ProgressWindow::SetStepPart(int part) {
  values_.StepPart = part;
  Changed();
}

void ProgressWindow::Close() {
  closing_ = true;
  pendingRefresh_.stop();
  close();
}

void ProgressWindow::reject() {}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  event->setAccepted(closing_);
}

void ProgressWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // A window manager that offers minimise whatever the window asks (openbox does) gets the
  // window back at once, once the new state has been taken in.
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!closing_ && isMinimized()) showNormal();
        },
        Qt::QueuedConnection);
  }
}

void ProgressWindow::Changed() {
  if (pendingRefresh_.isActive()) return;
  const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : kRefreshIntervalMs;
  if (since >= kRefreshIntervalMs) {
    Refresh();
  } else {
    pendingRefresh_.start(static_cast<int>(kRefreshIntervalMs - since));
  }
}

void ProgressWindow::Refresh() {
  sinceRefresh_.restart();
  ShowBar();
  ShowStatus();
}

void ProgressWindow::ShowBar() {
  // A step is kProgressStepParts units of the bar, so that its part moves the bar too; a bar
  // of too many steps for that in the bar's range keeps whole steps.
  const int max = std::max(values_.Max, 0);
  const int unit =
      max <= std::numeric_limits<int>::max() / kProgressStepParts - 1 ? kProgressStepParts : 1;
  const int part = unit == 1 ? 0 : std::clamp(values_.StepPart, 0, kProgressStepParts);
  // A bar without range would run as a busy bar; an empty one is what a maximum of 0 means.
  bar_->setRange(0, std::max(max, 1) * unit);
  bar_->setValue(std::min(std::clamp(values_.Position, 0, max) * unit + part, max * unit));
}

void ProgressWindow::ShowStatus() {
  // A long path is cut at its end rather than spilling over the bar.
  const QString shown =
      status_->fontMetrics().elidedText(values_.Status, Qt::ElideRight, status_->width());
  if (status_->text() != shown) status_->setText(shown);
  status_->setToolTip(shown == values_.Status ? QString() : values_.Status);
}

}  // namespace xel2
