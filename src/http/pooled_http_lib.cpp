/*
 * A pooled back end: DoRequest reserves a connection under FLock, runs its one exchange outside
 * the lock, and hands the connection back however the exchange ends. Reserve picks the most
 * recently added connection whose RequestState is false, or makes a new one from the TLS files
 * current at that moment. Connections are never removed, so the pool grows to the largest number
 * of requests that ever ran at once.
 */
#include "http/pooled_http_lib.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "http/curl_exchange.h"
#include "http/curl_tls.h"
#include "http/pooled_http_connection.h"

namespace xel2 {

namespace {

void RequireCurl() {
  const CURLcode result = InitCurlOnce();
  if (result != CURLE_OK) throw CurlSetupError(result);
}

class TfxHttpLib final : public IfxHttpLib {
 public:
  TfxHttpLib() { RequireCurl(); }

  IfxHttpResponsePtr DoRequest(const TfxHttpRequestParams& AParams) override {
    // The destructor releases the connection even when Request throws, and no lock is held during
    // the exchange, so other threads can reserve meanwhile.
    const Reservation reservation(*this);
    return reservation.Connection().Request(AParams);
  }

  bool SameError(const std::exception& E, int AErrCode) const override {
    const auto* error = dynamic_cast<const EHttpLibError*>(&E);
    // Only an EHttpLibError, asked about the connection category, whose curl code and OS errno
    // IsLostConnection accepts counts; any other exception answers false.
    return AErrCode == kConnectionErrorCategory && error != nullptr &&
           IsLostConnection(error->CurlCode(), error->OsErrno());
  }

  void SSLConfigure(const std::string& AUserCertFile, const std::string& AUserCertPassFile,
                    const std::string& AUserCertPass, const std::string& ACACertFile) override {
    const std::lock_guard lock(FLock);
    // Connections already in the pool keep the files they were made with; only connections created
    // later by Reserve get these.
    FTlsFiles = {AUserCertFile, AUserCertPassFile, AUserCertPass, ACACertFile};
  }

 private:
  // A connection reserved for one request, handed back to the pool however the request ends.
  class Reservation {
   public:
    explicit Reservation(TfxHttpLib& lib) : lib_(lib), connection_(lib.Reserve()) {}
    ~Reservation() { lib_.Release(connection_); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    TfxHttpConnection& Connection() const { return connection_; }

   private:
    TfxHttpLib& lib_;
    TfxHttpConnection& connection_;
  };

  // The most recently added free connection, so that a single caller keeps one socket; a new
  // one when all are busy.
  TfxHttpConnection& Reserve() {
    const std::lock_guard lock(FLock);
    for (auto it = FConnections.rbegin(); it != FConnections.rend(); ++it) {
      if (!(*it)->RequestState()) return Reserved(**it);
    }
    // If the connection's constructor throws, push_back never runs, so the pool is unchanged and
    // nothing stays reserved.
    FConnections.push_back(std::make_unique<TfxHttpConnection>(FTlsFiles));
    return Reserved(*FConnections.back());
  }

  static TfxHttpConnection& Reserved(TfxHttpConnection& connection) {
    connection.SetRequestState(true);
    return connection;
  }

  void Release(TfxHttpConnection& connection) {
    const std::lock_guard lock(FLock);
    connection.SetRequestState(false);
  }

  // Guards FConnections, FTlsFiles and every connection's RequestState.
  std::mutex FLock;
  // Every connection ever made, until the back end goes.
  std::vector<std::unique_ptr<TfxHttpConnection>> FConnections;
  TfxTlsFiles FTlsFiles;
};

}  // namespace

IfxHttpLibPtr CreateIndyHttpLib() {
  return std::make_shared<TfxHttpLib>();
}

}  // namespace xel2
