// Helpers of the window tests: letting Qt's events run until something has happened (bounded,
// so a fault fails the test instead of hanging it), and answering a modal window from inside
// its own loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

namespace xel2::testing {

// Far beyond what any event takes on a loaded machine under the sanitizers; only a fault
// waits this long.
inline constexpr int kPumpLimitMs = 10000;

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
  std::function<void(QWidget&)> Act;
  QDeadlineTimer Deadline{kPumpLimitMs};
};

inline void PollForModal(const std::shared_ptr<ModalAct>& state) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr) {
    state->Act(*modal);
    return;
  }
  if (state->Deadline.hasExpired()) {
    ADD_FAILURE() << "no modal window came up";
    return;
  }
  QTimer::singleShot(10, [state] { PollForModal(state); });
}

// Runs act on the modal window once it is up, from inside the window's own loop. A window that
// never comes fails the test.
inline void WhenModal(std::function<void(QWidget&)> act) {
  auto state = std::make_shared<ModalAct>();
  state->Act = std::move(act);
  QTimer::singleShot(0, [state] { PollForModal(state); });
}

}  // namespace xel2::testing
