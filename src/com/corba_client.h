// The interfaces of the CORBA client library "servintf.dll", as the CORBA transport calls them
// and the library serves them. Slot numbers (in brackets) count from 0 with QueryInterface,
// AddRef and Release; an interface built on IDispatch has its own operations from slot 7.
// Every operation but those of ISSLCertificateProvider gives a result code; a failing call
// leaves its out arguments null or zero and its description with IErrorInfoSource.
//
// Threads: the library's objects may be called from any thread (the ORB is thread-safe), so
// the job thread calls the objects the GUI thread made without marshalling.
#pragma once

#include <cstdint>

#include "com/com_types.h"
#include "com/unknown.h"
#include "util/variant.h"

namespace xel2::com {

// The classes of the library.
inline constexpr TGUID CLSID_ORB = Guid("{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}");
inline constexpr TGUID CLSID_DataSetProvider = Guid("{267B87D1-7FB2-4CF3-A652-873882BDF402}");
inline constexpr TGUID CLSID_TransactEngine = Guid("{FF070A59-E236-4D80-8F2B-9F07BFFFAAD9}");
inline constexpr TGUID CLSID_SessionProvider = Guid("{555CDEF4-EBEE-494B-859B-B98BE1B22021}");
// The library's own SSL certificate provider; its class name in the type library is
// kSSLCertificateProviderName, the value for the INI key SSLProvider.
inline constexpr TGUID CLSID_SSLCertificateProvider =
    Guid("{6C2D8E41-5B7A-4F39-8E0D-3A9C1B7F5D26}");
inline constexpr char kServIntfLibraryName[] = "ServIntf";
inline constexpr char kSSLCertificateProviderName[] = "ServIntf.SSLCertificateProvider";

// The value IORBProvider::Init takes: start the ORB as a client.
inline constexpr int32_t kOrbInitClient = 1;

// The process's ORB. The first Init starts it; it lives until the library is unloaded.
struct IORBProvider : IUnknown {
  static constexpr TGUID IID = Guid("{DEB23949-1C82-4F64-B16E-C4D4AE2EF84C}");
  virtual HRESULT get_Initialized(ComBool* value) = 0;  // [3]
  virtual HRESULT Init(int32_t flags) = 0;              // [4] kOrbInitClient
  // [5] Ends the calls of this object; the ORB itself stays for the other objects.
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT get_Version(BSTR* value) = 0;  // [6] the ORB's name and version
  // [7], [8] Milliseconds a call may wait for its answer before it fails as a lost
  // connection; 0 waits without limit. Applies to the calls of objects made afterwards.
  virtual HRESULT get_CallTimeout(int32_t* value) = 0;
  virtual HRESULT put_CallTimeout(int32_t value) = 0;
};

// What the ORB object gives for IService::IID: the SSL settings of the ORB, taken before Init
// of the first provider. This is not the providers' IService: the ORB answers the same
// identifier with this interface of its own.
struct IORBSSLService : IUnknown {
  static constexpr TGUID IID = Guid("{A86FBD91-D414-4197-9031-AE64623F9658}");
  virtual HRESULT get_UseSSL(ComBool* value) = 0;  // [3]
  virtual HRESULT put_UseSSL(ComBool value) = 0;   // [4] locations are then reached over TLS
  // [5] to [8]: the files of the TLS connection, as the certificate provider names them.
  virtual HRESULT put_CertificateFile(PCWideChar path) = 0;  // [5] the user's certificate (PEM)
  virtual HRESULT put_KeyFile(PCWideChar path) = 0;          // [6] the user's private key (PEM)
  virtual HRESULT put_KeyPassword(PCWideChar password) = 0;  // [7] empty: the key is not encrypted
  virtual HRESULT put_CAFile(PCWideChar path) = 0;           // [8] the authorities to trust (PEM)
};

// A server object reached by a CORBA location: one location or several separated by ";",
// tried in order when the object is connected; the first that answers wins.
struct IService : IDispatch {
  static constexpr TGUID IID = Guid("{A86FBD91-D414-4197-9031-AE64623F9658}");
  virtual HRESULT get_Location(BSTR* value) = 0;       // [7]
  virtual HRESULT put_Location(PCWideChar value) = 0;  // [8]
  virtual HRESULT get_SessionID(int32_t* value) = 0;   // [9]
  virtual HRESULT put_SessionID(int32_t value) = 0;    // [10] sent with every later call
  virtual HRESULT get_Connected(ComBool* value) = 0;   // [11]
  // [12] true: resolve the location now (a failure raises here, as a lost connection when no
  // location answers); false: drop the object reference.
  virtual HRESULT put_Connected(ComBool value) = 0;
  virtual HRESULT get_Reconnect(ComBool* value) = 0;  // [13]
  // [14] true: a call that finds the server gone resolves the location again once and repeats;
  // false: it fails at once, as a lost connection, and the session decides.
  virtual HRESULT put_Reconnect(ComBool value) = 0;
};

// Metadata: an array of three arrays (fields, header, params), each of four parallel arrays
// (types, names, lengths, scales).
struct IDataSetProvider : IService {
  static constexpr TGUID IID = Guid("{045B5F7C-8761-4B67-A0CB-61E2D6394883}");
  virtual HRESULT Ping() = 0;                                               // [15]
  virtual HRESULT GetMetadata(PCWideChar providerName, Variant* data) = 0;  // [16]
  // [17] the same as the server's XML text
  virtual HRESULT GetMetadataText(PCWideChar providerName, BSTR* text) = 0;
};

struct ITransactEngine : IService {
  static constexpr TGUID IID = Guid("{2EEB7923-B34D-4B72-A99E-973DFAAC072D}");
  // [15] a task as text, its answer as text (unpacked)
  virtual HRESULT ProcessTask(PCWideChar task, BSTR* answer) = 0;
  virtual HRESULT StartJob(PCWideChar task, int32_t* jobId) = 0;  // [16]
  virtual HRESULT FetchJobText(int32_t jobId, BSTR* answer) = 0;  // [17] unpacked
  // [18] an array of six values: global work amount, global completion status, global task
  // name, local work amount, local completion status, local task name
  virtual HRESULT GetJobStatus(int32_t jobId, Variant* status) = 0;
  virtual HRESULT CancelJob(int32_t jobId, ComBool* cancelled) = 0;  // [19]
};

// The byte-level calls of the transaction engine: the request and the answer travel as they
// are, packed or not. The answer buffer comes from the task allocator; the caller frees it,
// also when the call fails (it is null then).
struct ITransactEngineEx : IUnknown {
  static constexpr TGUID IID = Guid("{4BC670C9-9C2A-44E9-85B9-43CADD2FC898}");
  virtual HRESULT ProcessTaskEx(int32_t requestLength, const uint8_t* request,
                                int32_t* answerLength, uint8_t** answer) = 0;              // [3]
  virtual HRESULT FetchJobEx(int32_t jobId, int32_t* answerLength, uint8_t** answer) = 0;  // [4]
};

struct ISessionProvider : IService {
  static constexpr TGUID IID = Guid("{BB5A3643-D0D1-4BEB-A45E-13AB6FDB3E8F}");
  virtual HRESULT Ping() = 0;                        // [15]
  virtual HRESULT GetServerVersion(BSTR* text) = 0;  // [16]
};

// The files of a user's TLS connection. The texts are BSTRs the caller frees; empty when
// there is none. No result codes: a provider that cannot tell gives empty texts.
struct ISSLCertificateProvider : IUnknown {
  static constexpr TGUID IID = Guid("{DD63E950-4BA9-4BC8-8A00-6D50C1279CE4}");
  virtual BSTR GetCertificateFile(PCWideChar userName) = 0;  // [3]
  virtual BSTR GetKeyFile(PCWideChar userName) = 0;          // [4]
  virtual BSTR GetKeyPassword(PCWideChar userName) = 0;      // [5]
  virtual BSTR GetCAFile() = 0;                              // [6]
};

}  // namespace xel2::com
