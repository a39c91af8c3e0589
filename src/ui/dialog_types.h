// The vocabulary every dialog of the seam shares: the answers a window gives (modal results),
// the buttons it offers, and the dialog types and button sets of the message dialogs. The
// numbers are the ones the rest of the system stores and compares, so they must not change.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace xel2 {

// The answer of a modal window. mrNone means "not answered yet".
using ModalResult = int;
inline constexpr ModalResult mrNone = 0;
inline constexpr ModalResult mrOk = 1;
inline constexpr ModalResult mrCancel = 2;
inline constexpr ModalResult mrAbort = 3;
inline constexpr ModalResult mrRetry = 4;
inline constexpr ModalResult mrIgnore = 5;
inline constexpr ModalResult mrYes = 6;
inline constexpr ModalResult mrNo = 7;
inline constexpr ModalResult mrClose = 8;
inline constexpr ModalResult mrAll = 12;
inline constexpr ModalResult mrNoToAll = 13;
inline constexpr ModalResult mrYesToAll = 14;

// One button of a dialog whose buttons were decided by the dialog's logic: an implementation
// shows Caption as given and answers Result when it is pressed.
struct DialogButton {
  std::string Caption;
  ModalResult Result = mrNone;

  friend bool operator==(const DialogButton&, const DialogButton&) = default;
};

enum class DialogIcon { None, Error, Question, Warning, Information };

// Decides the icon and the sound of a message dialog; Custom has neither.
enum class TMsgDlgType { Warning, Error, Information, Confirmation, Custom };

constexpr DialogIcon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning:
      return DialogIcon::Warning;
    case TMsgDlgType::Error:
      return DialogIcon::Error;
    case TMsgDlgType::Information:
      return DialogIcon::Information;
    case TMsgDlgType::Confirmation:
      return DialogIcon::Question;
    case TMsgDlgType::Custom:
      break;
  }
  return DialogIcon::None;
}

// The members of a button set, in the order of their bits (bit 0 is Yes).
enum class TMsgDlgBtn {
  Yes,
  No,
  Ok,
  Cancel,
  Abort,
  Retry,
  Ignore,
  All,
  NoToAll,
  YesToAll,
  Help,
  Close
};

// A set of TMsgDlgBtn. Iterating in bit order is what decides the order of the buttons shown.
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) bits_ |= Bit(b);
  }

  constexpr bool Contains(TMsgDlgBtn b) const { return (bits_ & Bit(b)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TMsgDlgButtons& Add(TMsgDlgBtn b) {
    bits_ |= Bit(b);
    return *this;
  }
  constexpr uint32_t Bits() const { return bits_; }
  static constexpr TMsgDlgButtons FromBits(uint32_t bits) {
    TMsgDlgButtons set;
    set.bits_ = bits & ((1u << kCount) - 1);
    return set;
  }

  friend constexpr bool operator==(TMsgDlgButtons, TMsgDlgButtons) = default;

  static constexpr int kCount = 12;

 private:
  static constexpr uint32_t Bit(TMsgDlgBtn b) { return 1u << static_cast<int>(b); }
  uint32_t bits_ = 0;
};

}  // namespace xel2
