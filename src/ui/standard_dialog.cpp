#include "ui/standard_dialog.h"

namespace xel2 {

namespace {

struct ButtonFace {
  const char* Caption;
  ModalResult Result;
};

// Indexed by TMsgDlgBtn.
constexpr ButtonFace kFaces[TMsgDlgButtons::kCount] = {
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
    {"Справка", mrNone},
    {"Закрыть", mrClose},
};

ModalResult ResultOf(TMsgDlgBtn b) {
  return kFaces[static_cast<int>(b)].Result;
}

}  // namespace

std::vector<DialogButton> StandardDialogButtons(TMsgDlgButtons buttons) {
  std::vector<DialogButton> shown;
  for (int i = 0; i < TMsgDlgButtons::kCount; ++i) {
    const auto b = static_cast<TMsgDlgBtn>(i);
    if (b == TMsgDlgBtn::Help || !buttons.Contains(b)) continue;
    shown.push_back({kFaces[i].Caption, kFaces[i].Result});
  }
  return shown;
}

ModalResult StandardDialogDefault(TMsgDlgButtons buttons) {
  if (buttons.Contains(TMsgDlgBtn::Ok)) return mrOk;
  if (buttons.Contains(TMsgDlgBtn::Yes)) return mrYes;
  const std::vector<DialogButton> shown = StandardDialogButtons(buttons);
  return shown.empty() ? mrNone : shown.front().Result;
}

ModalResult StandardDialogCancel(TMsgDlgButtons buttons) {
  for (TMsgDlgBtn b : {TMsgDlgBtn::Cancel, TMsgDlgBtn::No, TMsgDlgBtn::Ok}) {
    if (buttons.Contains(b)) return ResultOf(b);
  }
  return mrCancel;
}

}  // namespace xel2
