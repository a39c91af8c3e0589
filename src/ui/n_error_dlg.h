// TNErrorDlg, the error dialog of the server errors: a list of messages, the title line that
// says whether the errors may be ignored, the technical text ("Подробно") and, in developer
// mode, the raw server answer ("Ответ сервера"), and the buttons "Да" (ignore), "Да для всех"
// (ignore by code alone) and "Нет", or one "OK" for errors that cannot be ignored. This builder
// collects one error or a list of them and decides the ErrorDialogRequest the UI seam shows;
// the session's wrappers feed it the server's error objects.
//
// GUI thread only where a dialog is shown; building a request is plain work on values.
#pragma once

#include <string>
#include <vector>

#include "ui/dialog_types.h"
#include "ui/error_dialog.h"
#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {

// One error as the dialog reads it.
struct TNErrorRecord {
  // The raw server answer, XML or not; may be empty.
  std::string ResponseData;
  std::string Message;
  std::string ExInfo;
  // The user may ignore the error.
  bool Ignorable = false;
  // It may be ignored for all its parameters at once.
  bool HasIgnoreParams = false;
};

// Developer mode: the environment variable developer is "1".
bool DeveloperMode();

class TNErrorDlg {
 public:
  TNErrorDlg() { Init(); }

  // Empties the dialog: no entry, no texts; ignorable until an error says otherwise.
  void Init();
  // Empties the dialog and fills it with one error. A response that is XML lists the entries
  // of its ERROR-LIST (found ignoring case) when it has one, else AMessage; a response that is
  // not XML is kept as it is and AMessage is listed.
  void Init(const std::string& AResponseData, const std::string& AMessage,
            const std::string& AExInfo, bool ACanIgnore, bool ACanIgnoreAll);
  // Adds one error of a list: the dialog stays ignorable only while every error is, and offers
  // "Да для всех" once any has ignore parameters. Its response, only when it is XML, and its
  // technical text are appended to those before, on a new line.
  void ShowError(const TNErrorRecord& AError);

  // The dialog as the seam shows it; the raw server answer only with ADeveloperMode.
  ErrorDialogRequest Request(bool ADeveloperMode) const;
  // Shows Request(DeveloperMode()) and answers mrYes, mrYesToAll or mrCancel.
  ModalResult ShowModal() const;

  // Shows E, ignorable when ACanIgnore; "Да для всех" when E has an ignore parameter.
  static ModalResult ShowDlg(const ENError& E, bool ACanIgnore);

 private:
  // The entries of root's ERROR-LIST to the list, or AMessage when root is none or has none.
  void AddEntries(const XmlNode& root, const std::string& AMessage, bool AIgnorable);

  bool FCanIgnore = true;
  bool FCanIgnoreAll = false;
  std::vector<ErrorDialogEntry> entries_;
  std::string altMsg_;
  std::string response_;
};

}  // namespace xel2
