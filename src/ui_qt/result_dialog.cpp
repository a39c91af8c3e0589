/*
 * ResultDialog is a QDialog whose every way out ends in done(result). NewResultButton's buttons
 * answer their own result, Esc and the close box reach reject and answer cancelResult_, and an
 * Enter nothing else took answers defaultResult_. A window-wide Ctrl+C shortcut copies the text
 * given at construction. NewReadOnlyMemo and DialogIconImage build the memos and the style icon
 * the message windows show.
 */
#include "ui_qt/result_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>

#include "ui_qt/qt_text.h"

namespace xel2 {

ResultDialog::ResultDialog(ModalResult defaultResult, ModalResult cancelResult,
                           const std::string& copyText)
    : defaultResult_(defaultResult), cancelResult_(cancelResult) {
  auto* copy = new QShortcut(QKeySequence::Copy, this);
  // WindowShortcut makes it fire wherever the focus is in this window. The text is converted once
  // and copied into the lambda.
  copy->setContext(Qt::WindowShortcut);
  const QString text = ToQString(copyText);
  connect(copy, &QShortcut::activated, this,
          [text] { QGuiApplication::clipboard()->setText(text); });
}

QPushButton* ResultDialog::NewResultButton(QWidget* parent, const std::string& caption,
                                           ModalResult result) {
  auto* button = new QPushButton(ToQString(caption), parent);
  // mrNone never marks a default button, even when defaultResult_ is mrNone as well.
  button->setDefault(result != mrNone && result == defaultResult_);
  connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
  return button;
}

void ResultDialog::reject() {
  done(cancelResult_);
}

void ResultDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Only a plain Enter is taken here; Enter with a modifier and every other key go on to QDialog.
  if (enter && event->modifiers() == Qt::NoModifier) {
    // A focused button took its own Enter before this; here nothing else has answered it.
    if (defaultResult_ != mrNone) done(defaultResult_);
    return;
  }
  QDialog::keyPressEvent(event);
}

QPlainTextEdit* NewReadOnlyMemo(QWidget* parent, const char* objectName, const std::string& text,
                                bool keyboardSelectable) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(objectName);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setTextInteractionFlags(keyboardSelectable
                                    ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                    : Qt::TextSelectableByMouse);
  memo->setPlainText(ToQString(text));
  return memo;
}

QIcon DialogIconImage(DialogIcon icon) {
  QStyle* style = QApplication::style();
  switch (icon) {
    case DialogIcon::Error:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case DialogIcon::Question:
      return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case DialogIcon::Warning:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case DialogIcon::Information:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case DialogIcon::None:
      break;
  }
  // DialogIcon::None, and any value the switch does not name, give a null icon.
  return {};
}

}  // namespace xel2
