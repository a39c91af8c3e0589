// TMsgDlg, the system's own message dialog: a message with an icon, an optional detail text
// behind ">>", the buttons of a button set with this dialog's own Russian captions, and Ctrl+C
// to copy it all. This file decides what the dialog shows (texts, buttons, which of them Enter
// and Esc press) and hands that to the UI seam, so every implementation shows the same dialog.
//
// GUI thread only: the Show... functions show a modal dialog and answer its modal result.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog_types.h"
#include "ui/message_dialog.h"

namespace xel2 {

// The user text and the technical text of an exception as the dialog shows them.
struct TExceptionText {
  std::string Msg;
  std::string Info;

  friend bool operator==(const TExceptionText&, const TExceptionText&) = default;
};

class TMsgDlg {
 public:
  // --- the decisions ---

  // The buttons of a set in bit order with their captions and results. "ОK" is a Cyrillic О
  // and a Latin K; no and cancel both read "Нет" and answer mrCancel; abort reads "Отмена" and
  // answers mrAbort. Help is left out: there is no help to open.
  static std::vector<DialogButton> SetButtons(TMsgDlgButtons AButtons);
  // Enter: yes, else OK, when the set has them; mrNone otherwise.
  static ModalResult SetDefault(TMsgDlgButtons AButtons);
  // Esc: "Отмена" (mrAbort) when the set has abort, else mrCancel.
  static ModalResult SetCancel(TMsgDlgButtons AButtons);
  // The side buttons ("OK" and ">>" beside the message, in a sizable window) serve every error
  // dialog and a dialog with a detail text and no buttons of its own.
  static bool HasSideButtons(TMsgDlgType ADlgType, std::string_view AInfo, TMsgDlgButtons AButtons);
  // AMsg trimmed, with a full stop unless it ends in ".", "!" or "?". An empty message stays
  // empty, except in an error dialog, where it reads "Ошибка.".
  static std::string MessageText(TMsgDlgType ADlgType, std::string_view AMsg);
  // The whole dialog. The caption is ACaption, or the application's title when ACaption is
  // empty; with AExpandInfo a non-empty detail text is open from the start. Ctrl+C copies the
  // caption, AMsg and AInfo, one per line, trimmed.
  static MessageDialogRequest Request(TMsgDlgType ADlgType, const std::string& AMsg,
                                      const std::string& AInfo, TMsgDlgButtons AButtons,
                                      const std::string& ACaption = "", bool AExpandInfo = false);
  // The message of E (Msg of an ENError, the message of any other exception) and, for an
  // ENError, its Info. A COM automation error (EOleException) whose message is XML gives the
  // CDATA of the first MESSAGE and of the first ALTERMSG anywhere below the root instead (""
  // for a missing one); one that is not XML gives its message and no detail. In both texts a
  // line feed without a carriage return before it becomes "\r\n".
  static TExceptionText ExceptionText(const std::exception& E);

  // --- the dialogs ---

  static ModalResult ShowDlg(TMsgDlgType ADlgType, const std::string& AMsg,
                             const std::string& AInfo, TMsgDlgButtons AButtons);
  static ModalResult ShowDlg(TMsgDlgType ADlgType, const std::string& AMsg,
                             const std::string& AInfo, TMsgDlgButtons AButtons,
                             const std::string& ACaption, bool AExpandInfo);
  static ModalResult ShowConfirmation(const std::string& AMsg, TMsgDlgButtons AButtons);
  static ModalResult ShowInformation(const std::string& AMsg, TMsgDlgButtons AButtons);
  // Information with the side buttons when AInfo is not empty, else without any button (Esc
  // and the close box end it).
  static ModalResult ShowInformation(const std::string& AMsg, const std::string& AInfo);
  static ModalResult ShowWarning(const std::string& AMsg, TMsgDlgButtons AButtons);
  // An error dialog with the side buttons showing ExceptionText(E).
  static ModalResult ShowException(const std::exception& E);
  static ModalResult ShowException(const TExceptionText& AText);
};

}  // namespace xel2
