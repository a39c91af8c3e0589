// The library's objects as the component model sees them: the interfaces each gives, counted
// references, and a library that can be unloaded once everything is released.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "servintf/servintf_env.h"

namespace xel2::servintf::testing {
namespace {

using com::ComPtr;
using com::TGUID;

// Checks the library's objects at the component-model level, with no server. A table of classes
// lists, for each class, interfaces it must give and some it must refuse. The tests use this table
// to check identity through IUnknown, reference counts, and the unload once all objects are
// released. They also check the exported class-object function and the names by which the class
// table finds each class. Each test loads its own library through TServIntfLibrary.
struct ClassCase {
  const char* name;
  TGUID classId;
  std::vector<TGUID> gives;
  std::vector<TGUID> lacks;
};

// A function-local static, built once and shared by every test. The lacks lists are samples of
// refused interfaces.
const std::vector<ClassCase>& Classes() {
  static const std::vector<ClassCase> cases = {
      {"ORB",
       com::CLSID_ORB,
       {com::IUnknown::IID, com::IORBProvider::IID, com::IORBSSLService::IID,
        com::IErrorInfoSource::IID},
       {com::IDispatch::IID, com::ITransactEngine::IID, com::IClassFactory::IID}},
      {"TransactEngine",
       com::CLSID_TransactEngine,
       {com::IUnknown::IID, com::IDispatch::IID, com::IService::IID, com::ITransactEngine::IID,
        com::ITransactEngineEx::IID, com::IErrorInfoSource::IID},
       {com::IDataSetProvider::IID, com::ISessionProvider::IID, com::IORBProvider::IID}},
      {"DataSetProvider",
       com::CLSID_DataSetProvider,
       {com::IUnknown::IID, com::IDispatch::IID, com::IService::IID, com::IDataSetProvider::IID,
        com::IErrorInfoSource::IID},
       {com::ITransactEngine::IID, com::ITransactEngineEx::IID, com::ISessionProvider::IID}},
      {"SessionProvider",
       com::CLSID_SessionProvider,
       {com::IUnknown::IID, com::IDispatch::IID, com::IService::IID, com::ISessionProvider::IID,
        com::IErrorInfoSource::IID},
       {com::ITransactEngineEx::IID, com::IDataSetProvider::IID}},
      {"SSLCertificateProvider",
       com::CLSID_SSLCertificateProvider,
       {com::IUnknown::IID, com::ISSLCertificateProvider::IID},
       {com::IDispatch::IID, com::IService::IID, com::IErrorInfoSource::IID}},
  };
  return cases;
}

TEST(ServIntfObjects, EachObjectGivesExactlyItsInterfaces) {
  TServIntfLibrary library;
  for (const ClassCase& c : Classes()) {
    SCOPED_TRACE(c.name);
    const ComPtr<com::IUnknown> object = library.Table().CreateRegisteredObject(c.classId);
    // Holds its own reference from this query; it is released at the end of the case.
    void* identity = nullptr;
    ASSERT_EQ(object->QueryInterface(com::IUnknown::IID, &identity), com::S_OK);
    for (const TGUID& iid : c.gives) {
      SCOPED_TRACE(com::GUIDToString(iid));
      void* raw = nullptr;
      EXPECT_EQ(object->QueryInterface(iid, &raw), com::S_OK);
      ASSERT_NE(raw, nullptr);
      // Every interface leads back to the same object.
      void* back = nullptr;
      EXPECT_EQ(static_cast<com::IUnknown*>(raw)->QueryInterface(com::IUnknown::IID, &back),
                com::S_OK);
      // Querying IUnknown through any interface must give the same pointer as querying it on the
      // object.
      EXPECT_EQ(back, identity);
      static_cast<com::IUnknown*>(back)->Release();
      static_cast<com::IUnknown*>(raw)->Release();
    }
    for (const TGUID& iid : c.lacks) {
      SCOPED_TRACE(com::GUIDToString(iid));
      // Non-null beforehand, so the check below proves that a refused query clears the out
      // pointer.
      void* raw = &identity;
      EXPECT_EQ(object->QueryInterface(iid, &raw), com::E_NOINTERFACE);
      EXPECT_EQ(raw, nullptr);
    }
    EXPECT_EQ(object->QueryInterface(com::IUnknown::IID, nullptr), com::E_POINTER);
    static_cast<com::IUnknown*>(identity)->Release();
  }
}

TEST(ServIntfObjects, TheLateBoundCallsAreNotImplemented) {
  TServIntfLibrary library;
  const auto engine = library.Create<com::IDispatch>(com::CLSID_TransactEngine);
  uint32_t count = 0;
  EXPECT_EQ(engine->GetTypeInfoCount(&count), com::E_NOTIMPL);
  EXPECT_EQ(engine->GetTypeInfo(0, 0, nullptr), com::E_NOTIMPL);
  EXPECT_EQ(engine->GetIDsOfNames(com::IDispatch::IID, nullptr, 0, 0, nullptr), com::E_NOTIMPL);
  EXPECT_EQ(engine->Invoke(0, com::IDispatch::IID, 0, 0, nullptr, nullptr, nullptr, nullptr),
            com::E_NOTIMPL);
}

TEST(ServIntfObjects, ReferencesAreCountedAndTheLibraryUnloadsWhenAllAreGone) {
  TServIntfLibrary library;
  std::vector<ComPtr<com::IUnknown>> objects;
  for (const ClassCase& c : Classes()) {
    SCOPED_TRACE(c.name);
    objects.push_back(library.Table().CreateRegisteredObject(c.classId));
    // The ComPtr in objects holds one reference, so AddRef returns 2 and Release returns to 1.
    EXPECT_EQ(objects.back()->AddRef(), 2u);
    EXPECT_EQ(objects.back()->Release(), 1u);
  }
  std::string path;
  // Every class was registered from the same library path, so the ORB's entry is enough.
  ASSERT_TRUE(library.Table().FindLibraryPath(com::CLSID_ORB, path));
  // Releasing every object is what lets the unload below succeed.
  objects.clear();
  EXPECT_TRUE(library.Table().UnloadLibrary(path));
}

TEST(ServIntfObjects, TheExportServesItsClassesOnly) {
  TServIntfLibrary library;
  // Keeps the module loaded while its export is called directly.
  const auto keepLoaded = library.Table().CreateRegisteredObject(com::CLSID_ORB);
  std::optional<platform::TSharedLibrary> module =
      platform::TSharedLibrary::FindLoaded(XEL2_SERVINTF_PATH);
  ASSERT_TRUE(module);
  const auto get =
      reinterpret_cast<com::DllGetClassObjectProc>(module->Symbol(com::kDllGetClassObjectName));
  // Non-null beforehand, so the next check shows the out pointer cleared on refusal.
  void* object = &library;
  // IUnknown's IID is not one of the library's classes, so no class object is given.
  EXPECT_EQ(get(&com::IUnknown::IID, &com::IClassFactory::IID, &object),
            com::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);

  ComPtr<com::IClassFactory> factory;
  ASSERT_EQ(get(&com::CLSID_TransactEngine, &com::IClassFactory::IID, factory.Out()), com::S_OK);
  // A non-null outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(keepLoaded.Get(), com::IUnknown::IID, &object),
            com::CLASS_E_NOAGGREGATION);
  // A TransactEngine does not give IORBProvider, so creation fails and no object is returned.
  EXPECT_EQ(factory->CreateInstance(nullptr, com::IORBProvider::IID, &object), com::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ComPtr<com::ITransactEngineEx> engine;
  EXPECT_EQ(factory->CreateInstance(nullptr, com::ITransactEngineEx::IID, engine.Out()), com::S_OK);
  EXPECT_TRUE(engine);
  module->Unload();
}

TEST(ServIntfObjects, TheTypeLibraryNamesTheClassesForTheClassTable) {
  TServIntfLibrary library;
  // The all-capitals name and the named constant find the same class.
  EXPECT_EQ(library.Table().FindClassID("SERVINTF.SSLCERTIFICATEPROVIDER"),
            com::CLSID_SSLCertificateProvider);
  EXPECT_EQ(library.Table().FindClassID(com::kSSLCertificateProviderName),
            com::CLSID_SSLCertificateProvider);
  for (const ClassCase& c : Classes()) {
    SCOPED_TRACE(c.name);
    // Each class is also found as "ServIntf." followed by its table name, for example
    // "ServIntf.ORB".
    EXPECT_EQ(library.Table().FindClassID(std::string("ServIntf.") + c.name), c.classId);
  }
}

}  // namespace
}  // namespace xel2::servintf::testing
