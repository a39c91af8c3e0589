/*
 * Tests the COM error helpers. ComErrorText turns an HRESULT into its system text, or into a
 * fallback text that ends in the code. OleCheck lets success codes through and throws an
 * EOleSysError for failures. It asks the object it is given, if any, for a description through
 * IErrorInfoSource, and a non-empty description becomes the message. Supports throws
 * EIntfCastError when an interface cannot be had. TDescribingObject is a fake object whose
 * reference count shows whether OleCheck releases what it queried.
 */
#include "com/com_error.h"

#include <gtest/gtest.h>

#include <atomic>

namespace xel2::com {
namespace {

TEST(ComErrorText, GivesTheSystemTextOfKnownCodes) {
  const struct {
    HRESULT code;
    const char* text;
  } cases[] = {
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
      {static_cast<HRESULT>(0x8007000A), "Ошибка OLE 8007000A"},
      {static_cast<HRESULT>(0x80000001), "Ошибка OLE 80000001"},
  };
  // The last two codes have no system text, so their expected text is the fallback, which ends in
  // the code written as eight upper-case hex digits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ComErrorText(c.code), c.text);
  }
}

// An object that describes its last failure when asked, or gives no description source.
class TDescribingObject final : public IErrorInfoSource {
 public:
  TDescribingObject(bool givesSource, const char* description)
      : givesSource_(givesSource), description_(description) {}

  // IUnknown is always answered, but IErrorInfoSource only when givesSource_ is set. Success adds
  // the reference the caller must release, and failure leaves *object null.
  HRESULT QueryInterface(const TGUID& iid, void** object) override {
    if (iid == IUnknown::IID || (givesSource_ && iid == IErrorInfoSource::IID)) {
      AddRef();
      *object = static_cast<IErrorInfoSource*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references_; }
  // Never deletes, because the object lives on the test's stack; the count exists only so the test
  // can see that every AddRef was matched.
  uint32_t Release() override { return --references_; }
  HRESULT GetErrorDescription(BSTR* description) override {
    // A null description_ models an object that has nothing to say: S_FALSE with a null BSTR.
    if (!description_) {
      *description = nullptr;
      return S_FALSE;
    }
    *description = SysAllocString(description_);
    return S_OK;
  }
  uint32_t References() const { return references_; }

 private:
  bool givesSource_;
  const char* description_;
  // Starts at zero, and each test expects it back at zero once OleCheck has returned or thrown.
  std::atomic<uint32_t> references_ = 0;
};

TEST(OleCheck, PassesSuccessCodes) {
  EXPECT_NO_THROW(OleCheck(S_OK));
  EXPECT_NO_THROW(OleCheck(S_FALSE));
}

TEST(OleCheck, RaisesTheObjectsDescriptionOrTheSystemText) {
  // An empty description is treated like no description. Only a non-empty one turns the error into
  // EOleException with that text as message, and the code stays E_ABORT in every case.
  const struct {
    const char* name;
    bool hasObject;
    bool givesSource;
    const char* description;
    const char* className;
    const char* message;
  } cases[] = {
      {"no object", false, false, nullptr, "EOleSysError", "Операция прервана"},
      {"object without a description source", true, false, "unused", "EOleSysError",
       "Операция прервана"},
      {"object without a description", true, true, nullptr, "EOleSysError", "Операция прервана"},
      {"object with an empty description", true, true, "", "EOleSysError", "Операция прервана"},
      {"object with a description", true, true, "<ERROR><MESSAGE>нет связи</MESSAGE></ERROR>",
       "EOleException", "<ERROR><MESSAGE>нет связи</MESSAGE></ERROR>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDescribingObject object(c.givesSource, c.description);
    try {
      // With hasObject false a null object is passed, so only the system text can become the
      // message.
      OleCheck(E_ABORT, c.hasObject ? &object : nullptr);
      // Reached only if OleCheck returned normally for a failure code.
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_STREQ(e.ClassName(), c.className);
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.ErrorCode(), E_ABORT);
    }
    // Whatever reference OleCheck took through QueryInterface must have been released, or the
    // count would stay above zero.
    EXPECT_EQ(object.References(), 0u) << "the description source is released";
  }
}

TEST(EIntfCastError, SaysTheInterfaceIsNotSupported) {
  TDescribingObject object(false, nullptr);
  // Attach is given an object that already holds one reference.
  object.AddRef();
  const ComPtr<IUnknown> held = ComPtr<IUnknown>::Attach(&object);
  try {
    // The object was built with givesSource false, so it refuses IErrorInfoSource and Supports
    // must throw.
    Supports<IErrorInfoSource>(held);
    ADD_FAILURE() << "no exception";
  } catch (const EIntfCastError& e) {
    EXPECT_EQ(e.Message(), "Interface not supported");
    EXPECT_STREQ(e.ClassName(), "EIntfCastError");
  }
  // An empty ComPtr leads to the same EIntfCastError rather than a call through a null pointer.
  EXPECT_THROW(Supports<IErrorInfoSource>(ComPtr<IUnknown>()), EIntfCastError);
}

}  // namespace
}  // namespace xel2::com
