// Helpers of the window tests: letting Qt's events run until something has happened (bounded,
// so a fault fails the test instead of hanging it), answering a modal window from inside its
// own loop, and finding a window's controls by name.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

namespace xel2::testing {

// Far beyond what any event takes on a loaded machine under the sanitizers; only a fault
// waits this long.
inline constexpr int kPumpLimitMs = 10000;

// The answer of a modal window that the test's act left open: WhenModal ends it with this, so
// a failed expectation ends the loop instead of hanging the test.
inline constexpr int kLeftOpen = -1;

// Lets Qt's events run until done() holds; false when it did not within the limit.
inline bool PumpUntil(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(kPumpLimitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

struct ModalAct {
  std::function<void(QDialog&)> Act;
  QDeadlineTimer Deadline{kPumpLimitMs};
};

inline void ActOnModal(QDialog& modal, const std::function<void(QDialog&)>& act) {
  QPointer<QDialog> dialog = &modal;
  // Keys and the window's shortcuts need it active, which no window manager does here.
  dialog->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
  act(*dialog);
  if (dialog && dialog->isVisible()) dialog->done(kLeftOpen);
}

inline void PollForModal(const std::shared_ptr<ModalAct>& state) {
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    ActOnModal(*modal, state->Act);
    return;
  }
  if (state->Deadline.hasExpired()) {
    ADD_FAILURE() << "no modal window came up";
    return;
  }
  QTimer::singleShot(10, [state] { PollForModal(state); });
}

// Runs act on the modal window once it is up, from inside the window's own loop, after making
// it active (as a window manager would). A window that never comes fails the test; one that
// act left open is ended with kLeftOpen.
inline void WhenModal(std::function<void(QDialog&)> act) {
  auto state = std::make_shared<ModalAct>();
  state->Act = std::move(act);
  QTimer::singleShot(0, [state] { PollForModal(state); });
}

// The child of window named name, failing the test when there is none.
template <typename T>
T* Child(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

}  // namespace xel2::testing
