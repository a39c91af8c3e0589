// A scripted HTTP back end for tests: FakeHttpLib records every exchange it is asked for and
// answers each from a script of responses and errors, in order.
//
//   auto lib = std::make_shared<xel2::testing::FakeHttpLib>();
//   lib->Answer(xel2::testing::HttpRedirect(302, " http://h/b "));
//   lib->Answer(xel2::testing::HttpOk("<ANSWER/>"));
//   RunTheCode(lib);
//   EXPECT_EQ(lib->Request(1).URL, "http://h/b");
//
// An exchange with nothing scripted takes the default answer when one is set, and otherwise
// fails the test and throws, so a script that drifts from the code is noticed. Every member is
// thread-safe; the accessors answer copies.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/http_intf.h"
#include "util/exceptions.h"

namespace xel2::testing {

// A response of fixed contents. The body stream starts at position 0; readers that need it
// from its start seek there themselves, so one response may answer several exchanges.
class FakeHttpResponse final : public IfxHttpResponse {
 public:
  FakeHttpResponse(int statusCode, std::string statusText, TBytes body = {},
                   std::vector<std::string> headers = {}, std::string cookies = {});

  TMemoryStream& GetDocument() override { return document_; }
  const std::vector<std::string>& GetHeaders() const override { return headers_; }
  std::string GetCookies() const override { return cookies_; }
  int GetStatusCode() const override { return statusCode_; }
  std::string GetStatusText() const override { return statusText_; }

 private:
  int statusCode_;
  std::string statusText_;
  TMemoryStream document_;
  std::vector<std::string> headers_;
  std::string cookies_;
};

TBytes ToBytes(std::string_view text);
std::string ToText(const TBytes& bytes);

// A response with the usual reason phrase of its status ("OK", "Found", "Not Found"...; ""
// for codes without one) and the body's bytes.
IfxHttpResponsePtr HttpAnswer(int statusCode, std::string_view body = {},
                              std::vector<std::string> headers = {});
IfxHttpResponsePtr HttpOk(std::string_view body);
IfxHttpResponsePtr HttpOk(TBytes body);
// A 301 or 302 whose header line is "Location:" followed by location as given (blanks kept).
IfxHttpResponsePtr HttpRedirect(int statusCode, std::string_view location);

// What FakeHttpLib throws for a refused connection; its SameError counts it (and only it) as
// a connection error of category 901.
class EFakeConnectionError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EFakeConnectionError"; }
};

struct SSLFiles {
  std::string UserCertFile;
  std::string UserCertPassFile;
  std::string UserCertPass;
  std::string CACertFile;
};

class FakeHttpLib final : public IfxHttpLib {
 public:
  // The next unscripted exchange answers response.
  void Answer(IfxHttpResponsePtr response);
  // The next unscripted exchange throws error.
  void Fail(std::exception_ptr error);
  // The next unscripted exchange throws EFakeConnectionError(message).
  void FailConnection(std::string message);
  // The answer of every exchange once the script is used up; null removes it.
  void SetDefaultAnswer(IfxHttpResponsePtr response);

  // Every exchange asked for, in order, as it arrived.
  std::vector<TfxHttpRequestParams> Requests() const;
  size_t RequestCount() const;
  // The exchange number index (0-based); fails the test and answers an empty record when
  // there is no such exchange.
  TfxHttpRequestParams Request(size_t index) const;
  // Every SSLConfigure call, in order.
  std::vector<SSLFiles> SSLConfigurations() const;

  IfxHttpResponsePtr DoRequest(const TfxHttpRequestParams& AParams) override;
  bool SameError(const std::exception& E, int AErrCode) const override;
  void SSLConfigure(const std::string& AUserCertFile, const std::string& AUserCertPassFile,
                    const std::string& AUserCertPass, const std::string& ACACertFile) override;

 private:
  using Step = std::variant<IfxHttpResponsePtr, std::exception_ptr>;

  mutable std::mutex mutex_;
  std::deque<Step> script_;
  IfxHttpResponsePtr default_;
  std::vector<TfxHttpRequestParams> requests_;
  std::vector<SSLFiles> ssl_;
};

}  // namespace xel2::testing
