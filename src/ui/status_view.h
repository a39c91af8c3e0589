// The status window of a server job that runs on after the call that started it: a caption
// line, the current step, a determinate or running bar, and the buttons "Скрыть" (leave the
// job running without the window) and "Отмена" (cancel the job). The job layer's adapter keeps
// the values it sets and decides when to show, hide and close.
#pragma once

#include <string>

#include "ui/dialog_types.h"

namespace xel2 {

struct StatusViewOptions {
  bool CancelButton = false;  // "Отмена": answers mrCancel, also on Esc
  bool HideButton = false;    // "Скрыть": answers mrOk
};

// GUI thread only; the job worker reaches it through the main-thread calls of the seam.
class IStatusView {
 public:
  virtual ~IStatusView() = default;

  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetInfo(const std::string& text) = 0;
  // true: a bar of SetMax and SetPosition; false: a running bar without position.
  virtual void SetProgressMode(bool determinate) = 0;
  virtual void SetMax(int max) = 0;
  virtual void SetPosition(int position) = 0;

  // Shows the window modally and runs the event loop until a button is pressed (mrOk for
  // "Скрыть", mrCancel for "Отмена" and Esc) or Close is called (mrClose).
  virtual ModalResult ShowModal() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Ends a running ShowModal with mrClose; otherwise closes the window.
  virtual void Close() = 0;
  // Makes the window modal without an event loop of its own: until UnsetModal the program's
  // other windows take no clicks. Nested calls on several status windows are allowed; a
  // window is freed only by the last UnsetModal.
  virtual void SetModal() = 0;
  // Undoes SetModal, then closes. Does nothing without a SetModal before it.
  virtual void UnsetModal() = 0;
};

}  // namespace xel2
