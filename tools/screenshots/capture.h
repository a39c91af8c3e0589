// Taking the picture of a window the program shows, in the frame the window manager gives it:
// a modal dialog is caught from inside its own loop, a modeless window once it has been laid
// out, framed and painted.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace xel2::screenshots {

// What is done to a window before its picture is taken (a button pressed, a size set).
using Prepare = std::function<void(QWidget&)>;

// Runs show, which opens a modal dialog and waits for its answer; once the dialog is up it is
// prepared, saved to path and rejected. Throws std::runtime_error when no dialog came up.
void CaptureModal(const QString& path, const std::function<void()>& show,
                  const Prepare& prepare = {});

// Lets window settle, prepares it, saves it to path.
void CaptureWindow(const QString& path, QWidget& window, const Prepare& prepare = {});

// The shown top-level window titled title; throws std::runtime_error when there is none.
QWidget& ShownWindow(const QString& title);

// The shown top-level window whose object name is objectName; throws std::runtime_error when
// there is none.
QWidget& ShownWindowNamed(const QString& objectName);

// Presses the button named objectName inside window; throws when it has none.
void Press(QWidget& window, const char* objectName);

}  // namespace xel2::screenshots
