/*
 * Scripts the HTTP back end for tests. Answer, Fail and FailConnection append to one queue that
 * holds both responses and exceptions, so their relative order is kept. Each DoRequest records its
 * parameters, then takes the front step, or the default answer when the queue is empty.
 * SSLConfigure calls are recorded as well, and every list is read and changed only under the one
 * mutex. The free helpers build FakeHttpResponse objects with a reason phrase looked up from the
 * status code.
 */
#include "support/fake_http_lib.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace xel2::testing {

namespace {

std::string ReasonPhrase(int statusCode) {
  switch (statusCode) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // Codes not listed yield an empty phrase; for example, 418 gives "".
      return "";
  }
}

}  // namespace

FakeHttpResponse::FakeHttpResponse(int statusCode, std::string statusText, TBytes body,
                                   std::vector<std::string> headers, std::string cookies)
    : statusCode_(statusCode),
      statusText_(std::move(statusText)),
      document_(std::move(body)),
      headers_(std::move(headers)),
      cookies_(std::move(cookies)) {}

TBytes ToBytes(std::string_view text) {
  return TBytes(text.begin(), text.end());
}

std::string ToText(const TBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

IfxHttpResponsePtr HttpAnswer(int statusCode, std::string_view body,
                              std::vector<std::string> headers) {
  return std::make_shared<FakeHttpResponse>(statusCode, ReasonPhrase(statusCode), ToBytes(body),
                                            std::move(headers));
}

IfxHttpResponsePtr HttpOk(std::string_view body) {
  return HttpAnswer(200, body);
}

IfxHttpResponsePtr HttpOk(TBytes body) {
  // Takes the bytes as given and sets "OK" directly instead of going through HttpAnswer.
  return std::make_shared<FakeHttpResponse>(200, "OK", std::move(body));
}

IfxHttpResponsePtr HttpRedirect(int statusCode, std::string_view location) {
  return HttpAnswer(statusCode, {}, {"Location:" + std::string(location)});
}

void FakeHttpLib::Answer(IfxHttpResponsePtr response) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(response));
}

void FakeHttpLib::Fail(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(error));
}

void FakeHttpLib::FailConnection(std::string message) {
  Fail(std::make_exception_ptr(EFakeConnectionError(std::move(message))));
}

void FakeHttpLib::SetDefaultAnswer(IfxHttpResponsePtr response) {
  std::lock_guard lock(mutex_);
  default_ = std::move(response);
}

std::vector<TfxHttpRequestParams> FakeHttpLib::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeHttpLib::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

TfxHttpRequestParams FakeHttpLib::Request(size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= requests_.size()) {
    // The failure is non-fatal, so the test goes on with the empty record the caller receives.
    ADD_FAILURE() << "no exchange number " << index << "; " << requests_.size() << " made";
    return {};
  }
  return requests_[index];
}

std::vector<SSLFiles> FakeHttpLib::SSLConfigurations() const {
  std::lock_guard lock(mutex_);
  return ssl_;
}

IfxHttpResponsePtr FakeHttpLib::DoRequest(const TfxHttpRequestParams& AParams) {
  Step step;
  {
    std::lock_guard lock(mutex_);
    // The exchange is recorded before any answer is chosen, so an unscripted or failing exchange
    // still shows up in Requests.
    requests_.push_back(AParams);
    if (script_.empty()) {
      if (!default_) {
        ADD_FAILURE() << "unscripted exchange " << AParams.Method << " " << AParams.URL;
        throw Exception("FakeHttpLib: no answer scripted");
      }
      // The same default object answers every later exchange; its body position stays wherever the
      // last reader left it.
      return default_;
    }
    // The step is popped under the lock, so concurrent exchanges each take a different step; the
    // exception is rethrown only after the lock is released.
    step = std::move(script_.front());
    script_.pop_front();
  }
  if (auto* error = std::get_if<std::exception_ptr>(&step)) std::rethrow_exception(*error);
  return std::get<IfxHttpResponsePtr>(step);
}

bool FakeHttpLib::SameError(const std::exception& E, int AErrCode) const {
  // Both conditions must hold: an EFakeConnectionError with another code, or any other exception
  // with this code, is not the same error.
  return AErrCode == kConnectionErrorCategory &&
         dynamic_cast<const EFakeConnectionError*>(&E) != nullptr;
}

void FakeHttpLib::SSLConfigure(const std::string& AUserCertFile,
                               const std::string& AUserCertPassFile,
                               const std::string& AUserCertPass, const std::string& ACACertFile) {
  std::lock_guard lock(mutex_);
  ssl_.push_back({AUserCertFile, AUserCertPassFile, AUserCertPass, ACACertFile});
}

}  // namespace xel2::testing
