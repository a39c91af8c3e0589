// Server error answers: recognising an error text, reading its error XML, turning it into an
// ENError, and writing the ignore elements that let a task be sent again with the error
// skipped. Also the answers of batch tasks ("TASK"), whose failed subtask carries the error.
//
// Main thread: errors are examined by the task layer's result step.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "session/server_job_intf.h"
#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {

inline constexpr const char* kErrorPrefix = "error:";
inline constexpr const char* kExceptionPrefix = "exception:";
inline constexpr const char* kXelPrefix = "XEL-";

class INServerError {
 public:
  virtual ~INServerError() = default;

  // "error:", "exception:" or "XEL-".
  virtual std::string GetSourceType() const = 0;
  // The text behind the prefix; for "XEL-" the whole answer.
  virtual std::string GetSourceData() const = 0;
  virtual std::string GetMessage() const = 0;
  virtual std::string GetExInfo() const = 0;
  virtual std::string GetParams() const = 0;
  virtual int32_t GetCode() const = 0;
  // The user may ignore the error (the server sent IGNORE_PARAMS).
  virtual bool GetIgnorable() const = 0;
  // At least one ignore parameter: the error may be ignored for all of them at once.
  virtual bool HasIgnoreParams() const = 0;
  virtual int GetIgnoreParamCount() const = 0;
  // AIndex in 0..GetIgnoreParamCount()-1; std::out_of_range otherwise.
  virtual std::string GetIgnoreParamCode(int AIndex) const = 0;
  virtual std::string GetIgnoreParamValue(int AIndex) const = 0;
  // The source data of an "error:" answer, else empty.
  virtual std::string GetResponseData() const = 0;
  // A handler has dealt with the error; only ever goes from false to true.
  virtual bool GetHandled() const = 0;
  virtual void SetHandled(bool AValue) = 0;
  // Appends ignore_exception elements to the job's task element: one per parameter with a
  // code (id, and param unless ACodeOnly), or one with id = GetCode() when none has a code.
  virtual void AssignIgnoreParams(const INServerJobPtr& AJob, bool ACodeOnly) const = 0;
  // A new ENError: Message() the source data, Msg() the message, Info() the alternative
  // message, Code(), Params() and the ignore parameters of this error.
  virtual ENError CreateException() const = 0;
  [[noreturn]] virtual void RaiseException() const = 0;
  // A handled error is dropped silently (EAbort::After its message, so the log can say why
  // the operation ended); any other is raised as CreateException.
  [[noreturn]] virtual void RaiseOrAbort() const = 0;
  // Nothing for a null AError; else AError is thrown when this error is not handled, and the
  // silent abort after this error's message when it is.
  virtual void RaiseOrAbortWith(std::exception_ptr AError) const = 0;
  // Runs the registered handlers (error_handlers.h), which may set Redo; then, with ARaise and
  // Redo still false, RaiseOrAbort.
  virtual void Handle(const INServerJobPtr& AJob, bool& Redo, bool ARaise) = 0;
};

class TNServerErrorIntf final : public INServerError,
                                public std::enable_shared_from_this<TNServerErrorIntf> {
 public:
  TNServerErrorIntf(std::string ASourceType, std::string ASourceData, std::string AMessage,
                    int32_t ACode);
  // ASource split at its first ":" (both parts trimmed; the type keeps the ":"), the rest
  // read as an error XML document. Throws the XML layer's exception for text that is not
  // well-formed XML.
  static std::shared_ptr<TNServerErrorIntf> CreateFromXML(const std::string& ASource);

  std::string GetSourceType() const override { return FSourceType; }
  std::string GetSourceData() const override { return FSourceData; }
  std::string GetMessage() const override { return FMessage; }
  std::string GetExInfo() const override { return FExInfo; }
  std::string GetParams() const override { return FParams; }
  int32_t GetCode() const override { return FCode; }
  bool GetIgnorable() const override { return FIgnorable; }
  bool HasIgnoreParams() const override { return !FIgnoreParams.empty(); }
  int GetIgnoreParamCount() const override { return static_cast<int>(FIgnoreParams.size()); }
  std::string GetIgnoreParamCode(int AIndex) const override;
  std::string GetIgnoreParamValue(int AIndex) const override;
  std::string GetResponseData() const override;
  bool GetHandled() const override { return FHandled; }
  void SetHandled(bool AValue) override { FHandled = FHandled || AValue; }
  void AssignIgnoreParams(const INServerJobPtr& AJob, bool ACodeOnly) const override;
  ENError CreateException() const override;
  [[noreturn]] void RaiseException() const override;
  [[noreturn]] void RaiseOrAbort() const override;
  void RaiseOrAbortWith(std::exception_ptr AError) const override;
  void Handle(const INServerJobPtr& AJob, bool& Redo, bool ARaise) override;

 private:
  void LoadXML(const XmlNode& ARoot);

  std::string FSourceType;
  std::string FSourceData;
  std::string FMessage;
  std::string FExInfo;
  std::string FParams;
  bool FIgnorable = false;
  std::vector<TIgnoreParam> FIgnoreParams;
  int32_t FCode = -1;
  bool FHandled = false;
};

// True, and AError set, when AText is an error answer: "error:" or "exception:" followed by
// an error XML document, or a plain "XEL-" text (code = the up to four characters behind the
// first "-", -1 when they are not a decimal number). Throws the XML layer's exception for an
// "error:"/"exception:" text whose XML is not well-formed.
bool TryGetServerError(const std::string& AText, INServerErrorPtr& AError);

// Examines a finished job's answer. An error answer is cleared from the job and answered. For
// a batch task ("TASK") the answer is parsed (XML errors are thrown) and the completed
// subtasks are removed from the task element; when one failed, the job's answer becomes the
// answer root's XML and its error is answered.
bool CheckJobResult(const INServerJobPtr& AJob, INServerErrorPtr& AError);

// Pairs the subtasks of ATaskElement with the answer elements of AAnswerRoot (skipping
// non-elements and ignore_exception elements on both sides): completed="true" removes the
// subtask, completed="false" stops with the error of its errStr, anything else steps over.
bool CheckBatchResults(const XmlNode& ATaskElement, const XmlNode& AAnswerRoot,
                       INServerErrorPtr& AError);

}  // namespace xel2
