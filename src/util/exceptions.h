// The exception types of the system and the user-facing error with its ignore parameters.
//
// Exception is the base of every exception our code throws; handlers that show errors read
// Message() (or Msg() of an ENError) and ClassName(). All types are cheap to copy: an exception
// object is copied when it is thrown, so nothing here holds a pointer it frees.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xel2 {

class XmlNode;  // util/xml.h; needed only by the operations that read or write task XML

class Exception : public std::exception {
 public:
  explicit Exception(std::string message);

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The name handlers log before the message ("ENError: ..."); every subclass gives its own.
  virtual const char* ClassName() const noexcept;

 private:
  std::string message_;
};

// The silent abort: it unwinds the current operation, and every handler drops it without a
// message. Thrown when the user declines.
class EAbort : public Exception {
 public:
  EAbort();  // "Operation aborted"
  explicit EAbort(std::string message);
  // The abort of a user who declined to go on after an error they were asked about (a lost
  // connection not to be restored, an error not to be ignored): Message() stays "Operation
  // aborted", Reason() is that error's text, for the log that says why the operation ended.
  static EAbort After(std::string reason);
  const char* ClassName() const noexcept override;

  // Empty when the user declined without an error before.
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

[[noreturn]] void Abort();

// A text that is not the number, date or value it should be.
class EConvertError : public Exception {
 public:
  explicit EConvertError(std::string message);
  const char* ClassName() const noexcept override;
};

// A failed operating-system call; ErrorCode() is its errno value.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int errorCode);
  int ErrorCode() const noexcept { return errorCode_; }
  const char* ClassName() const noexcept override;

 private:
  int errorCode_;
};

// One error the server may be told to skip when a task is sent again.
struct TIgnoreParam {
  std::string Code;   // decimal text
  std::string Param;  // qualifies Code; may be empty
};

// The ignore parameters of a server error, in the order they are written back into a task.
class TIgnoreParams {
 public:
  using const_iterator = std::vector<TIgnoreParam>::const_iterator;

  // Appends one (CODE, PARAM) pair per inner IGNORE_PARAMS element of the first IGNORE_PARAMS
  // child of data (names exact; a missing attribute gives ""). False, list unchanged, when data
  // has no such child; true also when it holds no entries.
  bool Load(const XmlNode& data);

  // Append an element ignore_exception with id (and param, also when empty) as the last child
  // of taskData, in taskData's own document, and answer it.
  static XmlNode AssignParam(const XmlNode& taskData, std::string_view code);
  static XmlNode AssignParam(const XmlNode& taskData, std::string_view code,
                             std::string_view param);

  void Add(std::string code, std::string param);
  size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  const TIgnoreParam& operator[](size_t index) const { return items_.at(index); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }

 private:
  std::vector<TIgnoreParam> items_;
};

// The code of an error that means the connection to the application server is lost (E_ABORT).
constexpr int kConnectionLostCode = -2147467260;  // 0x80004004

// The error a user is meant to read. Message() is the source text (for a server error the whole
// answer); Msg() the text for the user; Info() the technical text behind "details".
//
// Construction forms:
//   ENError(source, msg, info, code)  the general form, each field as given.
//   ENError(text, code)               splits text at "<ALTERMSG>" and "<EXINFO>" into Msg,
//                                     Info and Params; Message() keeps the whole text. The form
//                                     for our own failures, usually with code -1.
//   ENError::WithInfo(msg, info)      Message() and Msg() = msg, Info() = info, code -1.
//   ENError::Formatted(text)          Message() = text, Msg() empty (so it reads as text),
//                                     code 0: the error raised with an already formatted text.
//   ENError::CreateFromServerResult(answer)  from a server error answer (XML or plain text).
class ENError : public Exception {
 public:
  ENError(std::string source, std::string msg, std::string info, int code);
  explicit ENError(const std::string& text, int code = -1);
  static ENError WithInfo(std::string msg, std::string info);
  static ENError Formatted(std::string text);
  // Code from the root's attribute code (-1 when missing, not a number or 0); Msg, Info and
  // Params from the CDATA of the first MESSAGE, ALTERMSG and PARAMS elements below the root;
  // ignorable when the root has an IGNORE_PARAMS child. An answer that is not XML becomes
  // ENError("Произошла серверная ошибка \r" + answer, code of characters 5..8 or -1).
  // ResponseData() is the answer; an (empty) ignore list always exists.
  static ENError CreateFromServerResult(const std::string& answer);

  const char* ClassName() const noexcept override;

  // msg when not empty, else Message().
  const std::string& Msg() const noexcept;
  const std::string& Info() const noexcept { return FInfo; }
  const std::string& AlterMsg() const noexcept { return FInfo; }
  const std::string& Params() const noexcept { return FParams; }
  void SetParams(std::string params) { FParams = std::move(params); }
  int Code() const noexcept { return FCode; }
  bool Ignorable() const noexcept { return FIgnorable; }
  // Null when the error never had an ignore list (counts as having no ignore parameters).
  const TIgnoreParams* IgnoreParams() const noexcept {
    return FIgnoreParams ? &*FIgnoreParams : nullptr;
  }
  const std::string& ResponseData() const noexcept { return FResponseData; }
  bool IsServerConnectionInvalid() const noexcept { return FCode == kConnectionLostCode; }

  // Creates the ignore list when absent and appends (code, param).
  void AddIgnoreParam(std::string code, std::string param);
  // Writes ignore_exception elements under taskData so that the task can be sent again with
  // this error skipped: one per entry with a non-empty code (id, and param unless codeOnly),
  // or, when no entry has a code, one whose id is Code(). Nothing without an ignore list.
  void AssignIgnoreParams(const XmlNode& taskData, bool codeOnly) const;

 private:
  int FCode;
  std::string FMsg;
  std::string FInfo;
  std::string FParams;
  std::optional<TIgnoreParams> FIgnoreParams;
  bool FIgnorable = false;
  std::string FResponseData;
};

// The text a user reads: Msg() of an ENError, Message() of our other exceptions, what() else.
std::string ExceptionMessage(const std::exception& e);
// ClassName() for ours, "EOSError" for std::system_error, "Exception" for anything else.
std::string ExceptionClassName(const std::exception& e);

}  // namespace xel2
