// The session's transport over CORBA. There is no ORB here: the transport drives the CORBA
// client library "servintf.dll" through its COM objects (com/corba_client.h), an ORB object and
// three server objects reached by CORBA locations, all created through the COM class table.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "com/class_table.h"
#include "com/corba_client.h"
#include "com/unknown.h"
#include "session/server_connection.h"
#include "util/ini_file.h"

namespace xel2 {

// The library Connect registers when the table does not know the ORB yet.
inline constexpr char kServIntfFileName[] = "ServIntf.dll";
// The folder searched after the program folder, the client's build folder on its developers'
// machines. A folder spelled with a drive letter names nothing on this system: it is passed
// over, never read as a folder "x:" below whatever the current folder happens to be.
inline constexpr char kServIntfBuildFolder[] = "x:\\build\\client";

// The location of the object AObjectName on each server of AServers (separated by ";", empty
// parts kept): "corbaloc:iiop:1.2@" + server + "/" + AObjectName, joined by ";".
std::string BuildCorbaLocation(std::string_view AServers, std::string_view AObjectName);

// Where Connect finds its class table and the library. The defaults are the process's own.
struct TCorbaSeams {
  // Null: com::ComClassTable(), looked up when Connect needs it. Not owned; must outlive the
  // transport.
  com::IComClassTable* Table = nullptr;
  // The folders searched for kServIntfFileName, in order; empty: the program folder, then
  // kServIntfBuildFolder.
  std::vector<std::string> LibraryFolders;
};

// INServerConnection over the objects of servintf.dll.
//
// Every failing result code of the library raises through com::OleCheck (EOleException with
// the object's description, else EOleSysError) and passes on unchanged; a cast the object does
// not support raises com::EIntfCastError. No lost connection is classified here.
//
// Threads: the job worker calls GetJobStatus and FetchJob (and the first ProcessJob of a job
// started without waiting) while the GUI thread may call anything else. The library's objects
// may be called from any thread; what is guarded is only the four object fields: a mutex is
// held while a field is read into a local reference or written, never during a call into the
// library, so a running call keeps its own reference and a Disconnect on the GUI thread can
// never free an object under it.
//
// The SSL texts (the key password among them) are handed from the certificate provider to the
// ORB and never logged, kept or copied into an error.
class TCorbaIntf final : public INServerConnection {
 public:
  // The keys of section CORBA of AIniFile, or of the client parameter list when it is null
  // (only read here, not kept): SessionProvider, DataSetProvider and TransactEngine as given,
  // each empty one built from Server (BuildCorbaLocation); UseSSL ("TRUE", any case, turns SSL
  // on) and SSLProvider. Raises Exception "В ini-файле '<name>' не найдены параметры
  // соединения к серверу" when a location is still empty; <name> is AIniFile's FileName(),
  // or ClientEnvironment().ClientIniFile without an object.
  explicit TCorbaIntf(const TMemIniFile* AIniFile, TCorbaSeams ASeams = {});
  // The three locations unchanged, SSL off.
  TCorbaIntf(std::string ASessionProviderLocation, std::string ADataSetProviderLocation,
             std::string ATransactEngineLocation, TCorbaSeams ASeams = {});
  ~TCorbaIntf() override;
  TCorbaIntf(const TCorbaIntf&) = delete;
  TCorbaIntf& operator=(const TCorbaIntf&) = delete;

  std::string GetConnectionMode() override { return "CORBA"; }
  // The library registered when the table does not know the ORB (Exception "Необходимая
  // библиотека \"ServIntf.dll\" не найдена!" when no folder has it); the ORB started; unless
  // ACertLogin, with UseSSL the certificate provider's four texts given to the ORB; then the
  // data set provider, the transaction engine and the session provider, each bound to its
  // location and connected. Objects made before a failure stay until Disconnect.
  void Connect(const std::string& AUserName, bool ACertLogin) override;
  // Session 0 on the providers present, then all four objects released. Nothing without them.
  void Disconnect() override;
  // The low 32 bits of ASessionID on the session provider, the transaction engine and the data
  // set provider, those present, in this order.
  void SetSessionID(int64_t ASessionID) override;
  // Stops the transaction engine reconnecting by itself while the session logs out.
  void BeginClose() override;
  // The UTF-8 bytes of ATask, packed when ACompress, through ITransactEngineEx (Exception
  // "Ошибка получения интерфейса ITransactEngineEx" when the engine does not give it); the
  // answer unpacked. The library's answer buffer is freed on every path.
  void ProcessJob(const std::string& ATask, bool ACompress, std::string& AData) override;
  int32_t StartJob(const std::string& ATask) override;
  bool CancelJob(int32_t AJob_ID) override;
  // AStatus: what the library gives, an array of six values.
  void GetJobStatus(int32_t AJob_ID, Variant& AStatus) override;
  // As ProcessJob's answer.
  void FetchJob(int32_t AJob_ID, std::string& AData) override;
  // AData: what the library gives, an array of three.
  void GetMetadata(const std::string& AProviderName, Variant& AData) override;

  const std::string& SessionProviderLocation() const { return FSessionProviderLocation; }
  const std::string& DataSetProviderLocation() const { return FDataSetProviderLocation; }
  const std::string& TransactEngineLocation() const { return FTransactEngineLocation; }
  bool UseSSL() const { return FUseSSL; }
  const std::string& SSLCertificateProviderName() const { return FSSLCertificateProviderName; }

 private:
  com::IComClassTable& Table() const;
  void EnsureLibraryRegistered();
  void PrepareOrb();
  void ApplySSL(const std::string& AUserName);
  // AField := a new object of AClassID as I, then bound to ALocation and connected; with
  // ANoReconnect it also fails at once when its server goes, instead of reconnecting by itself.
  template <typename I>
  void ConnectService(com::ComPtr<I>& AField, const com::TGUID& AClassID,
                      const std::string& ALocation, bool ANoReconnect);
  void ReleaseObjects() noexcept;
  std::vector<std::string> LibraryFolders() const;
  // A reference to a field, taken under the lock.
  template <typename I>
  com::ComPtr<I> Take(const com::ComPtr<I>& AField) const;
  template <typename I>
  void Store(com::ComPtr<I>& AField, com::ComPtr<I> AValue);
  com::ComPtr<com::ITransactEngineEx> TransactEngineEx() const;

  std::string FSessionProviderLocation;
  std::string FDataSetProviderLocation;
  std::string FTransactEngineLocation;
  std::string FSSLCertificateProviderName;
  bool FUseSSL = false;
  com::ComPtr<com::IORBProvider> FOrb;
  com::ComPtr<com::ISessionProvider> FSessionProvider;
  com::ComPtr<com::IDataSetProvider> FDataSetProvider;
  com::ComPtr<com::ITransactEngine> FTransactEngine;

  TCorbaSeams seams_;
  mutable std::mutex fieldsMutex_;
};

}  // namespace xel2
