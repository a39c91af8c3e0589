/*
 * Maps a button set to captions and results through kFaces, which is indexed by the TMsgDlgBtn
 * value, and chooses the answers for Enter and Esc.
 */
#include "ui/standard_dialog.h"

#include "ui/button_faces.h"

namespace xel2 {

namespace {

// Help has no button: there is no help system to open, and its button would not close the
// dialog.
constexpr ButtonFaces kFaces = {{
    {"Да", mrYes},
    {"Нет", mrNo},
    {"OK", mrOk},
    {"Отмена", mrCancel},
    {"Прервать", mrAbort},
    {"Повторить", mrRetry},
    {"Пропустить", mrIgnore},
    {"Все", mrAll},
    {"Нет для всех", mrNoToAll},
    {"Да для всех", mrYesToAll},
    {nullptr, mrNone},
    {"Закрыть", mrClose},
}};

ModalResult ResultOf(TMsgDlgBtn b) {
  // The row order of kFaces must match the TMsgDlgBtn values, because this lookup indexes the
  // table directly by the enum value.
  return kFaces[static_cast<int>(b)].Result;
}

}  // namespace

std::vector<DialogButton> StandardDialogButtons(TMsgDlgButtons buttons) {
  return ButtonsOf(buttons, kFaces);
}

ModalResult StandardDialogDefault(TMsgDlgButtons buttons) {
  if (buttons.Contains(TMsgDlgBtn::Ok)) return mrOk;
  if (buttons.Contains(TMsgDlgBtn::Yes)) return mrYes;
  const std::vector<DialogButton> shown = StandardDialogButtons(buttons);
  // Example: for a set of {No, Cancel}, which offers neither OK nor Yes, Enter answers mrNo, the
  // first button in bit order.
  return shown.empty() ? mrNone : shown.front().Result;
}

ModalResult StandardDialogCancel(TMsgDlgButtons buttons) {
  for (TMsgDlgBtn b : {TMsgDlgBtn::Cancel, TMsgDlgBtn::No, TMsgDlgBtn::Ok}) {
    if (buttons.Contains(b)) return ResultOf(b);
  }
  // A set containing none of Cancel, No or OK answers mrCancel.
  return mrCancel;
}

}  // namespace xel2
