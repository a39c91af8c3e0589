// TDlg: the small questions and notices of the program over the platform's standard message
// dialog (standard_dialog.h decides its captions and which buttons Enter and Esc press). The
// silent abort (EAbort) they may raise unwinds the current operation without a further word.
//
// GUI thread only: each shows a modal box captioned with the application's title.
#pragma once

#include <string>

#include "ui/dialog_types.h"

namespace xel2 {

class TDlg {
 public:
  // The buttons a box of ADlgType offers: AButtons, or for an empty set yes and no in a
  // confirmation and OK in every other type.
  static TMsgDlgButtons MsgBoxButtons(TMsgDlgType ADlgType, TMsgDlgButtons AButtons);

  // Answers the result of the button pressed.
  static ModalResult MsgBox(const std::string& AMsg, TMsgDlgType ADlgType,
                            TMsgDlgButtons AButtons = {});
  // A confirmation with yes, no and cancel.
  static ModalResult YesNoCancel(const std::string& AMsg);
  // A confirmation with yes and no, and cancel with ACancelBtn. True for yes (or OK), false for
  // no; cancel raises the silent abort.
  static bool Confirm(const std::string& AMsg, bool ACancelBtn = false);
  // A notice with OK; with AbortMode the silent abort is raised once it is closed, so that a
  // caller can tell and end the running operation in one call.
  static void Info(const std::string& AMsg, bool AbortMode = false);
  static void Warn(const std::string& AMsg, bool AbortMode = false);
  static void Error(const std::string& AMsg, bool AbortMode = false);
};

}  // namespace xel2
