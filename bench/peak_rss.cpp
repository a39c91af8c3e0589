// Runs a program and writes the peak resident set size of that program's process, for
// bench/update_bench.py:
//
//   bench_peak_rss RESULT_FILE PROGRAM [ARGUMENTS...]
//
// The program inherits the environment and the standard streams. Once it has ended,
// RESULT_FILE holds its peak in KiB (ru_maxrss) and a line feed; the exit status is the
// program's (128 + signal when it was killed, 127 when it could not be started).
//
// A script cannot take this figure itself: the kernel carries the peak of the process that
// forks over the exec, so a child of a Python interpreter holding a few hundred MiB reports at
// least the interpreter's peak whatever it uses itself. This process stays at a few MiB.

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace {

constexpr int kCannotStart = 127;

// The peak of the one child this process has started and reaped (RUSAGE_CHILDREN holds the
// largest of the reaped children, and of what they reaped in turn).
long ChildPeakKib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RESULT_FILE PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  int exitCode = 0;
  try {
    exitCode =
        xel2::platform::Spawn(argv[2], std::vector<std::string>(argv + 3, argv + argc)).Wait();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_peak_rss: %s\n", e.what());
    return kCannotStart;
  }
  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::perror("bench_peak_rss: result file");
    return 1;
  }
  const bool written = std::fprintf(result, "%ld\n", ChildPeakKib()) > 0;
  if (std::fclose(result) != 0 || !written) {
    std::perror("bench_peak_rss: result file");
    return 1;
  }
  return exitCode;
}
