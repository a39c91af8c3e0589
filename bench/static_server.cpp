// A loopback HTTP server that serves one folder as static files, for bench/update_bench.py:
// curl fetches a release from it beside the updater fetching the same files piece by piece.
//
//   bench_static_server FOLDER
//
// Listens on 127.0.0.1 and a port the system picks, prints "listening on http://127.0.0.1:PORT/"
// on standard output once requests can be made, and serves until SIGTERM or SIGHUP. GET /NAME
// answers the file FOLDER/NAME (404 when there is none, 403 for a name with ".."). Exit status
// 0 after a signal, 1 when the server cannot start, 2 on a usage error.
//
// Files are streamed through one small buffer per answer rather than read whole into the
// answer (the library's mount points do that): on a busy machine the page faults of a fresh
// multi-megabyte buffer per file cost more than the transfer itself, and would put the
// server's time into curl's figure.

#include <httplib.h>
#include <poll.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/session_end.h"

namespace {

constexpr size_t kChunk = 256 << 10;

// One answer's open file with the buffer its pieces pass through.
struct TOpenFile {
  std::ifstream Stream;
  std::vector<char> Buffer = std::vector<char>(kChunk);
};

void ServeFile(const std::filesystem::path& folder, const httplib::Request& request,
               httplib::Response& response) {
  const std::string name = request.matches[1];
  if (name.find("..") != std::string::npos) {
    response.status = 403;
    return;
  }
  const std::filesystem::path path = folder / name;
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  auto file = std::make_shared<TOpenFile>();
  file->Stream.open(path, std::ios::binary);
  if (error || !file->Stream) {
    response.status = 404;
    return;
  }
  response.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                  const size_t count = std::min(length, file->Buffer.size());
                                  file->Stream.seekg(static_cast<std::streamoff>(offset));
                                  file->Stream.read(file->Buffer.data(),
                                                    static_cast<std::streamsize>(count));
                                  if (static_cast<size_t>(file->Stream.gcount()) != count)
                                    return false;
                                  return sink.write(file->Buffer.data(), count);
                                });
}

int Serve(const std::filesystem::path& folder) {
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "bench_static_server: %s is not a folder\n", folder.c_str());
    return 1;
  }
  httplib::Server server;
  server.Get(R"(/(.+))", [&folder](const httplib::Request& request, httplib::Response& response) {
    ServeFile(folder, request, response);
  });
  // curl fetches every file over one connection; the library would close it after five
  // requests.
  server.set_keep_alive_max_count(1 << 30);
  // An answer leaves in several writes (head, body pieces); with Nagle's algorithm the last
  // one waits for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "bench_static_server: cannot bind a loopback port\n");
    return 1;
  }
  xel2::platform::SessionEndSignals signals;
  // The socket listens once bound, so requests made right after the line below queue until
  // the loop accepts them.
  std::thread loop([&server] { server.listen_after_bind(); });
  std::printf("listening on http://127.0.0.1:%d/\n", port);
  std::fflush(stdout);
  pollfd end{signals.Fd(), POLLIN, 0};
  while (!signals.Pending()) poll(&end, 1, -1);
  server.stop();
  loop.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    return Serve(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_static_server: %s\n", e.what());
    return 1;
  }
}
