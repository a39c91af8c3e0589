/*
 * Turns message-box flags into what the box shows by masking one field at a time: the low four
 * bits pick the list of answers, the next four the icon, and the next four the index of the
 * default button. The default answer, the decline answer and the button list are each derived from
 * MessageBoxAnswers, so they always agree with the buttons shown.
 */
#include "ui/message_box_flags.h"

#include <algorithm>

namespace xel2 {

namespace {

bool Offers(const std::vector<int>& answers, int answer) {
  return std::find(answers.begin(), answers.end(), answer) != answers.end();
}

}  // namespace

std::vector<int> MessageBoxAnswers(unsigned flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
      return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
      return {IDOK};
  }
}

int MessageBoxDefaultAnswer(unsigned flags) {
  const std::vector<int> answers = MessageBoxAnswers(flags);
  // Shifting the default field down gives a button index: MB_DEFBUTTON3 (0x200) gives 2, the
  // Cancel of MB_YESNOCANCEL, while a two-button box falls back to its first button.
  const size_t index = (flags & MB_DEFMASK) >> 8;
  return index < answers.size() ? answers[index] : answers.front();
}

int MessageBoxDeclineAnswer(unsigned flags) {
  const std::vector<int> answers = MessageBoxAnswers(flags);
  // The order matters: MB_YESNOCANCEL offers both Cancel and No and declines with Cancel.
  for (int answer : {IDCANCEL, IDNO, IDABORT}) {
    if (Offers(answers, answer)) return answer;
  }
  // Reached only by the one-button OK box, since every other answer list holds Cancel, No or
  // Abort.
  return answers.front();
}

DialogIcon MessageBoxIconOf(unsigned flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
      return DialogIcon::Error;
    case MB_ICONQUESTION:
      return DialogIcon::Question;
    case MB_ICONWARNING:
      return DialogIcon::Warning;
    case MB_ICONINFORMATION:
      return DialogIcon::Information;
    default:
      return DialogIcon::None;
  }
}

std::string MessageBoxAnswerCaption(int answer) {
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Отмена";
    case IDABORT:
      return "Прервать";
    case IDRETRY:
    case IDTRYAGAIN:
      return "Повторить";
    case IDIGNORE:
      return "Пропустить";
    case IDYES:
      return "Да";
    case IDNO:
      return "Нет";
    case IDCONTINUE:
      return "Продолжить";
    default:
      return {};
  }
}

std::vector<DialogButton> MessageBoxButtons(unsigned flags) {
  std::vector<DialogButton> buttons;
  for (int answer : MessageBoxAnswers(flags)) {
    buttons.push_back({MessageBoxAnswerCaption(answer), answer});
  }
  return buttons;
}

}  // namespace xel2
