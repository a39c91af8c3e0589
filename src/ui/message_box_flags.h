// The flags and answers of the standard message box, numbered as the Windows MessageBox the
// callers were written against (flags 16 and 64 appear as numbers in stored texts and calls),
// and the plain rules that turn flags into what a box shows. Every implementation of the box
// uses these rules, so the windowed and the console box offer the same buttons.
#pragma once

#include <string>
#include <vector>

#include "ui/dialog_types.h"

namespace xel2 {

// Buttons (the low four bits).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
inline constexpr unsigned MB_TYPEMASK = 0xF;

// Icons.
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;

// Which button is the default (Enter).
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFBUTTON4 = 0x300;
inline constexpr unsigned MB_DEFMASK = 0xF00;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// The answers of the buttons in the order they are shown. A button code the box does not
// know is shown as a plain OK box, so a caller's typo never leaves a box without a button.
std::vector<int> MessageBoxAnswers(unsigned flags);

// The answer of the default button; a default beyond the last button falls back to the first.
int MessageBoxDefaultAnswer(unsigned flags);

// The answer that says "no" to the box: Cancel when offered, else No, else Abort; a box with
// one button has only that one.
int MessageBoxDeclineAnswer(unsigned flags);

DialogIcon MessageBoxIconOf(unsigned flags);

// The caption the box shows for an answer's button; empty for a number that is no answer.
std::string MessageBoxAnswerCaption(int answer);

// The buttons of the box in the order shown, each with its caption and answer.
std::vector<DialogButton> MessageBoxButtons(unsigned flags);

}  // namespace xel2
