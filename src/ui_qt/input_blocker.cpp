/*
 * Refuses user input to chosen windows through an event filter installed on the application. Block
 * records each visible top-level window except the modal one with a count, so nested blocks add
 * up, and records the modal window last in modals_. Release must be given the list that Block
 * answered and the same modal window; it lowers each count and drops a window when its count
 * reaches zero. A refused click alerts the latest modal window that still exists, beeps and emits
 * InputRefused.
 */
#include "ui_qt/input_blocker.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>

namespace xel2 {

namespace {

bool IsUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      return true;
    case QEvent::Close:
      // The user's close box; the program may still close a blocked window.
      return event.spontaneous();
    default:
      return false;
  }
}

// Presses and double-clicks only, not releases, so one click alerts once.
bool IsClick(const QEvent& event) {
  return event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick ||
         event.type() == QEvent::NonClientAreaMouseButtonPress;
}

}  // namespace

// Parented to the application, which owns it; the filter sees every event the application
// delivers.
InputBlocker::InputBlocker(QObject* application) : QObject(application) {
  application->installEventFilter(this);
}

InputBlocker& InputBlocker::Of(QApplication& application) {
  // Finds the blocker made earlier, so there is at most one per application.
  auto* blocker = application.findChild<InputBlocker*>(QString(), Qt::FindDirectChildrenOnly);
  if (blocker == nullptr) blocker = new InputBlocker(&application);
  return *blocker;
}

InputBlocker::Blocked InputBlocker::Block(QWidget* modal) {
  Blocked windows;
  // Only windows that are top-level and visible at this call are blocked; windows opened later
  // stay free.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == modal || !window->isVisible()) continue;
    windows.emplace_back(window);
    Entry& entry = blocked_[window];
    // The destroyed connection is made only on a window's first block; later blocks just raise the
    // count.
    if (entry.Count++ == 0) {
      entry.Destroyed = connect(window, &QObject::destroyed, this,
                                [this](QObject* gone) { blocked_.remove(gone); });
    }
  }
  modals_.emplace_back(modal);
  return windows;
}

void InputBlocker::Release(const Blocked& windows, QWidget* modal) {
  for (const QPointer<QWidget>& window : windows) {
    auto found = blocked_.find(window.data());
    // A window already destroyed was removed by the destroyed handler.
    if (window.isNull() || found == blocked_.end()) continue;
    if (--found->Count > 0) continue;
    disconnect(found->Destroyed);
    blocked_.erase(found);
  }
  // Removes one record of modal, matching one Block.
  auto it = std::find(modals_.begin(), modals_.end(), modal);
  if (it != modals_.end()) modals_.erase(it);
}

bool InputBlocker::Refuses(QObject* watched, QEvent* event) const {
  if (blocked_.isEmpty() || !watched->isWidgetType()) return false;
  // A child widget's events count for its top-level window.
  const QWidget* window = static_cast<QWidget*>(watched)->window();
  return blocked_.contains(window) && IsUserInput(*event);
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
  if (!Refuses(watched, event)) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    // Taken as the widget's own key, so no shortcut of the blocked window fires; the key
    // itself is refused next.
    event->accept();
    return true;
  }
  // Taken, so it does not travel on to the parent widgets (and past this filter again).
  event->accept();
  if (IsClick(*event)) {
    QWidget* modal = nullptr;
    // The latest modal window still alive; destroyed ones read as null and are skipped.
    for (auto it = modals_.rbegin(); it != modals_.rend() && modal == nullptr; ++it) modal = *it;
    if (modal != nullptr) {
      QApplication::alert(modal);
      QApplication::beep();
      emit InputRefused(modal);
    }
  }
  return true;
}

}  // namespace xel2
