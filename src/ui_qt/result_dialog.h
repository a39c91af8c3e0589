// What the two message windows share: a dialog that answers the results its request names
// for Enter, Esc and the close box, copies its request's text with Ctrl+C wherever the focus
// is, and read-only memos.
#pragma once

#include <QDialog>
#include <QIcon>
#include <string>

#include "ui/dialog_types.h"

class QPlainTextEdit;
class QPushButton;

namespace xel2 {

class ResultDialog : public QDialog {
 public:
  // defaultResult: answered by Enter when no button has the focus (mrNone: Enter does
  // nothing); cancelResult: by Esc and the close box; copyText: put on the clipboard by Ctrl+C.
  ResultDialog(ModalResult defaultResult, ModalResult cancelResult, const std::string& copyText);

  // A button of the window that answers result; it is the default button when result is the
  // request's default.
  QPushButton* NewResultButton(QWidget* parent, const std::string& caption, ModalResult result);

  // Answers the result, whether or not the window runs modally.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ModalResult defaultResult_;
  ModalResult cancelResult_;
};

// A read-only, borderless memo of text. keyboardSelectable: it shows a caret and Ctrl+A selects
// all of it; otherwise it has no caret. A read-only memo takes no Ctrl+C, so the window's copy
// shortcut answers it even there.
QPlainTextEdit* NewReadOnlyMemo(QWidget* parent, const char* objectName, const std::string& text,
                                bool keyboardSelectable);

// The style's picture for icon; empty for DialogIcon::None.
QIcon DialogIconImage(DialogIcon icon);

}  // namespace xel2
