/*
 * Tests TCorbaIntf, the CORBA transport, against a fake servintf library. FakeClassTable makes
 * fake ORB, provider and SSL provider objects that share one FakeWorld. Each call on them appends
 * "Object.operation(argument)" to the world's log, and failures can be scripted per call name.
 * Most tests compare that log with expected sequences such as kOrbStart and kProviders, which pins
 * down the order of Connect, Disconnect and the SSL setup. The fixture's destructor checks the
 * world's object count, so every object made must have been released. Location building, INI
 * reading, packing of task bytes, the job calls and a Disconnect during another thread's call are
 * covered too.
 */
#include "session/corba_intf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "com/com_error.h"
#include "platform/unicode.h"
#include "session/client_params.h"
#include "session/payload.h"
#include "support/current_folder.h"
#include "support/temp_dir.h"
#include "util/client_env.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace xel2 {
namespace {

using com::ComPtr;
using com::HRESULT;
using com::TGUID;

// --- the fake library: objects that write every call into one log as a text line

struct Failure {
  HRESULT Code = com::E_FAIL;
  // Whether this is empty decides the error raised: with a text the transport raises EOleException
  // carrying it, without one EOleSysError with the code's system text.
  std::string Description;  // empty: the object has none to give
};

// What the fake objects share: the log of calls, the calls that fail and the answers given.
class FakeWorld {
 public:
  // Guarded by the mutex because the job-thread test logs from two threads at once.
  void Log(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    log_.push_back(std::move(line));
  }
  // Returns the log and leaves it empty, so each check sees only the calls made since the last
  // take.
  std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::exchange(log_, {});
  }

  // The call "Object.operation" fails from now on.
  void Fail(const std::string& call, Failure failure) { failures_[call] = std::move(failure); }
  // The result points into the map and is null when the call has no scripted failure.
  const Failure* FailureOf(const std::string& call) const {
    const auto found = failures_.find(call);
    return found == failures_.end() ? nullptr : &found->second;
  }

  // False makes QueryInterface refuse ITransactEngineEx while the engine still gives
  // ITransactEngine.
  bool EngineGivesEx = true;
  // The class the table gives an object without any of the library's interfaces for.
  std::optional<TGUID> BareClass;
  // The bytes ProcessTaskEx and FetchJobEx hand back, packed first when PackAnswer is set.
  std::string Answer = "<ANSWER/>";
  bool PackAnswer = false;
  // Recorded before the call is logged, so it is kept even when the call is scripted to fail.
  TBytes LastRequest;
  Variant JobStatus;
  com::ComBool Cancelled = com::kComTrue;
  // Live fake objects. It is atomic because the last release of the engine can happen on the job
  // thread.
  std::atomic<int> Objects{0};
  // Runs inside FetchJobEx, on the calling thread.
  std::function<void()> OnFetch;

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::map<std::string, Failure> failures_;
};

std::string Text(com::PCWideChar text) {
  return com::WideToUtf8(text);
}

// Any ComBool other than the two named values logs as "other".
const char* BoolText(com::ComBool value) {
  return value == com::kComTrue ? "true" : value == com::kComFalse ? "false" : "other";
}

// The reference counting, the error description and the log of one fake object. Interfaces
// are the library's interfaces the object gives besides IUnknown and IErrorInfoSource.
template <typename... Interfaces>
class FakeObject : public Interfaces..., public com::IErrorInfoSource {
 public:
  // The count goes up here and down in the destructor, so a leaked reference shows up as a nonzero
  // count at the end of a test.
  FakeObject(FakeWorld& world, std::string name) : world_(world), name_(std::move(name)) {
    ++world_.Objects;
  }
  virtual ~FakeObject() { --world_.Objects; }

  // IUnknown and IErrorInfoSource are answered with the same base pointer, so every query for
  // IUnknown gives one identity. On failure the out pointer is left null.
  HRESULT QueryInterface(const TGUID& iid, void** object) override {
    *object = nullptr;
    if (iid == com::IUnknown::IID || iid == com::IErrorInfoSource::IID) {
      *object = static_cast<com::IErrorInfoSource*>(this);
    } else if (!Find(iid, object)) {
      return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  // Every "Name released" line in the expected logs is written here, just before the object
  // deletes itself.
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) {
      world_.Log(name_ + " released");
      delete this;
    }
    return left;
  }
  // With no stored description this gives a null BSTR and S_FALSE.
  HRESULT GetErrorDescription(com::BSTR* description) override {
    *description = lastDescription_.empty() ? nullptr : com::SysAllocString(lastDescription_);
    return *description ? com::S_OK : com::S_FALSE;
  }

 protected:
  // Logs "Name.operation(argument)" and answers the scripted failure of "Name.operation".
  HRESULT Call(const std::string& operation, const std::string& argument = {}) {
    world_.Log(name_ + "." + operation + "(" + argument + ")");
    const Failure* failure = world_.FailureOf(name_ + "." + operation);
    if (!failure) return com::S_OK;
    // The description stays until the next failing call; a later success does not clear it.
    lastDescription_ = failure->Description;
    return failure->Code;
  }
  FakeWorld& World() { return world_; }

 private:
  bool Find(const TGUID& iid, [[maybe_unused]] void** object) {
    // The fold stops at the first interface that matches. With no interfaces, as for
    // FakeBareObject, it is simply false, hence maybe_unused.
    return (FindOne<Interfaces>(iid, object) || ...);
  }
  template <typename I>
  bool FindOne(const TGUID& iid, void** object) {
    if (iid != I::IID) return false;
    // This is where EngineGivesEx takes effect: the Ex interface is withheld even though the class
    // inherits it.
    if (std::is_same_v<I, com::ITransactEngineEx> && !world_.EngineGivesEx) return false;
    *object = static_cast<I*>(this);
    return true;
  }

  FakeWorld& world_;
  std::string name_;
  // Starts at 1, so the creator owns the first reference, and ComPtr::Attach in the table takes it
  // without an AddRef.
  std::atomic<uint32_t> refs_{1};
  std::string lastDescription_;
};

// The operations of IDispatch and IService every provider has.
template <typename I, typename... More>
class FakeService : public FakeObject<I, More...> {
 public:
  using FakeObject<I, More...>::FakeObject;
  // Only the put_ setters the transport uses are logged; the IDispatch and get_ members answer
  // E_NOTIMPL.
  HRESULT GetTypeInfoCount(uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return com::E_NOTIMPL; }
  HRESULT GetIDsOfNames(const TGUID&, com::PCWideChar*, uint32_t, uint32_t, int32_t*) override {
    return com::E_NOTIMPL;
  }
  HRESULT Invoke(int32_t, const TGUID&, uint32_t, uint16_t, void*, void*, void*,
                 uint32_t*) override {
    return com::E_NOTIMPL;
  }
  HRESULT get_Location(com::BSTR*) override { return com::E_NOTIMPL; }
  HRESULT put_Location(com::PCWideChar value) override {
    return this->Call("put_Location", Text(value));
  }
  HRESULT get_SessionID(int32_t*) override { return com::E_NOTIMPL; }
  HRESULT put_SessionID(int32_t value) override {
    return this->Call("put_SessionID", std::to_string(value));
  }
  HRESULT get_Connected(com::ComBool*) override { return com::E_NOTIMPL; }
  HRESULT put_Connected(com::ComBool value) override {
    return this->Call("put_Connected", BoolText(value));
  }
  HRESULT get_Reconnect(com::ComBool*) override { return com::E_NOTIMPL; }
  HRESULT put_Reconnect(com::ComBool value) override {
    return this->Call("put_Reconnect", BoolText(value));
  }
};

// The ORB's getters answer E_NOTIMPL; Init, Shutdown and the SSL setters log.
class FakeOrb final : public FakeObject<com::IORBProvider, com::IORBSSLService> {
 public:
  using FakeObject::FakeObject;
  HRESULT get_Initialized(com::ComBool*) override { return com::E_NOTIMPL; }
  HRESULT Init(int32_t flags) override { return Call("Init", std::to_string(flags)); }
  HRESULT Shutdown() override { return Call("Shutdown"); }
  HRESULT get_Version(com::BSTR*) override { return com::E_NOTIMPL; }
  HRESULT get_CallTimeout(int32_t*) override { return com::E_NOTIMPL; }
  HRESULT put_CallTimeout(int32_t) override { return com::E_NOTIMPL; }
  HRESULT get_UseSSL(com::ComBool*) override { return com::E_NOTIMPL; }
  HRESULT put_UseSSL(com::ComBool value) override { return Call("put_UseSSL", BoolText(value)); }
  HRESULT put_CertificateFile(com::PCWideChar path) override {
    return Call("put_CertificateFile", Text(path));
  }
  HRESULT put_KeyFile(com::PCWideChar path) override { return Call("put_KeyFile", Text(path)); }
  HRESULT put_KeyPassword(com::PCWideChar password) override {
    return Call("put_KeyPassword", Text(password));
  }
  HRESULT put_CAFile(com::PCWideChar path) override { return Call("put_CAFile", Text(path)); }
};

class FakeSSLProvider final : public FakeObject<com::ISSLCertificateProvider> {
 public:
  using FakeObject::FakeObject;
  // The fixed texts cert.pem, key.pem, key password and ca.pem are what the SSL test expects to
  // see passed on to the ORB.
  com::BSTR GetCertificateFile(com::PCWideChar user) override {
    return Give("GetCertificateFile", Text(user), "cert.pem");
  }
  com::BSTR GetKeyFile(com::PCWideChar user) override {
    return Give("GetKeyFile", Text(user), "key.pem");
  }
  com::BSTR GetKeyPassword(com::PCWideChar user) override {
    return Give("GetKeyPassword", Text(user), "key password");
  }
  com::BSTR GetCAFile() override { return Give("GetCAFile", "", "ca.pem"); }

 private:
  // The call is logged and may be scripted to fail, but the failure is ignored and the text is
  // handed back all the same.
  com::BSTR Give(const std::string& operation, const std::string& user, const std::string& text) {
    Call(operation, user);
    return com::SysAllocString(text);
  }
};

class FakeDataSetProvider final : public FakeService<com::IDataSetProvider> {
 public:
  using FakeService::FakeService;
  HRESULT Ping() override { return Call("Ping"); }
  HRESULT GetMetadata(com::PCWideChar name, Variant* data) override {
    const HRESULT hr = Call("GetMetadata", Text(name));
    // The metadata is written only on success, as "metadata of " plus the name asked for.
    if (com::Succeeded(hr)) *data = Variant("metadata of " + Text(name));
    return hr;
  }
  HRESULT GetMetadataText(com::PCWideChar, com::BSTR*) override { return com::E_NOTIMPL; }
};

class FakeTransactEngine final : public FakeService<com::ITransactEngine, com::ITransactEngineEx> {
 public:
  using FakeService::FakeService;
  HRESULT ProcessTask(com::PCWideChar, com::BSTR*) override { return com::E_NOTIMPL; }
  HRESULT StartJob(com::PCWideChar task, int32_t* jobId) override {
    const HRESULT hr = Call("StartJob", Text(task));
    *jobId = com::Succeeded(hr) ? 42 : 0;
    return hr;
  }
  HRESULT FetchJobText(int32_t, com::BSTR*) override { return com::E_NOTIMPL; }
  HRESULT GetJobStatus(int32_t jobId, Variant* status) override {
    const HRESULT hr = Call("GetJobStatus", std::to_string(jobId));
    if (com::Succeeded(hr)) *status = World().JobStatus;
    return hr;
  }
  HRESULT CancelJob(int32_t jobId, com::ComBool* cancelled) override {
    const HRESULT hr = Call("CancelJob", std::to_string(jobId));
    *cancelled = com::Succeeded(hr) ? World().Cancelled : com::kComFalse;
    return hr;
  }
  HRESULT ProcessTaskEx(int32_t length, const uint8_t* request, int32_t* answerLength,
                        uint8_t** answer) override {
    World().LastRequest.assign(request, request + length);
    return Answer(Call("ProcessTaskEx", std::to_string(length) + " bytes"), answerLength, answer);
  }
  HRESULT FetchJobEx(int32_t jobId, int32_t* answerLength, uint8_t** answer) override {
    const HRESULT hr = Call("FetchJobEx", std::to_string(jobId));
    // Runs after the call is logged and before the answer is built. This lets the job-thread test
    // hold the call open inside the engine.
    if (World().OnFetch) World().OnFetch();
    return Answer(hr, answerLength, answer);
  }

 private:
  // The answer in a buffer of the task allocator, also when the call fails: the caller frees
  // whatever it is given.
  HRESULT Answer(HRESULT hr, int32_t* answerLength, uint8_t** answer) {
    TBytes bytes(World().Answer.begin(), World().Answer.end());
    // PackPayload works in place, so the bytes handed over are the packed form.
    if (World().PackAnswer) PackPayload(bytes);
    *answer = static_cast<uint8_t*>(com::CoTaskMemAlloc(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), *answer);
    *answerLength = static_cast<int32_t>(bytes.size());
    return hr;
  }
};

class FakeSessionProvider final : public FakeService<com::ISessionProvider> {
 public:
  using FakeService::FakeService;
  HRESULT Ping() override { return Call("Ping"); }
  HRESULT GetServerVersion(com::BSTR*) override { return com::E_NOTIMPL; }
};

// A plain object without the library's interfaces.
class FakeBareObject final : public FakeObject<> {
 public:
  using FakeObject::FakeObject;
};

// These names appear in the log lines and are the ones CreateObjectByName accepts. "SSLProvider"
// is the value the tests give the INI key SSLProvider.
const std::map<std::string, TGUID>& ClassNames() {
  static const std::map<std::string, TGUID> names = {
      {"ORB", com::CLSID_ORB},
      {"DataSetProvider", com::CLSID_DataSetProvider},
      {"TransactEngine", com::CLSID_TransactEngine},
      {"SessionProvider", com::CLSID_SessionProvider},
      {"SSLProvider", com::CLSID_SSLCertificateProvider},
  };
  return names;
}

// A class without a name here is logged by its GUID text.
std::string ClassName(const TGUID& classId) {
  for (const auto& [name, id] : ClassNames())
    if (id == classId) return name;
  return com::GUIDToString(classId);
}

// The class table of the fake library. The library counts as registered from the start unless
// told otherwise.
class FakeClassTable final : public com::IComClassTable {
 public:
  explicit FakeClassTable(FakeWorld& world) : world_(world) {}

  // Setting this false makes FindLibraryPath fail, which sends the transport to search its
  // folders; RegisterLibraryClasses sets it back.
  bool Registered = true;

  void RegisterLibraryClasses(const std::string& path) override {
    world_.Log("Table.RegisterLibraryClasses(" + path + ")");
    Registered = true;
  }
  bool FindLibraryPath(const TGUID& classId, std::string& path) const override {
    world_.Log("Table.FindLibraryPath(" + ClassName(classId) + ")");
    if (Registered) path = "servintf.dll";
    return Registered;
  }
  // at throws std::out_of_range for a name that is not in the list.
  TGUID FindClassID(const std::string& name) const override { return ClassNames().at(name); }
  ComPtr<com::IUnknown> CreateRegisteredObject(const TGUID& classId) override {
    const std::string name = ClassName(classId);
    world_.Log("Table.CreateRegisteredObject(" + name + ")");
    // Attach adopts the reference the new object starts with, so the object is not counted twice.
    return ComPtr<com::IUnknown>::Attach(New(classId, name));
  }
  ComPtr<com::IUnknown> CreateObjectByName(const std::string& name) override {
    world_.Log("Table.CreateObjectByName(" + name + ")");
    return ComPtr<com::IUnknown>::Attach(New(FindClassID(name), name));
  }

 private:
  com::IUnknown* New(const TGUID& classId, const std::string& name) {
    // BareClass is checked first, so it can turn any class into an object without the library's
    // interfaces. Any other unknown class falls through to the SSL provider.
    if (world_.BareClass == classId)
      return static_cast<com::IErrorInfoSource*>(new FakeBareObject(world_, name));
    if (classId == com::CLSID_ORB)
      return static_cast<com::IErrorInfoSource*>(new FakeOrb(world_, name));
    if (classId == com::CLSID_DataSetProvider)
      return static_cast<com::IErrorInfoSource*>(new FakeDataSetProvider(world_, name));
    if (classId == com::CLSID_TransactEngine)
      return static_cast<com::IErrorInfoSource*>(new FakeTransactEngine(world_, name));
    if (classId == com::CLSID_SessionProvider)
      return static_cast<com::IErrorInfoSource*>(new FakeSessionProvider(world_, name));
    return static_cast<com::IErrorInfoSource*>(new FakeSSLProvider(world_, name));
  }

  FakeWorld& world_;
};

using Lines = std::vector<std::string>;

// The locations that Server=h:1 yields for each provider.
const char* const kSessionLocation = "corbaloc:iiop:1.2@h:1/SessionProvider";
const char* const kDataSetLocation = "corbaloc:iiop:1.2@h:1/DataSetProvider";
const char* const kEngineLocation = "corbaloc:iiop:1.2@h:1/TransactEngine";

// The log lines of every Connect that finds the library registered: look up its path, make the
// ORB, then Init with the flag 1.
const Lines kOrbStart = {
    "Table.FindLibraryPath(ORB)",
    "Table.CreateRegisteredObject(ORB)",
    "ORB.Init(1)",
};

// The providers are made in this order: DataSet, TransactEngine, Session. The SessionProvider gets
// no put_Reconnect.
const Lines kProviders = {
    "Table.CreateRegisteredObject(DataSetProvider)",
    std::string("DataSetProvider.put_Location(") + kDataSetLocation + ")",
    "DataSetProvider.put_Connected(true)",
    "DataSetProvider.put_Reconnect(false)",
    "Table.CreateRegisteredObject(TransactEngine)",
    std::string("TransactEngine.put_Location(") + kEngineLocation + ")",
    "TransactEngine.put_Connected(true)",
    "TransactEngine.put_Reconnect(false)",
    "Table.CreateRegisteredObject(SessionProvider)",
    std::string("SessionProvider.put_Location(") + kSessionLocation + ")",
    "SessionProvider.put_Connected(true)",
};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TMemIniFile Ini(const std::string& corba) {
  return TMemIniFile::FromText("[CORBA]\n" + corba);
}

class CorbaIntfTest : public ::testing::Test {
 protected:
  // The transport is destroyed first, so its releases land before the object count is checked.
  ~CorbaIntfTest() override {
    transport_.reset();
    EXPECT_EQ(world_.Objects, 0) << "every object of the library is released";
  }

  TCorbaIntf& Transport(const std::string& corba = "Server=h:1\n") {
    const TMemIniFile ini = Ini(corba);
    transport_ = std::make_unique<TCorbaIntf>(&ini, TCorbaSeams{&table_, {}});
    return *transport_;
  }
  // The log of the Connect itself is dropped, so tests see only the calls that follow.
  TCorbaIntf& Connected(const std::string& corba = "Server=h:1\n") {
    TCorbaIntf& transport = Transport(corba);
    transport.Connect("nobody", false);
    world_.TakeLog();
    return transport;
  }

  FakeWorld world_;
  FakeClassTable table_{world_};
  std::unique_ptr<TCorbaIntf> transport_;
};

// --- the locations

TEST(CorbaLocationTest, EveryServerGivesOneLocationInOrderEmptyPartsKept) {
  struct Case {
    const char* servers;
    const char* location;
  };
  // Empty parts still give a location with nothing after '@'. For example, ";a:1" gives two
  // locations, the first one empty.
  const Case cases[] = {
      {"a:1", "corbaloc:iiop:1.2@a:1/TransactEngine"},
      {"a:1;b:2", "corbaloc:iiop:1.2@a:1/TransactEngine;corbaloc:iiop:1.2@b:2/TransactEngine"},
      {"a:1;;b:2",
       "corbaloc:iiop:1.2@a:1/TransactEngine;corbaloc:iiop:1.2@/TransactEngine;"
       "corbaloc:iiop:1.2@b:2/TransactEngine"},
      {";a:1", "corbaloc:iiop:1.2@/TransactEngine;corbaloc:iiop:1.2@a:1/TransactEngine"},
      {"a:1;", "corbaloc:iiop:1.2@a:1/TransactEngine;corbaloc:iiop:1.2@/TransactEngine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.servers);
    EXPECT_EQ(BuildCorbaLocation(c.servers, "TransactEngine"), c.location);
  }
}

TEST(CorbaIntfCreateTest, TheLocationsComeFromServerUnlessGivenAndSSLFromItsKeys) {
  struct Case {
    const char* corba;
    const char* session;
    const char* dataSet;
    const char* engine;
    bool useSSL;
  };
  // A provider key given in the section wins over the one built from Server. UseSSL reads "true"
  // in any case as true but "yes" as false. The third case shows Server is not needed when all
  // three keys are given.
  const Case cases[] = {
      {"Server=a:1;b:2\n",
       "corbaloc:iiop:1.2@a:1/SessionProvider;corbaloc:iiop:1.2@b:2/SessionProvider",
       "corbaloc:iiop:1.2@a:1/DataSetProvider;corbaloc:iiop:1.2@b:2/DataSetProvider",
       "corbaloc:iiop:1.2@a:1/TransactEngine;corbaloc:iiop:1.2@b:2/TransactEngine", false},
      {"Server=a:1\nTransactEngine=corbaloc:iiop:1.2@c:3/Engine\nUseSSL=true\n",
       "corbaloc:iiop:1.2@a:1/SessionProvider", "corbaloc:iiop:1.2@a:1/DataSetProvider",
       "corbaloc:iiop:1.2@c:3/Engine", true},
      {"SessionProvider=s\nDataSetProvider=d\nTransactEngine=t\nUseSSL=yes\n", "s", "d", "t",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corba);
    const TMemIniFile ini = Ini(c.corba);
    TCorbaIntf transport(&ini);
    EXPECT_EQ(transport.SessionProviderLocation(), c.session);
    EXPECT_EQ(transport.DataSetProviderLocation(), c.dataSet);
    EXPECT_EQ(transport.TransactEngineLocation(), c.engine);
    EXPECT_EQ(transport.UseSSL(), c.useSSL);
    EXPECT_EQ(transport.GetConnectionMode(), "CORBA");
  }
}

TEST(CorbaIntfCreateTest, KeysOutsideSectionCorbaDoNotCountForAnIniObject) {
  const TMemIniFile ini = TMemIniFile::FromText("[SERVER]\nServer=a:1\n[CORBA]\nUseSSL=TRUE\n");
  // Server sits under [SERVER], which an INI object does not consult, so the CORBA section has no
  // location and creation throws.
  EXPECT_THROW(TCorbaIntf{&ini}, Exception);
}

TEST(CorbaIntfCreateTest, WithoutLocationsTheErrorNamesTheIniFile) {
  testing::TempDir folder;
  const std::string path = folder.WriteFile("update.ini", "[CORBA]\nTransactEngine=t\n");
  const TMemIniFile fromFile = TMemIniFile::FromFile(path);
  const TMemIniFile fromText = TMemIniFile::FromText("[CORBA]\nServer=\n");
  struct Case {
    const TMemIniFile* ini;
    std::string name;
  };
  // With a null INI the transport falls back to the client INI file of the environment. That path
  // names no file, so its list is empty, and the message names that path. The list is reset so it
  // is built from this path.
  ClientEnvironment().ClientIniFile = "/opt/client/Xel2Clnt.ini";
  ResetClientIniParams();
  // A file-backed INI is named by its path; a text-backed one has an empty name, which leaves
  // empty quotes in the message.
  const Case cases[] = {{&fromFile, path}, {&fromText, ""}, {nullptr, "/opt/client/Xel2Clnt.ini"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TCorbaIntf transport(c.ini);
      ADD_FAILURE() << "the creation must fail";
    } catch (const Exception& e) {
      // STREQ on ClassName checks for the plain Exception class, not some subclass of it.
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message(),
                "В ini-файле '" + c.name + "' не найдены параметры соединения к серверу");
    }
  }
  ResetClientIniParams();
  ResetClientEnvironment();
}

TEST(CorbaIntfCreateTest, TheThreeLocationsAreTakenUnchangedWithSSLOff) {
  const TCorbaIntf transport("s", "d", "t");
  EXPECT_EQ(transport.SessionProviderLocation(), "s");
  EXPECT_EQ(transport.DataSetProviderLocation(), "d");
  EXPECT_EQ(transport.TransactEngineLocation(), "t");
  EXPECT_FALSE(transport.UseSSL());
}

// --- Connect

TEST_F(CorbaIntfTest, ConnectMakesTheOrbAndTheThreeProvidersInOrder) {
  Transport().Connect("nobody", false);
  EXPECT_EQ(world_.TakeLog(), Join({kOrbStart, kProviders}));
}

TEST_F(CorbaIntfTest, WithSSLTheProvidersTextsGoToTheOrbBeforeTheProviders) {
  Transport("Server=h:1\nUseSSL=True\nSSLProvider=SSLProvider\n").Connect("user", false);
  // After the ORB's Init, the provider is asked for the key, password, CA and certificate. The ORB
  // then gets them in a different order, starting with UseSSL. The SSL provider is released before
  // any service provider is made.
  const Lines ssl = {
      "Table.CreateObjectByName(SSLProvider)",
      "SSLProvider.GetKeyFile(user)",
      "SSLProvider.GetKeyPassword(user)",
      "SSLProvider.GetCAFile()",
      "SSLProvider.GetCertificateFile(user)",
      "ORB.put_UseSSL(true)",
      "ORB.put_CertificateFile(cert.pem)",
      "ORB.put_KeyFile(key.pem)",
      "ORB.put_KeyPassword(key password)",
      "ORB.put_CAFile(ca.pem)",
      "SSLProvider released",
  };
  EXPECT_EQ(world_.TakeLog(), Join({kOrbStart, ssl, kProviders}));
}

TEST_F(CorbaIntfTest, ACertificateLoginMakesNoSSLProvider) {
  // The true argument makes this a certificate login, and then no SSL provider is made even with
  // UseSSL set.
  Transport("Server=h:1\nUseSSL=TRUE\nSSLProvider=SSLProvider\n").Connect("user", true);
  EXPECT_EQ(world_.TakeLog(), Join({kOrbStart, kProviders}));
}

TEST_F(CorbaIntfTest, ASecondConnectReleasesTheSessionProviderFirstAndReplacesTheRest) {
  TCorbaIntf& transport = Connected();
  transport.Connect("nobody", false);
  const Lines log = world_.TakeLog();
  // Each new ORB, DataSet and engine object is made before its predecessor goes, so "released"
  // follows each create. The SessionProvider is the exception: the old one is released before the
  // new one is made.
  const Lines expected = {
      "Table.FindLibraryPath(ORB)",
      "Table.CreateRegisteredObject(ORB)",
      "ORB released",
      "ORB.Init(1)",
      "Table.CreateRegisteredObject(DataSetProvider)",
      "DataSetProvider released",
      std::string("DataSetProvider.put_Location(") + kDataSetLocation + ")",
      "DataSetProvider.put_Connected(true)",
      "DataSetProvider.put_Reconnect(false)",
      "Table.CreateRegisteredObject(TransactEngine)",
      "TransactEngine released",
      std::string("TransactEngine.put_Location(") + kEngineLocation + ")",
      "TransactEngine.put_Connected(true)",
      "TransactEngine.put_Reconnect(false)",
      "SessionProvider released",
      "Table.CreateRegisteredObject(SessionProvider)",
      std::string("SessionProvider.put_Location(") + kSessionLocation + ")",
      "SessionProvider.put_Connected(true)",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(CorbaIntfTest, AnUnregisteredLibraryIsLookedForInTheFoldersInOrderInAnyCase) {
  testing::TempDir first;
  testing::TempDir second;
  testing::TempDir third;
  second.WriteFile("SERVINTF.DLL", "library");
  third.WriteFile("ServIntf.dll", "library");
  table_.Registered = false;
  const TMemIniFile ini = Ini("Server=h:1\n");
  TCorbaIntf transport(&ini, TCorbaSeams{&table_, {first.Path(), second.Path(), third.Path()}});

  transport.Connect("nobody", false);

  const Lines log = world_.TakeLog();
  ASSERT_GE(log.size(), 3u);
  // The search stops at the second folder, whose SERVINTF.DLL matches despite its case. The third
  // folder's copy is never registered, and the path is joined with '/'.
  EXPECT_EQ(Lines(log.begin(), log.begin() + 3),
            (Lines{"Table.FindLibraryPath(ORB)",
                   "Table.RegisterLibraryClasses(" + second.Path() + "/SERVINTF.DLL)",
                   "Table.CreateRegisteredObject(ORB)"}));
}

TEST_F(CorbaIntfTest, NoLibraryInAnyFolderEndsConnectBeforeAnyObject) {
  testing::TempDir empty;
  // A copy in a subfolder does not count: only the folder itself is searched.
  empty.WriteFile("sub/ServIntf.dll", "not in the folder itself");
  table_.Registered = false;
  const TMemIniFile ini = Ini("Server=h:1\n");
  TCorbaIntf transport(&ini, TCorbaSeams{&table_, {empty.Path()}});
  try {
    transport.Connect("nobody", false);
    ADD_FAILURE() << "Connect must fail";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "Необходимая библиотека \"ServIntf.dll\" не найдена!");
  }
  // Only the failed lookup is logged; no object is made before the error.
  EXPECT_EQ(world_.TakeLog(), Lines{"Table.FindLibraryPath(ORB)"});
}

TEST_F(CorbaIntfTest, TheBuildFolderWithItsDriveLetterNamesNoFolderHere) {
  EXPECT_EQ(std::string(kServIntfBuildFolder), "x:\\build\\client");
  testing::TempDir current;
  // Read as a relative name, "x:\build\client" could resolve below the current folder. The library
  // planted there must not be found.
  current.WriteFile("x:/build/client/ServIntf.dll", "planted below the current folder");
  const testing::CurrentFolder inside(current.Path());
  table_.Registered = false;
  const TMemIniFile ini = Ini("Server=h:1\n");
  TCorbaIntf transport(&ini, TCorbaSeams{&table_, {kServIntfBuildFolder}});

  EXPECT_THROW(transport.Connect("nobody", false), Exception);
  EXPECT_EQ(world_.TakeLog(), Lines{"Table.FindLibraryPath(ORB)"});
}

TEST_F(CorbaIntfTest, AFailingCallRaisesTheComErrorWithOrWithoutTheObjectsText) {
  struct Case {
    std::string call;
    Failure failure;
    const char* className;
    std::string message;
  };
  // A failure with a description becomes EOleException, which carries that text. Without one it
  // becomes EOleSysError with the code's system text. Both are caught as EOleSysError, and in
  // every case the original code is kept.
  const Case cases[] = {
      {"TransactEngine.put_Connected",
       {com::E_ABORT, "Сервер не отвечает"},
       "EOleException",
       "Сервер не отвечает"},
      {"ORB.Init", {com::E_FAIL, ""}, "EOleSysError", com::ComErrorText(com::E_FAIL)},
      {"SessionProvider.put_Location",
       {static_cast<HRESULT>(0x80070005), ""},
       "EOleSysError",
       com::ComErrorText(static_cast<HRESULT>(0x80070005))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Each case gets its own world and table, so a scripted failure does not carry into the next
    // case.
    FakeWorld world;
    FakeClassTable table(world);
    world.Fail(c.call, c.failure);
    {
      const TMemIniFile ini = Ini("Server=h:1\n");
      TCorbaIntf transport(&ini, TCorbaSeams{&table, {}});
      try {
        transport.Connect("nobody", false);
        ADD_FAILURE() << "Connect must fail";
      } catch (const com::EOleSysError& e) {
        EXPECT_STREQ(e.ClassName(), c.className);
        EXPECT_EQ(e.ErrorCode(), c.failure.Code);
        EXPECT_EQ(e.Message(), c.message);
      }
      const Lines log = world.TakeLog();
      ASSERT_FALSE(log.empty());
      // The failing call must be the last line logged: Connect stops at the first failure.
      EXPECT_EQ(log.back().rfind(c.call + "(", 0), 0u) << "nothing is called after the failure";
      // Disconnect releases whatever was made before the failure; the count is checked once the
      // transport has gone out of scope.
      transport.Disconnect();
    }
    EXPECT_EQ(world.Objects, 0) << "the objects made before the failure go with Disconnect";
  }
}

TEST_F(CorbaIntfTest, AnObjectWithoutTheInterfaceIsACastError) {
  for (const TGUID bare : {com::CLSID_ORB, com::CLSID_TransactEngine, com::CLSID_SessionProvider}) {
    SCOPED_TRACE(ClassName(bare));
    world_.BareClass = bare;
    // Transport() replaces transport_ each turn, so every class is tried on a fresh transport.
    EXPECT_THROW(Transport().Connect("nobody", false), com::EIntfCastError);
    transport_->Disconnect();
  }
}

// --- the operations of a connected transport

TEST_F(CorbaIntfTest, DisconnectUnbindsThePresentProvidersAndReleasesAllInOrder) {
  Connected().Disconnect();
  // The session id is cleared in the order Session, TransactEngine, DataSet. The objects are then
  // released in the reverse order of their making, and the ORB goes last.
  EXPECT_EQ(world_.TakeLog(), (Lines{
                                  "SessionProvider.put_SessionID(0)",
                                  "TransactEngine.put_SessionID(0)",
                                  "DataSetProvider.put_SessionID(0)",
                                  "DataSetProvider released",
                                  "TransactEngine released",
                                  "SessionProvider released",
                                  "ORB released",
                              }));
  EXPECT_EQ(world_.Objects, 0);
  transport_->Disconnect();
  EXPECT_TRUE(world_.TakeLog().empty()) << "a second Disconnect has nothing to do";
}

TEST_F(CorbaIntfTest, DisconnectReleasesTheObjectsAlsoWhenUnbindingFails) {
  TCorbaIntf& transport = Connected();
  world_.Fail("TransactEngine.put_SessionID", {com::E_ABORT, ""});
  // The unbinding error still comes out, but only after every object has been released.
  EXPECT_THROW(transport.Disconnect(), com::EOleSysError);
  EXPECT_EQ(world_.Objects, 0);
}

TEST_F(CorbaIntfTest, DisconnectWithoutConnectDoesNothing) {
  Transport().Disconnect();
  EXPECT_TRUE(world_.TakeLog().empty());
}

TEST_F(CorbaIntfTest, SetSessionIDGivesTheLow32BitsToEachProviderInOrder) {
  struct Case {
    int64_t id;
    const char* low;
  };
  TCorbaIntf& transport = Connected();
  // The id's low 32 bits go out as a signed value. For example, (5 << 32) + 9 gives 9, and
  // 0xFFFFFFFF gives -1.
  for (const Case c : {Case{77, "77"}, Case{(int64_t{5} << 32) + 9, "9"}, Case{0xFFFFFFFFll, "-1"},
                       Case{-2, "-2"}}) {
    SCOPED_TRACE(c.id);
    transport.SetSessionID(c.id);
    const std::string low = c.low;
    EXPECT_EQ(world_.TakeLog(), (Lines{"SessionProvider.put_SessionID(" + low + ")",
                                       "TransactEngine.put_SessionID(" + low + ")",
                                       "DataSetProvider.put_SessionID(" + low + ")"}));
  }
}

TEST_F(CorbaIntfTest, BeginCloseStopsTheEnginesReconnectOnlyWhenConnected) {
  Transport().BeginClose();
  EXPECT_TRUE(world_.TakeLog().empty());
  Connected().BeginClose();
  // Only the engine's reconnect is switched off; without a connection nothing is called.
  EXPECT_EQ(world_.TakeLog(), Lines{"TransactEngine.put_Reconnect(false)"});
}

TEST_F(CorbaIntfTest, ProcessJobSendsUtf8PackedWhenAskedAndUnpacksTheAnswer) {
  // Each "я" or "ж" is two UTF-8 bytes, so the repeated text is about twice kPackThreshold bytes,
  // well over the threshold.
  const auto repeated = [](const std::string& piece) {
    std::string text;
    for (size_t i = 0; i < kPackThreshold; ++i) text += piece;
    return text;
  };
  const std::string longTask = "<TASK text=\"" + repeated("я") + "\"/>";
  const std::string longAnswer = "<ANSWER text=\"" + repeated("ж") + "\"/>";
  struct Case {
    std::string task;
    bool compress;
    bool packedRequest;
    bool packedAnswer;
  };
  // A short task is not packed even when packing is asked for. A long one is packed only when
  // asked. The answer is unpacked when packed and passed through unchanged when plain.
  const Case cases[] = {
      {"<TASK name=\"Задача\"/>", true, false, false},
      {longTask, false, false, false},
      {longTask, true, true, true},
      {longTask, true, true, false},
  };
  TCorbaIntf& transport = Connected();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.task.size()) + (c.compress ? " compressed" : ""));
    world_.Answer = longAnswer;
    world_.PackAnswer = c.packedAnswer;
    std::string answer;
    transport.ProcessJob(c.task, c.compress, answer);
    EXPECT_EQ(answer, longAnswer);
    EXPECT_EQ(IsPackedPayload(world_.LastRequest), c.packedRequest);
    TBytes request = world_.LastRequest;
    // The plain cases rely on UnpackPayload leaving bytes unchanged when they are not packed.
    UnpackPayload(request);
    EXPECT_EQ(std::string(request.begin(), request.end()), c.task);
    // The logged length is that of the bytes actually sent, packed or not.
    EXPECT_EQ(world_.TakeLog(), Lines{"TransactEngine.ProcessTaskEx(" +
                                      std::to_string(world_.LastRequest.size()) + " bytes)"});
  }
}

TEST_F(CorbaIntfTest, AFailingTaskRaisesAndTheAnswerBufferIsFreedAllTheSame) {
  TCorbaIntf& transport = Connected();
  world_.Fail("TransactEngine.ProcessTaskEx", {com::E_ABORT, "Соединение потеряно"});
  world_.Fail("TransactEngine.FetchJobEx", {com::E_FAIL, ""});
  std::string answer = "untouched";
  EXPECT_THROW(transport.ProcessJob("<TASK/>", false, answer), com::EOleException);
  EXPECT_THROW(transport.FetchJob(3, answer), com::EOleSysError);
  // A failing call leaves the caller's string as it was.
  EXPECT_EQ(answer, "untouched");
#if defined(__SANITIZE_ADDRESS__)
  // The leak check returns nonzero if either answer buffer given by a failing call was not freed.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the buffers the library gave are freed";
#endif
}

TEST_F(CorbaIntfTest, AnEngineWithoutTheByteCallsIsNamedInTheError) {
  world_.EngineGivesEx = false;
  // Connect still succeeds; ITransactEngineEx is asked for only when a task or fetch needs it.
  TCorbaIntf& transport = Connected();
  std::string answer;
  for (const std::function<void()>& call :
       std::vector<std::function<void()>>{[&] { transport.ProcessJob("<TASK/>", false, answer); },
                                          [&] { transport.FetchJob(1, answer); }}) {
    try {
      call();
      ADD_FAILURE() << "the call must fail";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message(), "Ошибка получения интерфейса ITransactEngineEx");
    }
  }
  // The missing interface is reported before any engine call, so nothing is logged.
  EXPECT_TRUE(world_.TakeLog().empty());
}

TEST_F(CorbaIntfTest, TheJobCallsReachTheEngineAndFetchUnpacks) {
  TCorbaIntf& transport = Connected();
  EXPECT_EQ(transport.StartJob("<TASK name=\"Ж\"/>"), 42);

  // Six elements, indexed 0 to 5, filled with their own indices.
  VariantArray status(0, 5);
  for (int i = 0; i < 6; ++i) status.Put(i, i);
  world_.JobStatus = Variant(status);
  // The stale value must be replaced by the engine's status.
  Variant value = "stale";
  transport.GetJobStatus(42, value);
  EXPECT_EQ(value, world_.JobStatus);

  // At twice the threshold the answer is packed, so FetchJob must unpack it to match.
  world_.Answer = std::string(kPackThreshold * 2, 'x');
  world_.PackAnswer = true;
  std::string data;
  transport.FetchJob(42, data);
  EXPECT_EQ(data, world_.Answer);

  EXPECT_EQ(world_.TakeLog(),
            (Lines{"TransactEngine.StartJob(<TASK name=\"Ж\"/>)", "TransactEngine.GetJobStatus(42)",
                   "TransactEngine.FetchJobEx(42)"}));
}

TEST_F(CorbaIntfTest, CancelJobIsTrueForAnyBooleanButZero) {
  TCorbaIntf& transport = Connected();
  struct Case {
    com::ComBool value;
    bool cancelled;
  };
  // A ComBool of 1 counts as cancelled like kComTrue: only zero means not cancelled.
  for (const Case c : {Case{com::kComTrue, true}, Case{1, true}, Case{com::kComFalse, false}}) {
    SCOPED_TRACE(c.value);
    world_.Cancelled = c.value;
    EXPECT_EQ(transport.CancelJob(7), c.cancelled);
  }
}

TEST_F(CorbaIntfTest, GetMetadataAsksTheDataSetProvider) {
  TCorbaIntf& transport = Connected();
  Variant data;
  transport.GetMetadata("Провайдер", data);
  EXPECT_EQ(data, Variant("metadata of Провайдер"));
  EXPECT_EQ(world_.TakeLog(), Lines{"DataSetProvider.GetMetadata(Провайдер)"});
}

TEST_F(CorbaIntfTest, TheCallsOfAClosedConnectionFailWithoutTouchingTheLibrary) {
  TCorbaIntf& transport = Transport();
  Variant value;
  EXPECT_THROW(transport.StartJob("<TASK/>"), Exception);
  EXPECT_THROW(transport.CancelJob(1), Exception);
  EXPECT_THROW(transport.GetJobStatus(1, value), Exception);
  EXPECT_THROW(transport.GetMetadata("P", value), Exception);
  // Every call checks the connection first and throws before reaching any library object.
  EXPECT_TRUE(world_.TakeLog().empty());
}

TEST_F(CorbaIntfTest, ADisconnectDuringAJobThreadsCallFreesTheEngineOnlyAfterIt) {
  TCorbaIntf& transport = Connected();
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool released = false;
  // Runs inside FetchJobEx on the job thread. It signals that the call is inside the engine, then
  // blocks until the main thread lets it go.
  world_.OnFetch = [&] {
    std::unique_lock<std::mutex> guard(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(guard, [&] { return released; });
  };
  std::string data;
  std::thread jobThread([&] { transport.FetchJob(1, data); });
  {
    std::unique_lock<std::mutex> guard(mutex);
    // Waiting here makes sure Disconnect runs while the fetch is still inside the engine.
    changed.wait(guard, [&] { return inside; });
  }

  transport.Disconnect();
  // Taken while the fetch is still blocked, so it shows what Disconnect did during the call.
  const Lines duringCall = world_.TakeLog();
  {
    std::lock_guard<std::mutex> guard(mutex);
    released = true;
  }
  changed.notify_all();
  jobThread.join();

  // The engine's release is missing here, because the running call holds its own reference; it
  // comes only when the call returns, as the next check shows.
  EXPECT_EQ(std::count(duringCall.begin(), duringCall.end(), "TransactEngine released"), 0)
      << "the running call holds its own reference";
  EXPECT_EQ(world_.TakeLog(), Lines{"TransactEngine released"});
  // The fetch still completes with the full answer although Disconnect ran during it.
  EXPECT_EQ(data, world_.Answer);
}

}  // namespace
}  // namespace xel2
