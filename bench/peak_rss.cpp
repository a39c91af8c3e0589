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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int kCannotStart = 127;

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RESULT_FILE PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("bench_peak_rss: fork");
    return kCannotStart;
  }
  if (child == 0) {
    execv(argv[2], argv + 2);
    std::perror("bench_peak_rss: exec");
    _exit(kCannotStart);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_peak_rss: wait4");
      return 1;
    }
  }
  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::perror("bench_peak_rss: result file");
    return 1;
  }
  const bool written = std::fprintf(result, "%ld\n", usage.ru_maxrss) > 0;
  if (std::fclose(result) != 0 || !written) {
    std::perror("bench_peak_rss: result file");
    return 1;
  }
  return ExitStatus(status);
}
