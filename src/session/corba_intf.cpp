/*
 * Implements the CORBA transport by driving the client library's COM objects. Connect registers
 * the library if needed, creates and initialises the ORB, optionally hands it the SSL files, then
 * creates and connects the three server objects, each kept in a field. Every later call copies its
 * field under fieldsMutex_ through Take and calls into the library without holding the lock. Store
 * swaps a new object in and lets the old one go after the lock is released. Answers arrive in
 * buffers allocated by the library, which are copied and then unpacked.
 */
#include "session/corba_intf.h"

#include <string.h>

#include <limits>
#include <utility>

#include "com/com_error.h"
#include "com/com_types.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "session/client_params.h"
#include "session/payload.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/memory_stream.h"

namespace xel2 {

namespace {

// Matches a letter followed by a colon, as in "x:\\build" or "C:". EnsureLibraryRegistered passes
// over any such folder.
bool HasDriveLetter(std::string_view AFolder) {
  return AFolder.size() >= 2 && AFolder[1] == ':' &&
         ((AFolder[0] >= 'A' && AFolder[0] <= 'Z') || (AFolder[0] >= 'a' && AFolder[0] <= 'z'));
}

constexpr char kCorbaSection[] = "CORBA";
constexpr std::string_view kLocationHead = "corbaloc:iiop:1.2@";

std::string ReadCorbaKey(const TMemIniFile* AIniFile, const std::string& AKey) {
  return ClientSetting(AIniFile, kCorbaSection, AKey);
}

void FillFromServer(std::string& ALocation, std::string_view AServers, std::string_view AName) {
  // An explicitly given location always wins; Server only fills a location that is still empty.
  if (ALocation.empty() && !AServers.empty()) ALocation = BuildCorbaLocation(AServers, AName);
}

std::string IniFileName(const TMemIniFile* AIniFile) {
  return AIniFile ? AIniFile->FileName() : ClientEnvironment().ClientIniFile;
}

// A wide text from the library. The certificate provider's texts include a key password, so
// the memory is cleared before it goes back.
class TLibraryText {
 public:
  explicit TLibraryText(com::BSTR AText) : text_(AText) {}
  ~TLibraryText() {
    if (!text_) return;
    // Clears the characters before the text is freed, so a password leaves no copy behind in freed
    // memory. The length counts up to the first null character.
    explicit_bzero(text_, std::char_traits<char16_t>::length(text_) * sizeof(char16_t));
    com::SysFreeString(text_);
  }
  TLibraryText(const TLibraryText&) = delete;
  TLibraryText& operator=(const TLibraryText&) = delete;

  // Never null: a null text reads as the empty one.
  com::PCWideChar Get() const { return text_ ? text_ : u""; }

 private:
  com::BSTR text_;
};

// An answer buffer of the library, from the task allocator; freed on every path.
class TAnswerBuffer {
 public:
  TAnswerBuffer() = default;
  ~TAnswerBuffer() { com::CoTaskMemFree(data_); }
  TAnswerBuffer(const TAnswerBuffer&) = delete;
  TAnswerBuffer& operator=(const TAnswerBuffer&) = delete;

  uint8_t** Out() { return &data_; }
  int32_t* Length() { return &length_; }

  // The answer's bytes; a length that does not fit the buffer the library gave is refused.
  TBytes Copy() const {
    // A negative length, or a positive one with no buffer, is refused before any byte is read. A
    // zero length with a null buffer gives empty bytes.
    if (length_ < 0 || (length_ > 0 && !data_))
      throw Exception("The CORBA client library gave a malformed answer");
    return TBytes(data_, data_ + length_);
  }

 private:
  uint8_t* data_ = nullptr;
  int32_t length_ = 0;
};

std::string AnswerText(const TAnswerBuffer& AAnswer) {
  TBytes bytes = AAnswer.Copy();
  // ProcessJob and FetchJob share this path, so both receive the answer already unpacked.
  UnpackPayload(bytes);
  return std::string(bytes.begin(), bytes.end());
}

template <typename I>
const com::ComPtr<I>& Required(const com::ComPtr<I>& AObject) {
  // Calls that need a live connection raise here, before touching a null object.
  if (!AObject) throw Exception("The CORBA connection is not open");
  return AObject;
}

template <typename I>
void BindSession(const com::ComPtr<I>& AService, int32_t ASessionID) {
  // Absent objects are skipped, so SetSessionID also works on a connection that is only partly
  // made or already released.
  if (AService) com::OleCheck(AService->put_SessionID(ASessionID), AService.Get());
}

}  // namespace

std::string BuildCorbaLocation(std::string_view AServers, std::string_view AObjectName) {
  std::string result;
  size_t start = 0;
  // For AServers "h1:9;h2:9" and name "X" this yields
  // "corbaloc:iiop:1.2@h1:9/X;corbaloc:iiop:1.2@h2:9/X". An empty part, as in "a;;b", still
  // produces a location with nothing between "@" and "/".
  while (true) {
    const size_t end = AServers.find(';', start);
    if (start > 0) result += ';';
    result.append(kLocationHead).append(AServers.substr(start, end - start));
    result.append("/").append(AObjectName);
    if (end == std::string_view::npos) return result;
    start = end + 1;
  }
}

TCorbaIntf::TCorbaIntf(const TMemIniFile* AIniFile, TCorbaSeams ASeams)
    : FSessionProviderLocation(ReadCorbaKey(AIniFile, "SessionProvider")),
      FDataSetProviderLocation(ReadCorbaKey(AIniFile, "DataSetProvider")),
      FTransactEngineLocation(ReadCorbaKey(AIniFile, "TransactEngine")),
      seams_(std::move(ASeams)) {
  // Server is read once and used only for the locations that their own keys left empty.
  const std::string servers = ReadCorbaKey(AIniFile, "Server");
  FillFromServer(FSessionProviderLocation, servers, "SessionProvider");
  FillFromServer(FDataSetProviderLocation, servers, "DataSetProvider");
  FillFromServer(FTransactEngineLocation, servers, "TransactEngine");
  if (FSessionProviderLocation.empty() || FDataSetProviderLocation.empty() ||
      FTransactEngineLocation.empty()) {
    throw Exception("В ini-файле '" + IniFileName(AIniFile) +
                    "' не найдены параметры соединения к серверу");
  }
  // Any value other than "TRUE" in some case, including a missing key, leaves SSL off.
  FUseSSL = SameText(ReadCorbaKey(AIniFile, "UseSSL"), "TRUE");
  FSSLCertificateProviderName = ReadCorbaKey(AIniFile, "SSLProvider");
}

TCorbaIntf::TCorbaIntf(std::string ASessionProviderLocation, std::string ADataSetProviderLocation,
                       std::string ATransactEngineLocation, TCorbaSeams ASeams)
    : FSessionProviderLocation(std::move(ASessionProviderLocation)),
      FDataSetProviderLocation(std::move(ADataSetProviderLocation)),
      FTransactEngineLocation(std::move(ATransactEngineLocation)),
      seams_(std::move(ASeams)) {}

TCorbaIntf::~TCorbaIntf() = default;

com::IComClassTable& TCorbaIntf::Table() const {
  // Without a seam table, the process table is looked up anew on each use.
  return seams_.Table ? *seams_.Table : com::ComClassTable();
}

std::vector<std::string> TCorbaIntf::LibraryFolders() const {
  if (!seams_.LibraryFolders.empty()) return seams_.LibraryFolders;
  return {platform::ProgramDir(), kServIntfBuildFolder};
}

template <typename I>
com::ComPtr<I> TCorbaIntf::Take(const com::ComPtr<I>& AField) const {
  // Copying under the lock gives the caller its own reference, so a concurrent Store cannot free
  // the object during the caller's library call.
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return AField;
}

template <typename I>
void TCorbaIntf::Store(com::ComPtr<I>& AField, com::ComPtr<I> AValue) {
  {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    // After the swap, AValue holds the old object. It is released only when AValue leaves scope
    // after the lock is freed, so the release never runs under the mutex.
    std::swap(AField, AValue);
  }
  // The old object goes here, outside the lock.
}

void TCorbaIntf::ReleaseObjects() noexcept {
  // The three server objects are released first and the ORB last.
  Store(FDataSetProvider, {});
  Store(FTransactEngine, {});
  Store(FSessionProvider, {});
  Store(FOrb, {});
}

void TCorbaIntf::EnsureLibraryRegistered() {
  std::string registered;
  // A class table that already knows the ORB class needs no registration, whatever folders are
  // configured.
  if (Table().FindLibraryPath(com::CLSID_ORB, registered)) return;
  for (const std::string& folder : LibraryFolders()) {
    if (HasDriveLetter(folder)) continue;
    const std::string path = platform::ResolvePath(platform::JoinPath(folder, kServIntfFileName));
    if (platform::RealFileSystem().FileExists(path)) {
      // The first folder holding the library wins; later folders are not checked.
      Table().RegisterLibraryClasses(path);
      return;
    }
  }
  throw Exception(std::string("Необходимая библиотека \"") + kServIntfFileName + "\" не найдена!");
}

void TCorbaIntf::PrepareOrb() {
  // The ORB is stored before Init runs, so an ORB whose Init fails stays in its field until
  // Disconnect.
  Store(FOrb, com::Supports<com::IORBProvider>(Table().CreateRegisteredObject(com::CLSID_ORB)));
  const com::ComPtr<com::IORBProvider> orb = Take(FOrb);
  com::OleCheck(orb->Init(com::kOrbInitClient), orb.Get());
}

void TCorbaIntf::ApplySSL(const std::string& AUserName) {
  // This relies on Connect having run PrepareOrb first. A named object that lacks the interface
  // raises through Supports, before any text is fetched.
  const com::ComPtr<com::ISSLCertificateProvider> provider =
      com::Supports<com::ISSLCertificateProvider>(
          Table().CreateObjectByName(FSSLCertificateProviderName));
  const std::u16string user = Utf8ToUtf16(AUserName);
  // Each text is held by a TLibraryText, so it is cleared and freed when this function ends, even
  // when a put_ call below throws.
  const TLibraryText keyFile(provider->GetKeyFile(user.c_str()));
  const TLibraryText keyPassword(provider->GetKeyPassword(user.c_str()));
  const TLibraryText caFile(provider->GetCAFile());
  const TLibraryText certificateFile(provider->GetCertificateFile(user.c_str()));

  // The SSL settings go to the ORB that PrepareOrb stored, so they take effect before any server
  // object connects.
  const com::ComPtr<com::IORBSSLService> ssl = com::Supports<com::IORBSSLService>(Take(FOrb));
  com::OleCheck(ssl->put_UseSSL(com::kComTrue), ssl.Get());
  com::OleCheck(ssl->put_CertificateFile(certificateFile.Get()), ssl.Get());
  com::OleCheck(ssl->put_KeyFile(keyFile.Get()), ssl.Get());
  com::OleCheck(ssl->put_KeyPassword(keyPassword.Get()), ssl.Get());
  com::OleCheck(ssl->put_CAFile(caFile.Get()), ssl.Get());
}

template <typename I>
void TCorbaIntf::ConnectService(com::ComPtr<I>& AField, const com::TGUID& AClassID,
                                const std::string& ALocation, bool ANoReconnect) {
  // Storing the new object releases the one the field held before.
  Store(AField, com::Supports<I>(Table().CreateRegisteredObject(AClassID)));
  const com::ComPtr<I> service = Take(AField);
  const std::u16string location = Utf8ToUtf16(ALocation);
  com::OleCheck(service->put_Location(location.c_str()), service.Get());
  com::OleCheck(service->put_Connected(com::kComTrue), service.Get());
  if (ANoReconnect) com::OleCheck(service->put_Reconnect(com::kComFalse), service.Get());
}

void TCorbaIntf::Connect(const std::string& AUserName, bool ACertLogin) {
  EnsureLibraryRegistered();
  PrepareOrb();
  if (!ACertLogin && FUseSSL) ApplySSL(AUserName);
  ConnectService(FDataSetProvider, com::CLSID_DataSetProvider, FDataSetProviderLocation, true);
  ConnectService(FTransactEngine, com::CLSID_TransactEngine, FTransactEngineLocation, true);
  // The old session provider is released before its replacement is created.
  Store(FSessionProvider, {});
  ConnectService(FSessionProvider, com::CLSID_SessionProvider, FSessionProviderLocation, false);
}

void TCorbaIntf::Disconnect() {
  // The helper's destructor runs after SetSessionID(0), including when that call throws, so the
  // objects are released either way.
  struct TReleaseAtEnd {
    TCorbaIntf& Owner;
    ~TReleaseAtEnd() { Owner.ReleaseObjects(); }
  } releaseAtEnd{*this};
  SetSessionID(0);
}

void TCorbaIntf::SetSessionID(int64_t ASessionID) {
  // Keeps only the low 32 bits. For example, 4294967301 (2^32 + 5) becomes 5, and 2147483648
  // becomes -2147483648.
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(ASessionID));
  BindSession(Take(FSessionProvider), low);
  BindSession(Take(FTransactEngine), low);
  BindSession(Take(FDataSetProvider), low);
}

void TCorbaIntf::BeginClose() {
  const com::ComPtr<com::ITransactEngine> engine = Take(FTransactEngine);
  // Does nothing when no engine is connected.
  if (engine) com::OleCheck(engine->put_Reconnect(com::kComFalse), engine.Get());
}

com::ComPtr<com::ITransactEngineEx> TCorbaIntf::TransactEngineEx() const {
  com::ComPtr<com::ITransactEngineEx> engine = Take(FTransactEngine).As<com::ITransactEngineEx>();
  // This raises both when the engine lacks ITransactEngineEx and when no engine is present.
  if (!engine) throw Exception("Ошибка получения интерфейса ITransactEngineEx");
  return engine;
}

void TCorbaIntf::ProcessJob(const std::string& ATask, bool ACompress, std::string& AData) {
  TBytes request(ATask.begin(), ATask.end());
  if (ACompress) PackPayload(request);
  // The library takes the length as a signed 32-bit value, so a request over 2147483647 bytes
  // after packing is refused before the call.
  if (request.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw Exception("The task is too large for the CORBA client library");
  const com::ComPtr<com::ITransactEngineEx> engine = TransactEngineEx();
  TAnswerBuffer answer;
  com::OleCheck(engine->ProcessTaskEx(static_cast<int32_t>(request.size()), request.data(),
                                      answer.Length(), answer.Out()),
                engine.Get());
  AData = AnswerText(answer);
}

int32_t TCorbaIntf::StartJob(const std::string& ATask) {
  const com::ComPtr<com::ITransactEngine> engine = Required(Take(FTransactEngine));
  const std::u16string task = Utf8ToUtf16(ATask);
  int32_t job = 0;
  // The task travels as UTF-16 here, unlike ProcessJob, which sends bytes.
  com::OleCheck(engine->StartJob(task.c_str(), &job), engine.Get());
  return job;
}

bool TCorbaIntf::CancelJob(int32_t AJob_ID) {
  const com::ComPtr<com::ITransactEngine> engine = Required(Take(FTransactEngine));
  com::ComBool cancelled = com::kComFalse;
  com::OleCheck(engine->CancelJob(AJob_ID, &cancelled), engine.Get());
  // Any library value other than false counts as cancelled.
  return cancelled != com::kComFalse;
}

void TCorbaIntf::GetJobStatus(int32_t AJob_ID, Variant& AStatus) {
  const com::ComPtr<com::ITransactEngine> engine = Required(Take(FTransactEngine));
  AStatus = Variant();
  com::OleCheck(engine->GetJobStatus(AJob_ID, &AStatus), engine.Get());
}

void TCorbaIntf::FetchJob(int32_t AJob_ID, std::string& AData) {
  const com::ComPtr<com::ITransactEngineEx> engine = TransactEngineEx();
  // TAnswerBuffer's destructor frees the buffer even when FetchJobEx fails or the answer proves
  // malformed.
  TAnswerBuffer answer;
  com::OleCheck(engine->FetchJobEx(AJob_ID, answer.Length(), answer.Out()), engine.Get());
  AData = AnswerText(answer);
}

void TCorbaIntf::GetMetadata(const std::string& AProviderName, Variant& AData) {
  const com::ComPtr<com::IDataSetProvider> provider = Required(Take(FDataSetProvider));
  const std::u16string name = Utf8ToUtf16(AProviderName);
  AData = Variant();
  com::OleCheck(provider->GetMetadata(name.c_str(), &AData), provider.Get());
}

}  // namespace xel2
