// The small always-on-top progress window (ProgForm): a picture, one status line and the bar.
// The engines change its status per file and let events run per downloaded piece, so the
// window takes every change at once but shows the latest at most kRefreshesPerSecond times a
// second: a quick run costs no repaint per file.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <string>

#include "ui/progress_view.h"

class QLabel;
class QProgressBar;

namespace xel2 {

// GUI thread only. Hidden until Show; Close and the destructor close it. Nothing the user does
// closes or hides it: it asks the window manager for no caption buttons, and Esc, the window
// manager's close and minimise leave it where it is; it goes when its owner closes it.
class ProgressWindow : public QDialog, public IProgressView {
 public:
  static constexpr int kRefreshesPerSecond = 10;
  // The client area as designed, in pixels at 96 dpi.
  static constexpr int kClientWidth = 490;
  static constexpr int kClientHeight = 58;

  ProgressWindow(const std::string& caption, const std::string& status);

  void Show() override;
  void SetStatus(const std::string& text) override;
  void SetMax(int max) override;
  void SetPosition(int position) override;
  void SetStepPart(int part) override;
  void Close() override;

  // Esc: a dialog's way out, which this one has not.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The latest values; shown by Refresh.
  struct Values {
    QString Status;
    int Max = kProgressMax;
    int Position = 0;
    int StepPart = 0;
  };

  void Changed();
  void Refresh();
  void ShowBar();
  void ShowStatus();

  QLabel* image_;
  QLabel* status_;
  QProgressBar* bar_;
  Values values_;
  QElapsedTimer sinceRefresh_;
  QTimer pendingRefresh_;
  bool closing_ = false;
};

}  // namespace xel2
