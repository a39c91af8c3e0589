/*
 * Turns failing result codes into exceptions. OleCheck first asks the failing object for its own
 * description through IErrorInfoSource and raises EOleException with it; otherwise it raises
 * EOleSysError with the text ComErrorText finds in a fixed table of codes, or a hexadecimal text
 * for any code the table lacks. The exception classes only carry the message, the code and, for
 * EOleException, a source, and name themselves through ClassName.
 */
#include "com/com_error.h"

#include <cstdio>
#include <utility>

namespace xel2::com {
namespace {

struct TCodeText {
  HRESULT Code;
  const char* Text;
};

// The texts the system gives for the codes this program meets.
constexpr TCodeText kCodeTexts[] = {
    {E_ABORT, "Операция прервана"},
    {E_FAIL, "Неопознанная ошибка"},
    {E_NOINTERFACE, "Интерфейс не поддерживается"},
    {E_NOTIMPL, "Не реализовано"},
    {E_INVALIDARG, "Параметр задан неверно"},
    {E_OUTOFMEMORY, "Недостаточно памяти для завершения операции"},
    {E_POINTER, "Недопустимый указатель"},
    {E_UNEXPECTED, "Разрушительный сбой"},
    {REGDB_E_CLASSNOTREG, "Класс не зарегистрирован"},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory не может предоставить запрошенный класс"},
    {CLASS_E_NOAGGREGATION, "Класс не может быть создан как часть агрегата"},
    {TYPE_E_CANTLOADLIBRARY, "Ошибка при загрузке библиотеки типов/DLL"},
};

// The object's own description of its last failure on this thread; empty when it gives none.
std::string ErrorDescription(IUnknown* object) {
  // A null object has no description, so OleCheck falls back to the code's text.
  if (!object) return {};
  ComPtr<IErrorInfoSource> source;
  // Anything but S_OK, S_FALSE included, or a null interface counts as no description.
  if (object->QueryInterface(IErrorInfoSource::IID, source.Out()) != S_OK || !source) return {};
  BSTR description = nullptr;
  const HRESULT hr = source->GetErrorDescription(&description);
  std::string text = hr == S_OK ? WideToUtf8(description) : std::string();
  // Freed on every path; a null description goes to std::free through CoTaskMemFree, which ignores
  // null.
  SysFreeString(description);
  return text;
}

}  // namespace

EOleSysError::EOleSysError(std::string message, HRESULT errorCode)
    : Exception(std::move(message)), errorCode_(errorCode) {}
const char* EOleSysError::ClassName() const noexcept {
  return "EOleSysError";
}

EOleException::EOleException(std::string description, HRESULT errorCode, std::string source)
    : EOleSysError(std::move(description), errorCode), source_(std::move(source)) {}
const char* EOleException::ClassName() const noexcept {
  return "EOleException";
}

EIntfCastError::EIntfCastError() : Exception("Interface not supported") {}
const char* EIntfCastError::ClassName() const noexcept {
  return "EIntfCastError";
}

std::string ComErrorText(HRESULT code) {
  for (const TCodeText& entry : kCodeTexts) {
    if (entry.Code == code) return entry.Text;
  }
  // Eight hex digits and the NUL. The cast keeps a negative code from printing sign-extended:
  // 0x80070005 gives "Ошибка OLE 80070005".
  char text[9];
  snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(code));
  return std::string("Ошибка OLE ") + text;
}

void OleCheck(HRESULT hr, IUnknown* object) {
  if (Succeeded(hr)) return;
  std::string description = ErrorDescription(object);
  // An empty description counts as none, so the code's own text is used instead.
  if (!description.empty()) throw EOleException(std::move(description), hr);
  throw EOleSysError(ComErrorText(hr), hr);
}

}  // namespace xel2::com
