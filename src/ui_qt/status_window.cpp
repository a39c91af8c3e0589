/*
 * Builds the status window of a running job as a StatusDialog and hands it out behind IStatusView
 * through StatusWindow, which owns the dialog and forwards each call to it. The dialog keeps the
 * bar's mode, maximum and position and redraws the bar from all three after each change. It can be
 * modal in two ways, possibly at once: RunModal runs a nested event loop until a button, the close
 * box or EndLoop ends it, while SetModal blocks the other windows through InputBlocker, without a
 * loop, until UnsetModal. Close and the destructor choose how the window goes by which of these is
 * active.
 */
#include "ui_qt/status_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "ui_qt/fitted_label.h"
#include "ui_qt/input_blocker.h"
#include "ui_qt/qt_text.h"
#include "ui_qt/screen_centre.h"
#include "ui_qt/window_font.h"

namespace xel2 {

namespace {

// The design's client area and its parts, in pixels.
constexpr QSize kClient{471, 141};
constexpr QRect kCaptionLine{8, 8, 455, 19};
constexpr QRect kInfo{16, 35, 439, 20};
constexpr QRect kBar{16, 71, 439, 16};
constexpr QRect kButtonPanel{0, 111, 471, 30};
// The two button places are relative to the button panel, so Скрыть stands at x 295, y 116 (111 +
// 5) of the client area.
constexpr QRect kHideButton{295, 5, 80, 20};
constexpr QRect kCancelButton{383, 5, 80, 20};
// Tahoma of 11 pixels where it is named; here the standard sans font of that size.
constexpr int kFontPixels = 11;

constexpr char kCaption[] = "Статус";
constexpr char kCaptionLineText[] = "Выполнение...";

class StatusDialog : public QDialog {
 public:
  // The info panel fills the client area above the button panel from its top left corner, so the
  // caption, info and bar places count from the client's own corner; the closing ShowBar draws the
  // initial range 0 to 100 at position 0.
  explicit StatusDialog(const StatusViewOptions& options) {
    setObjectName("TStatusForm");
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(WindowFont(kFontPixels));
    setFixedSize(kClient);
    auto* info = new QWidget(this);
    info->setObjectName("pabInfo");
    info->setGeometry(0, 0, kClient.width(), kButtonPanel.top());
    caption_ = new QLabel(kCaptionLineText, info);
    caption_->setObjectName("labCaption");
    caption_->setGeometry(kCaptionLine);
    info_ = new FittedLabel(info);
    info_->setObjectName("labInfo");
    info_->setGeometry(kInfo);
    bar_ = new QProgressBar(info);
    bar_->setObjectName("ProgressBar");
    bar_->setGeometry(kBar);
    bar_->setTextVisible(false);
    auto* buttons = new QWidget(this);
    buttons->setObjectName("panButtons");
    buttons->setGeometry(kButtonPanel);
    auto* hide = NewButton(buttons, "btnBackground", "Скрыть", kHideButton);
    // A hidden button still exists: reject checks whether Отмена is visible to decide whether Esc
    // answers at all.
    hide->setVisible(options.HideButton);
    connect(hide, &QPushButton::clicked, this, [this] { Answer(mrOk); });
    cancel_ = NewButton(buttons, "btnCancel", "Отмена", kCancelButton);
    cancel_->setVisible(options.CancelButton);
    connect(cancel_, &QPushButton::clicked, this, [this] { Answer(mrCancel); });
    ShowBar();
  }

  void SetCaption(const std::string& text) { caption_->setText(ToQString(text)); }
  void SetInfo(const std::string& text) { info_->setText(ToQString(text)); }
  void SetProgressMode(bool determinate) {
    determinate_ = determinate;
    ShowBar();
  }
  void SetMax(int max) {
    max_ = max;
    ShowBar();
  }
  void SetPosition(int position) {
    position_ = position;
    ShowBar();
  }

  // A call while the loop runs returns mrNone at once instead of nesting a second exec; otherwise
  // the value given to done comes back as the result.
  ModalResult RunModal() {
    if (inLoop_) return mrNone;
    inLoop_ = true;
    CentreOnScreen(this);
    const int result = exec();
    inLoop_ = false;
    return result;
  }
  bool InLoop() const { return inLoop_; }
  // Only a running loop is ended; without one the window is left as it is.
  void EndLoop(ModalResult result) {
    if (inLoop_) done(result);
  }

  void Show() {
    // Centred only when not visible, so a window already on screen keeps its place.
    if (!isVisible()) CentreOnScreen(this);
    show();
  }

  // A second call does nothing; what the blocker reports as blocked is kept so that UnsetModal
  // releases the same windows.
  void SetModal() {
    if (modal_) return;
    blocked_ = InputBlocker::Of(*qApp).Block(this);
    modal_ = true;
    Show();
    raise();
    activateWindow();
  }
  bool IsModal() const { return modal_; }
  // Returns whether a block was released, so the caller knows the window may now be closed.
  bool UnsetModal() {
    if (!modal_) return false;
    InputBlocker::Of(*qApp).Release(blocked_, this);
    blocked_.clear();
    modal_ = false;
    return true;
  }

 protected:
  // Esc presses "Отмена" when the window has it.
  void reject() override {
    // The base reject is not called, so Esc never closes or hides the window by itself.
    if (cancel_->isVisibleTo(this)) Answer(mrCancel);
  }

  // Inside a loop the close box answers Cancel even when the Отмена button is hidden.
  void closeEvent(QCloseEvent* event) override {
    if (inLoop_) {
      done(mrCancel);
    } else if (modal_) {
      // Modal without a loop: only the job ends it, as it ends the loop.
      event->ignore();
    } else {
      QDialog::closeEvent(event);
    }
  }

 private:
  static QPushButton* NewButton(QWidget* panel, const char* name, const char* caption,
                                QRect place) {
    auto* button = new QPushButton(caption, panel);
    button->setObjectName(name);
    button->setGeometry(place);
    // With autoDefault off, a focused button does not become the one Enter presses.
    button->setAutoDefault(false);
    return button;
  }

  // A button answers the modal loop; without one, "Скрыть" still hides the window, and
  // "Отмена" has nobody to tell.
  void Answer(ModalResult result) {
    if (inLoop_) {
      done(result);
    } else if (result == mrOk && !modal_) {
      hide();
    }
  }

  // The range 0 to 0 makes QProgressBar show a busy bar. A negative maximum counts as 0 and the
  // position is clamped: maximum 50 with position 70 shows 50 of 50.
  void ShowBar() {
    if (!determinate_) {
      bar_->setRange(0, 0);
      return;
    }
    bar_->setRange(0, std::max(0, max_));
    bar_->setValue(std::clamp(position_, 0, std::max(0, max_)));
  }

  QLabel* caption_ = nullptr;
  FittedLabel* info_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  // Mode, maximum and position are kept apart from the bar, so leaving the running mode restores
  // the last range and position.
  bool determinate_ = true;
  int max_ = 100;
  int position_ = 0;
  bool inLoop_ = false;
  bool modal_ = false;
  InputBlocker::Blocked blocked_;
};

class StatusWindow : public IStatusView {
 public:
  explicit StatusWindow(const StatusViewOptions& options)
      : dialog_(std::make_unique<StatusDialog>(options)) {}

  // The block is released first, so the other windows take input again even when the dialog
  // outlives this object.
  ~StatusWindow() override {
    dialog_->UnsetModal();
    if (dialog_->InLoop()) {
      // The loop still runs below this call; the window goes once it has returned.
      dialog_->EndLoop(mrClose);
      // The dialog goes to Qt's deferred deletion; without a running loop the unique_ptr deletes
      // it here.
      dialog_.release()->deleteLater();
    }
  }

  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  void SetCaption(const std::string& text) override { dialog_->SetCaption(text); }
  void SetInfo(const std::string& text) override { dialog_->SetInfo(text); }
  void SetProgressMode(bool determinate) override { dialog_->SetProgressMode(determinate); }
  void SetMax(int max) override { dialog_->SetMax(max); }
  void SetPosition(int position) override { dialog_->SetPosition(position); }
  ModalResult ShowModal() override { return dialog_->RunModal(); }
  void Show() override { dialog_->Show(); }
  void Hide() override { dialog_->hide(); }
  // Modal without a loop, the window stays while it blocks the others: UnsetModal closes it.
  void Close() override {
    if (dialog_->InLoop()) {
      dialog_->EndLoop(mrClose);
    } else if (!dialog_->IsModal()) {
      dialog_->hide();
    }
  }
  void SetModal() override { dialog_->SetModal(); }
  void UnsetModal() override {
    if (dialog_->UnsetModal()) Close();
  }

 private:
  std::unique_ptr<StatusDialog> dialog_;
};

}  // namespace

// The returned pointer owns the window; when the last reference goes, the destructor ends any loop
// and block.
std::shared_ptr<IStatusView> CreateStatusWindow(const StatusViewOptions& options) {
  return std::make_shared<StatusWindow>(options);
}

}  // namespace xel2
