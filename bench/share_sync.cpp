// One update of a program folder from a share, as the updater runs it, for timing the whole
// process next to rsync (bench/share_sync_bench.py):
//
//   bench_share_sync PROGRAM_FOLDER SHARE_FOLDER
//
// The resource list is one required resource whose mask covers every file of the trees that
// bench/make_tree.py writes. The updater parameters are read from the registry of the user
// the environment names (the benchmark points it at a folder of its own); nothing is shown.
// Exit status 0 when the folder was brought up to date, 1 with the error on stderr otherwise.

#include <cstdio>
#include <exception>
#include <utility>

#include "engine/update_from_share.h"
#include "settings/updater_params.h"
#include "util/exceptions.h"

namespace {

constexpr char kResources[] =
    R"(<RESOURCELIST><RESOURCE><RESOURCE NAME="CLIENT" REQUIRED="1"><ITEM>)"
    R"(<ITEM PATH="*\*\*\*"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>)";

void Synchronize(const char* programFolder, const char* shareFolder) {
  xel2::TUpdaterParams::Init();
  xel2::UpdaterParams().SetResData(kResources);
  xel2::TUpdateEngineOptions options;
  options.ExePath = programFolder;
  xel2::TUpdateFromShare engine(shareFolder, false, std::move(options));
  engine.Synchronize(engine.GetResNames());
  xel2::DoneUpdaterParams();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER SHARE_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    Synchronize(argv[1], argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_share_sync: %s\n", xel2::ExceptionMessage(e).c_str());
    return 1;
  }
}
