// Modality without a modal loop: while a status window is made modal, the windows that were
// visible then take no clicks, keys or close requests from the user, and a click on one of
// them draws attention to the modal window instead (it is alerted and a beep sounds). Windows
// opened later are not blocked, so a message shown meanwhile can still be answered.
//
// Blocks nest: a window blocked by two modal windows is freed only when both let it go.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace xel2 {

// GUI thread. One per application, owned by it (see Of).
class InputBlocker : public QObject {
  Q_OBJECT

 public:
  // The application's blocker, made on first use; it lives as long as the application.
  static InputBlocker& Of(QApplication& application);

  using Blocked = std::vector<QPointer<QWidget>>;

  // Blocks every visible top-level window except modal, and makes modal the one that clicks on
  // them alert. Answers the windows blocked, for Release.
  Blocked Block(QWidget* modal);
  // Lets the windows that Block answered go (those still alive), once for each Block.
  void Release(const Blocked& windows, QWidget* modal);

  bool IsBlocked(const QWidget* window) const { return blocked_.contains(window); }

 signals:
  // A click on a blocked window was refused; modal is the window it was referred to.
  void InputRefused(QWidget* modal);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit InputBlocker(QObject* application);

  bool Refuses(QObject* watched, QEvent* event) const;

  // How many modal windows block each window; a window destroyed meanwhile leaves at once.
  struct Entry {
    int Count = 0;
    QMetaObject::Connection Destroyed;
  };
  QHash<const QObject*, Entry> blocked_;
  // The modal windows, the latest last.
  std::vector<QPointer<QWidget>> modals_;
};

}  // namespace xel2
