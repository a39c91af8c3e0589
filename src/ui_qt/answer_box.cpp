#include "ui_qt/answer_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <map>

#include "ui/line_breaks.h"
#include "ui_qt/caption_width.h"
#include "ui_qt/qt_text.h"

namespace xel2 {

namespace {

QMessageBox::Icon BoxIcon(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::Error:
      return QMessageBox::Critical;
    case DialogIcon::Question:
      return QMessageBox::Question;
    case DialogIcon::Warning:
      return QMessageBox::Warning;
    case DialogIcon::Information:
      return QMessageBox::Information;
    case DialogIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// A QMessageBox answers Esc and the close box only through one of its buttons; here they give
// the escape answer also when no button carries it.
class AnswerBox : public QMessageBox {
 public:
  AnswerBox(const AnswerBoxRequest& request, QWidget* parent)
      : QMessageBox(parent), answer_(request.EscapeAnswer), escape_(request.EscapeAnswer) {
    setWindowTitle(ToQString(request.Caption));
    // Server texts reach this box: never read as markup.
    setTextFormat(Qt::PlainText);
    setText(ToQString(NormalizeLineBreaks(request.Text)));
    setIcon(BoxIcon(request.Icon));
    for (const DialogButton& button : request.Buttons) AddButton(button, request);
    KeepCaptionWhole();
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* clicked) {
      const auto found = results_.find(clicked);
      if (found != results_.end()) answer_ = found->second;
    });
  }

  ModalResult Answer() const { return answer_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Cancel)) {
      PressEscape();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }

  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    PressEscape();
  }

 private:
  void AddButton(const DialogButton& button, const AnswerBoxRequest& request) {
    // One role for all keeps the order the rules decided; the desktop's button order would
    // otherwise sort them by role.
    QPushButton* pushButton = addButton(ToQString(button.Caption), QMessageBox::ActionRole);
    results_[pushButton] = button.Result;
    if (button.Result == request.DefaultAnswer && defaultButton() == nullptr) {
      setDefaultButton(pushButton);
    }
    if (button.Result == request.EscapeAnswer && escapeButton() == nullptr) {
      setEscapeButton(pushButton);
    }
  }

  // The box sizes itself to its text, and a short text leaves the caption too little room: the
  // layout is kept as wide as the caption needs. The box lays its parts out anew whenever its
  // icon or texts change, so this comes after them.
  void KeepCaptionWhole() {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (grid == nullptr) return;
    const QMargins margins = grid->contentsMargins();
    const int width = CaptionWidth(windowTitle()) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }

  void PressEscape() {
    if (QAbstractButton* button = escapeButton()) {
      button->click();
      return;
    }
    answer_ = escape_;
    done(QDialog::Rejected);
  }

  ModalResult answer_;
  const ModalResult escape_;
  std::map<QAbstractButton*, ModalResult> results_;
};

}  // namespace

ModalResult RunAnswerBox(const AnswerBoxRequest& request) {
  AnswerBox box(request, QApplication::activeWindow());
  box.exec();
  return box.Answer();
}

}  // namespace xel2
