// The server's error answers: what a client reads when a request cannot be served. Two forms
// exist on the wire and the client understands both: "error:" followed by an ERROR document
// (code attribute, MESSAGE and ALTERMSG as CDATA, IGNORE_PARAMS when the client may skip the
// error), and the plain "XEL-" text whose four characters after the dash are the code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/exceptions.h"

namespace xel2::appserver {

// Codes of the errors this server answers. 8 is the code the client treats as "the session
// is gone" (it offers a new login where it can); the others are this server's own.
enum TServerErrorCode : int {
  kErrSessionUnknown = 8,
  kErrInternal = 1000,
  kErrBadRequest = 1001,      // the HTTP request: unknown method, missing or malformed field
  kErrBadTask = 1002,         // the task text is not an XML document with a root element
  kErrTrustCode = 1003,       // TRUST_CODE missing or not the one the task's contents give
  kErrUnknownTask = 1004,     // no such provider or action
  kErrAuthentication = 1005,  // unknown user, wrong password, unknown or used token
  kErrFileRefused = 1006,     // a file name that would leave the release folder
  kErrFileNotFound = 1007,
  kErrBadPiece = 1008,  // get_file: max_size or offset missing, not a number, out of range
  kErrJobUnknown = 1009,
  kErrJobNotComplete = 1010,
  kErrNotConfigured = 1011,  // the configuration lacks what the task needs
  kErrInjected = 1099,       // default code of the errors injected by --fail-action
};

enum class TErrorFormat {
  kErrorXml,  // "error:" + ERROR document
  kXelText,   // "XEL-" + four digits + " " + message
};

// A request the server refuses. Message() is the text for the user (Russian, like every text
// the client shows), AlterMsg() the technical detail for the error dialog's details part.
class EServerError : public Exception {
 public:
  EServerError(int code, std::string message, std::string alterMsg = {});
  const char* ClassName() const noexcept override;  // "EServerError"

  int Code() const noexcept { return code_; }
  const std::string& AlterMsg() const noexcept { return alterMsg_; }
  // Whether the answer offers the client to skip the error (IGNORE_PARAMS with one entry whose
  // CODE is Code()).
  bool Ignorable() const noexcept { return ignorable_; }
  void SetIgnorable(bool ignorable) noexcept { ignorable_ = ignorable; }

 private:
  int code_;
  std::string alterMsg_;
  bool ignorable_ = false;
};

// The ERROR document of an error, without any prefix: root ERROR with attribute code, children
// MESSAGE and ALTERMSG (each one CDATA section; ALTERMSG only when not empty) and, for an
// ignorable error, IGNORE_PARAMS holding one IGNORE_PARAMS with CODE = the code and PARAM "".
// It is also what a failed subtask of a batch carries in its errStr.
std::string ErrorDocument(const EServerError& error);

// The whole answer text in the given format. "XEL-" writes the code with at least four digits
// (zero-padded; a negative code as its decimal text, which the client reads as no code) and
// cannot say that an error is ignorable.
std::string ErrorAnswer(const EServerError& error, TErrorFormat format = TErrorFormat::kErrorXml);

// Whether an answer text is an error answer of either form (or the client's own "exception:").
bool IsErrorAnswer(std::string_view answer);

// The code of an error answer as the client would read it: the code attribute of the document
// behind "error:"/"exception:" (-1 when absent), the four digits behind the first "-" of a
// "XEL-" text (-1 when they are not digits). nullopt for an answer that is no error.
std::optional<int> ErrorAnswerCode(std::string_view answer);

}  // namespace xel2::appserver
