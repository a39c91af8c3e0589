// Requests per second of small server calls through the HTTP transport over one keep-alive
// connection to a loopback server, next to the same exchange made with libcurl alone (the
// ceiling: what the transport adds is the request object, the form or binary body, the pool
// and the answer path). The server answers every POST with a short XML result, as a task
// answer of the application server looks.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "session/http_connection.h"
#include "util/ini_file.h"

namespace {

constexpr char kTask[] =
    R"(<TASK_CLIENTUPDATE ACTION="get_resource_description" zip_result="1" ID="17"/>)";
constexpr char kAnswer[] = R"(<RESULT client_update_type_default="0" client_share_folder="" )"
                           R"(client_pathes_list="" update_server_ini=""/>)";

// A cpp-httplib server on 127.0.0.1 and a port the system picks, for the process's lifetime.
class LoopbackServer {
 public:
  LoopbackServer() {
    // One connection for the whole run: the library would close it after five requests.
    server_.set_keep_alive_max_count(1 << 30);
    // An answer leaves in two writes (head, body); with Nagle's algorithm the second waits
    // for the client's delayed acknowledgement, 40 ms per request.
    server_.set_tcp_nodelay(true);
    server_.Post("/xel2", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kAnswer, "text/xml; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // The socket listens once bound, so requests queue until the loop below accepts them.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/xel2"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

LoopbackServer& Server() {
  static LoopbackServer server;
  return server;
}

std::unique_ptr<xel2::TfxHTTPConnection> Connect() {
  const xel2::TMemIniFile ini = xel2::TMemIniFile::FromText("[HTTP]\nURL=" + Server().Url() + "\n");
  auto connection = std::make_unique<xel2::TfxHTTPConnection>(&ini);
  connection->SetSessionID(123456789);
  return connection;
}

void RunProcessJob(benchmark::State& state, bool compress) {
  const auto connection = Connect();
  std::string answer;
  for (auto _ : state) {
    connection->ProcessJob(kTask, compress, answer);
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ProcessJobBinary(benchmark::State& state) {
  RunProcessJob(state, true);
}

void BM_ProcessJobForm(benchmark::State& state) {
  RunProcessJob(state, false);
}

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// The same binary exchange on one libcurl handle, nothing around it.
void BM_LibcurlAlone(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  const std::string url = Server().Url();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "method: job_process");
  headers = curl_slist_append(headers, "sessionid: 123456789");
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kTask);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  for (auto _ : state) {
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("libcurl request failed");
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ProcessJobBinary)
    ->MinTime(2)
    ->Repetitions(5)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessJobForm)->MinTime(2)->Repetitions(5)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_LibcurlAlone)->MinTime(2)->Repetitions(5)->UseRealTime()->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
