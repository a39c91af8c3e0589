/*
 * Checks TfxHTTPConnection against a FakeHttpLib that records the requests it is given and replays
 * scripted answers in order. The fixture gives each test its own registry and blanks the proxy
 * environment variables. It builds connections from an in-memory [HTTP] section, and the tests
 * then read back what each recorded request carried: method, URL, content type, headers, body,
 * proxy and TLS settings. Covered are form-encoded and compressed jobs, session numbering,
 * unpacking of answers, how HTTP statuses and transport failures become exceptions, proxy choice,
 * TLS files, ParallelFiles clamping, the client parameter fallback and choosing a back end by
 * HttpLib.
 */
#include "session/http_connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "com/com_error.h"
#include "http/system_proxy.h"
#include "http/winhttp_error.h"
#include "platform/registry_store.h"
#include "session/client_params.h"
#include "session/payload.h"
#include "settings/ks_registry_env.h"
#include "support/fake_http_lib.h"
#include "support/scoped_env.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/ini_file.h"

namespace xel2 {
namespace {

using testing::FakeHttpLib;
using testing::HttpAnswer;
using testing::HttpOk;
using testing::ToBytes;
using testing::ToText;
using Lines = std::vector<std::string>;

// Only compared with the URL each recorded request carries.
constexpr const char* kUrl = "http://127.0.0.1:1/srv";
// The content type every form-encoded request must carry, that is every job sent without
// compression and every other form operation.
constexpr const char* kForm = "application/x-www-form-urlencoded;charset=utf-8";

// A connection over a fake back end, with a registry of its own and no proxy variables, so
// that no test depends on the machine's proxy.
class HttpConnectionTest : public ::testing::Test {
 protected:
  // Both spellings of each proxy variable are blanked, so a proxy reaches a request only from the
  // INI keys, the test registry, or the one test that sets these variables itself.
  HttpConnectionTest() {
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.Set(name, "");
    }
  }

  // The section text is put under an [HTTP] header. The INI object dies when this returns, so
  // everything the tests check afterwards must have been taken by the constructor.
  std::unique_ptr<TfxHTTPConnection> Connect(const std::string& httpSection) {
    const TMemIniFile ini = TMemIniFile::FromText("[HTTP]\n" + httpSection);
    return std::make_unique<TfxHTTPConnection>(&ini, lib_);
  }

  TfxHTTPConnection& Connection() {
    // Created on first use with only the URL and then reused, so the session number and custom
    // headers set by one call are still there for the next call in the same test.
    if (!connection_) connection_ = Connect(std::string("URL=") + kUrl + "\n");
    return *connection_;
  }

  // Indexes count every request lib_ has recorded since the fixture was built, across all
  // connections made from it.
  std::string Body(size_t index) const { return ToText(lib_->Request(index).URLData); }

  testing::ScopedRegistryEnv registry_;
  testing::ScopedEnvVars env_;
  // Shared by every connection the fixture makes, so RequestCount and the request indexes keep
  // growing across connections within one test.
  std::shared_ptr<FakeHttpLib> lib_ = std::make_shared<FakeHttpLib>();
  std::unique_ptr<TfxHTTPConnection> connection_;
};

TEST_F(HttpConnectionTest, AFormJobTravelsPercentEncodedAsUtf8) {
  // A header planted on the connection's own request object, to show that a form request clears it
  // both in what is sent and on the object itself.
  Connection().HttpRequest().GetCustomHeaders().Assign({"left=over"});
  lib_->Answer(HttpOk("<RESULT/>"));
  std::string answer;
  Connection().ProcessJob("<T a=\"1\">Привет user@host</T>", false, answer);

  EXPECT_EQ(answer, "<RESULT/>");
  const TfxHttpRequestParams sent = lib_->Request(0);
  EXPECT_EQ(sent.Method, "POST");
  EXPECT_EQ(sent.URL, kUrl);
  EXPECT_EQ(sent.ContentType, kForm);
  EXPECT_EQ(sent.CustomHeaders, Lines{});
  // Fields go in the order method, sessionid, task. Reserved characters are percent-encoded,
  // including '_' as %5F, while the Cyrillic letters and '@' appear as they are in the expected
  // text.
  EXPECT_EQ(
      ToText(sent.URLData),
      "method=job%5Fprocess&sessionid=0&task=%3CT%20a%3D%221%22%3EПривет%20user@host%3C%2FT%3E");
  EXPECT_EQ(Connection().HttpRequest().GetCustomHeaders().Count(), 0u);
}

TEST_F(HttpConnectionTest, EveryFormOperationSendsItsMethodAndField) {
  Connection().SetSessionID(42);
  struct Case {
    const char* name;
    std::string answer;
    std::function<std::string(TfxHTTPConnection&)> call;
    std::string body;
    std::string result;
  };
  // Each case uses one scripted answer and makes one request, so request i belongs to case i.
  // StartJob returns the job_id attribute as a number, CancelJob returns the ok attribute, and the
  // status and metadata calls hand back the raw answer text.
  const Case cases[] = {
      {"job_start", "<job job_id=\"17\"/>",
       [](TfxHTTPConnection& c) { return std::to_string(c.StartJob("<T/>")); },
       "method=job%5Fstart&sessionid=42&task=%3CT%2F%3E", "17"},
      {"job_cancel refused", "<job ok=\"0\"/>",
       [](TfxHTTPConnection& c) { return std::to_string(c.CancelJob(5)); },
       "method=job%5Fcancel&sessionid=42&job_id=5", "0"},
      {"job_cancel done", "<job ok=\"1\"/>",
       [](TfxHTTPConnection& c) { return std::to_string(c.CancelJob(-3)); },
       "method=job%5Fcancel&sessionid=42&job_id=%2D3", "1"},
      {"job_get_status", "<status/>",
       [](TfxHTTPConnection& c) {
         Variant status;
         c.GetJobStatus(7, status);
         EXPECT_TRUE(status.IsString());
         return status.ToString();
       },
       "method=job%5Fget%5Fstatus&sessionid=42&job_id=7", "<status/>"},
      {"job_fetch", "<RESULT/>",
       [](TfxHTTPConnection& c) {
         // Starts non-empty so the test shows that FetchJob replaces the text rather than
         // appending to it.
         std::string data = "stale";
         c.FetchJob(8, data);
         return data;
       },
       "method=job%5Ffetch&sessionid=42&job_id=8", "<RESULT/>"},
      {"get_metadata", "<meta/>",
       [](TfxHTTPConnection& c) {
         Variant data;
         c.GetMetadata("Prov_1", data);
         EXPECT_TRUE(data.IsString());
         return data.ToString();
       },
       "method=get%5Fmetadata&sessionid=42&provider_name=Prov%5F1", "<meta/>"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    lib_->Answer(HttpOk(c.answer));
    EXPECT_EQ(c.call(Connection()), c.result);
    EXPECT_EQ(Body(i), c.body);
    EXPECT_EQ(lib_->Request(i).ContentType, kForm);
  }
}

// A form job carries the session number in the body, and a compressed job carries it as a custom
// header. Both show 0 before SetSessionID and again after Disconnect.
TEST_F(HttpConnectionTest, TheSessionNumberIsZeroUntilSetAndAfterDisconnect) {
  lib_->SetDefaultAnswer(HttpOk("ok"));
  std::string answer;
  Connection().ProcessJob("t", false, answer);
  // Larger than any 32-bit integer, so the full digits in the body show the number is kept at 64
  // bits.
  Connection().SetSessionID(9000000000);
  Connection().ProcessJob("t", false, answer);
  Connection().ProcessJob("t", true, answer);
  Connection().Disconnect();
  Connection().ProcessJob("t", false, answer);
  Connection().ProcessJob("t", true, answer);

  EXPECT_EQ(Body(0), "method=job%5Fprocess&sessionid=0&task=t");
  EXPECT_EQ(Body(1), "method=job%5Fprocess&sessionid=9000000000&task=t");
  EXPECT_EQ(lib_->Request(2).CustomHeaders, (Lines{"method=job_process", "sessionid=9000000000"}));
  EXPECT_EQ(Body(3), "method=job%5Fprocess&sessionid=0&task=t");
  EXPECT_EQ(lib_->Request(4).CustomHeaders, (Lines{"method=job_process", "sessionid=0"}));
}

// A compressed job is sent as application/octet-stream, with method and sessionid headers that
// replace whatever headers were there. The small task goes out byte for byte and the large one
// goes out packed.
TEST_F(HttpConnectionTest, ACompressedJobSendsItsOwnHeadersAndABinaryBody) {
  Connection().SetSessionID(5);
  Connection().HttpRequest().GetCustomHeaders().Assign({"someone=else"});
  lib_->SetDefaultAnswer(HttpOk("<R/>"));
  // Just over a hundred bytes with one two-byte letter, kept small enough to be sent unpacked.
  const std::string small = "<T>" + std::string(93, 'x') + "Ж</T>";
  const std::string large = "<T>" + std::string(9000, 'y') + "</T>";
  std::string answer;
  Connection().ProcessJob(small, true, answer);
  Connection().ProcessJob(large, true, answer);
  EXPECT_EQ(answer, "<R/>");

  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TfxHttpRequestParams sent = lib_->Request(i);
    EXPECT_EQ(sent.Method, "POST");
    EXPECT_EQ(sent.URL, kUrl);
    EXPECT_EQ(sent.ContentType, "application/octet-stream");
    EXPECT_EQ(sent.CustomHeaders, (Lines{"method=job_process", "sessionid=5"}));
  }
  EXPECT_EQ(Body(0), small);
  // Copied because UnpackPayload rewrites the bytes in place.
  TBytes packed = lib_->Request(1).URLData;
  EXPECT_TRUE(IsPackedPayload(packed));
  UnpackPayload(packed);
  EXPECT_EQ(ToText(packed), large);
  // The compressed job leaves its headers on the connection's request object. The next form job
  // then sends none, as checked below.
  EXPECT_EQ(Connection().HttpRequest().GetCustomHeaders().Lines(),
            (Lines{"method=job_process", "sessionid=5"}));

  Connection().ProcessJob("t", false, answer);
  EXPECT_EQ(lib_->Request(2).CustomHeaders, Lines{});
}

// The answers are used in order, the packed one for ProcessJob and the plain one for FetchJob. The
// packed answer comes back inflated and without its trailing CR LF. The plain one, including bytes
// that are not valid UTF-8 and its CR LF, comes back unchanged.
TEST_F(HttpConnectionTest, APackedAnswerIsInflatedAndAPlainOnePassesByteForByte) {
  const std::string xml = "<RESULT>" + std::string(10000, 'z') + "Ж</RESULT>";
  TBytes packed = ToBytes(xml + "\r\n");
  PackPayload(packed);
  ASSERT_TRUE(IsPackedPayload(packed));
  lib_->Answer(HttpOk(packed));
  // The count of 11 keeps the text up to and including the CR LF and leaves out the final space.
  const std::string plain = std::string("<R>\xFF\x01</R>\r\n ", 11);
  lib_->Answer(HttpOk(plain));

  std::string answer;
  Connection().ProcessJob("t", true, answer);
  EXPECT_EQ(answer, xml);
  Connection().FetchJob(1, answer);
  EXPECT_EQ(answer, plain);
}

// Any status other than 200 raises an Exception whose message is the status text, 204 and 302
// included. An answer with no status text gives "HTTP status" and the number. The answer string is
// left as it was.
TEST_F(HttpConnectionTest, AStatusOtherThan200RaisesItsStatusText) {
  struct Case {
    IfxHttpResponsePtr answer;
    std::string message;
  };
  const Case cases[] = {
      {HttpAnswer(404, "page"), "Not Found"},
      {HttpAnswer(204), "No Content"},
      {HttpAnswer(302), "Found"},
      {std::make_shared<testing::FakeHttpResponse>(503, ""), "HTTP status 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lib_->Answer(c.answer);
    std::string answer = "stale";
    try {
      Connection().ProcessJob("t", false, answer);
      ADD_FAILURE() << "no exception";
    } catch (const ENError&) {
      ADD_FAILURE() << "a status is no lost connection";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(answer, "stale");
  }
}

// Runs on both the form and the compressed path. A refused connection becomes an ENError with
// kConnectionLostCode, a fixed text, two CRs and then the transport's own text.
TEST_F(HttpConnectionTest, ALostConnectionBecomesTheConnectionError) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    lib_->FailConnection("Connection refused");
    std::string answer;
    try {
      Connection().ProcessJob("t", compress, answer);
      ADD_FAILURE() << "no exception";
    } catch (const ENError& e) {
      EXPECT_EQ(e.Msg(), "Нет соединения с сервером приложений.\r\rConnection refused");
      EXPECT_EQ(e.Code(), kConnectionLostCode);
      EXPECT_TRUE(e.IsServerConnectionInvalid());
    }
  }
}

// Failures that are not connection failures reach the caller with their own type.
TEST_F(HttpConnectionTest, OtherTransportErrorsPassUnchanged) {
  lib_->Fail(std::make_exception_ptr(EConvertError("odd")));
  EXPECT_THROW(Connection().StartJob("t"), EConvertError);
}

// A missing job_id or ok attribute raises the XML format error. A job_id that is present but not a
// number raises EConvertError instead.
TEST_F(HttpConnectionTest, AJobAnswerWithoutItsValueRaises) {
  struct Case {
    const char* name;
    std::string answer;
    bool start;
  };
  const Case cases[] = {
      {"start without job_id", "<job id=\"1\"/>", true},
      {"cancel without ok", "<job/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib_->Answer(HttpOk(c.answer));
    try {
      c.start ? Connection().StartJob("t") : Connection().CancelJob(1);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "XMLPr.ExtractVal:\rXML format error!");
    }
  }
  lib_->Answer(HttpOk("<job job_id=\"seventeen\"/>"));
  EXPECT_THROW(Connection().StartJob("t"), EConvertError);
}

TEST_F(HttpConnectionTest, TheProxySetupFollowsTheIniKeys) {
  // A system proxy is placed in the test registry, so the cases can show when it is used and when
  // it is ignored.
  registry_.User().WriteValue(kInternetSettingsKey, kProxyServerValue,
                              platform::RegValue::MakeString("sys.local:8080"));
  struct Case {
    const char* name;
    std::string keys;
    std::string server;
    std::string port;
    bool autoAuth;
    std::string user;
    std::string password;
  };
  // ProxyEnable is matched without regard to case. FALSE, or any value other than TRUE or empty,
  // turns the proxy off even when a server is given. With no key and no server there is no proxy
  // and the registry is not read. With no key and a server, that server is used. TRUE without a
  // server takes the system proxy, split into host and port. ProxyAuthentication AUTO or empty
  // sets auto authentication, MANUAL or TRUE sends the user and password, and NTLM sends neither.
  const Case cases[] = {
      {"FALSE with a server: no proxy", "ProxyEnable=FALSE\nProxyServer=p.local\nProxyPort=3128\n",
       "", "", false, "", ""},
      {"nothing set: no proxy, the system's is not read", "", "", "", false, "", ""},
      {"empty with a server", "ProxyServer=p.local\nProxyPort=3128\n", "p.local", "3128", true, "",
       ""},
      {"TRUE without a server: the system proxy", "ProxyEnable=TRUE\n", "sys.local", "8080", true,
       "", ""},
      {"true in any case, AUTO", "ProxyEnable=true\nProxyServer=p\nProxyAuthentication=auto\n", "p",
       "", true, "", ""},
      {"MANUAL", "ProxyServer=p\nProxyAuthentication=Manual\nProxyUser=u\nProxyPassword=pw\n", "p",
       "", false, "u", "pw"},
      {"TRUE authentication",
       "ProxyServer=p\nProxyAuthentication=TRUE\nProxyUser=u\nProxyPassword=pw\n", "p", "", false,
       "u", "pw"},
      {"NTLM: neither", "ProxyServer=p\nProxyAuthentication=NTLM\nProxyUser=u\nProxyPassword=pw\n",
       "p", "", false, "", ""},
      {"anything else turns it off", "ProxyEnable=1\nProxyServer=p\n", "", "", false, "", ""},
  };
  lib_->SetDefaultAnswer(HttpOk("ok"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before each connection because lib_ is shared and its request count keeps growing
    // across cases.
    const size_t index = lib_->RequestCount();
    std::string answer;
    Connect(c.keys)->ProcessJob("t", false, answer);
    const TfxHttpRequestParams sent = lib_->Request(index);
    EXPECT_EQ(sent.ProxyServer, c.server);
    EXPECT_EQ(sent.ProxyPort, c.port);
    EXPECT_EQ(sent.ProxyAutoAuth, c.autoAuth);
    EXPECT_EQ(sent.ProxyUserName, c.user);
    EXPECT_EQ(sent.ProxyPassword, c.password);
  }
}

TEST_F(HttpConnectionTest, TheSystemProxyIsTheOneForTheServerUrlsScheme) {
  // These values replace the fixture's blanks for this test only. With ProxyEnable=TRUE and no
  // server, the variable matching the URL's scheme supplies the system proxy.
  testing::ScopedEnvVars env;
  env.Set("http_proxy", "plain.local:8080");
  env.Set("https_proxy", "secure.local:8443");
  const struct {
    const char* url;
    const char* server;
    const char* port;
  } cases[] = {{"https://127.0.0.1:1/srv", "secure.local", "8443"},
               {"http://127.0.0.1:1/srv", "plain.local", "8080"}};
  lib_->SetDefaultAnswer(HttpOk("ok"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t index = lib_->RequestCount();
    std::string answer;
    Connect(std::string("URL=") + c.url + "\nProxyEnable=TRUE\n")->ProcessJob("t", false, answer);
    EXPECT_EQ(lib_->Request(index).ProxyServer, c.server);
    EXPECT_EQ(lib_->Request(index).ProxyPort, c.port);
  }
}

TEST_F(HttpConnectionTest, TheTlsFilesGoToTheBackEndInItsOrder) {
  // The returned connection is dropped at once, so the TLS files must be handed to the back end by
  // the constructor.
  Connect(
      "ClientCertificate=/c/cert.pem\nClientPrivateKey=/c/key.pem\nClientPrivateKeyPass=k p\n"
      "CACertificate=/c/ca.pem\n");
  const std::vector<testing::SSLFiles> calls = lib_->SSLConfigurations();
  ASSERT_EQ(calls.size(), 1u);
  // The private key path arrives in the field named UserCertPassFile. The key password keeps its
  // inner space.
  EXPECT_EQ(calls[0].UserCertFile, "/c/cert.pem");
  EXPECT_EQ(calls[0].UserCertPassFile, "/c/key.pem");
  EXPECT_EQ(calls[0].UserCertPass, "k p");
  EXPECT_EQ(calls[0].CACertFile, "/c/ca.pem");
}

TEST_F(HttpConnectionTest, ParallelFilesIsClampedToOneUpToTheMaximumAndDefaultsToFour) {
  struct Case {
    const char* line;  // of the HTTP section
    int files;
  };
  // An empty, non-numeric, fractional or overflowing value falls back to the default. The key name
  // is matched without regard to case and spaces around the number are allowed. Zero and negative
  // values become 1. 16 and anything above it become kMaxParallelFiles.
  const Case cases[] = {
      {"", kDefaultParallelFiles},
      {"ParallelFiles=\n", kDefaultParallelFiles},
      {"ParallelFiles=many\n", kDefaultParallelFiles},
      {"ParallelFiles=2.5\n", kDefaultParallelFiles},
      {"ParallelFiles=99999999999999999999\n", kDefaultParallelFiles},
      {"ParallelFiles=1\n", 1},
      {"parallelfiles= 8 \n", 8},
      {"ParallelFiles=0\n", 1},
      {"ParallelFiles=-3\n", 1},
      {"ParallelFiles=16\n", kMaxParallelFiles},
      {"ParallelFiles=100000\n", kMaxParallelFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Connect(std::string("URL=") + kUrl + "\n" + c.line)->ParallelDownloads(), c.files);
  }
}

// Without an INI object the keys come from the client parameter list, whichever section of
// the client INI holds them.
TEST_F(HttpConnectionTest, WithoutAnIniObjectTheClientParameterListIsRead) {
  // ProxyServer sits in [COMMON] and ProxyPort in [HTTP]. Both are picked up, which shows the
  // parameter list merges sections.
  const std::string iniFile = registry_.Dir().WriteFile(
      "Xel2Clnt.ini",
      "[COMMON]\nProxyServer=common.local\n[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=http://"
      "127.0.0.1:2/x\nProxyPort=81\n");
  // The client INI path is swapped, and the cached parameters are reset so the new file is read.
  // Both are put back at the end of the test.
  const std::string oldIni = ClientEnvironment().ClientIniFile;
  ClientEnvironment().ClientIniFile = iniFile;
  ResetClientIniParams();

  lib_->Answer(HttpOk("ok"));
  std::string answer;
  // A null INI pointer makes the connection read the client parameter list instead.
  TfxHTTPConnection(nullptr, lib_).ProcessJob("t", false, answer);
  const TfxHttpRequestParams sent = lib_->Request(0);
  EXPECT_EQ(sent.URL, "http://127.0.0.1:2/x");
  EXPECT_EQ(sent.ProxyServer, "common.local");
  EXPECT_EQ(sent.ProxyPort, "81");

  ClientEnvironment().ClientIniFile = oldIni;
  ResetClientIniParams();
}

TEST_F(HttpConnectionTest, HttpLibWinHttpSelectsTheOneExchangeBackEnd) {
  const std::string oldLogDir = ClientEnvironment().BootLogDir;
  ClientEnvironment().BootLogDir = registry_.Dir().Path() + "/";
  struct Case {
    std::string httpLib;
    bool winHttp;
  };
  // The back end is chosen by HttpLib matched without regard to case. Every value other than
  // WinHttp, empty or unknown alike, gives the other back end.
  const Case cases[] = {
      {"WinHttp", true}, {"winhttp", true}, {"INDY", false}, {"", false}, {"curl", false}};
  // Only the one-exchange back end knows WinHTTP's code for a connection that cannot be made.
  const com::EOleSysError cannotConnect("cannot connect", kWinHttpCannotConnect);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.httpLib);
    EXPECT_EQ(CreateHttpLib(c.httpLib)->SameError(cannotConnect, kConnectionErrorCategory),
              c.winHttp);

    // The boot log is emptied for each case so the checks below see only this construction's
    // output.
    registry_.Dir().WriteFile("XelBoot.log", "");
    const TMemIniFile ini = TMemIniFile::FromText(
        "[HTTP]\nURL=http://127.0.0.1:1/\nHttpLib=" + c.httpLib +
        "\nProxyServer=p\nProxyAuthentication=MANUAL\nProxyPassword=proxy-secret\n"
        "ClientPrivateKeyPass=key-secret\n");
    // Built without a back end argument, so the connection creates its own from HttpLib. The log
    // must not report it as unavailable and must not contain the proxy or key passwords.
    TfxHTTPConnection connection(&ini);
    const std::string log = registry_.Dir().ReadFile("XelBoot.log");
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(connection.GetConnectionMode(), "HTTP");
  }
  ClientEnvironment().BootLogDir = oldLogDir;
}

}  // namespace
}  // namespace xel2
