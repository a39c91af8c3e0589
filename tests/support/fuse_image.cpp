#include "support/fuse_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "support/program_runner.h"

namespace xel2::testing {
namespace {

// Room for the sanitized test builds of the programs, each several tens of MiB, three times
// over (the file, its staged copy, its copy set aside); the file stays sparse.
constexpr uintmax_t kImageSize = 1u << 30;
// Unmounting waits for the driver to write its last changes; far more than a small image needs.
constexpr std::chrono::milliseconds kUnmountTimeout{15000};

// The tool's path in the system's folders, or "" (PATH is not searched by the runner).
std::string FindTool(std::string_view name) {
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + std::string(name);
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

struct TKindTools {
  const char* Make;
  const char* Mount;
  const char* Package;
};

TKindTools ToolsOf(TImageKind kind) {
  return kind == TImageKind::kExFat
             ? TKindTools{"mkfs.exfat", "mount.exfat-fuse", "exfatprogs and exfat-fuse"}
             : TKindTools{"mkfs.vfat", "fusefat", "dosfstools and fusefat"};
}

bool IsMounted(const std::string& mountPoint) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, rest;
  while (mounts >> device >> point && std::getline(mounts, rest))
    if (point == mountPoint) return true;
  return false;
}

// The loop device now holding image; the exFAT driver mounts block devices only.
std::string AttachLoopDevice(const std::string& image) {
  const RunResult run = RunToEnd({FindTool("losetup"), {"--find", "--show", image}}, kToolTimeout);
  std::string device = run.Out.substr(0, run.Out.find('\n'));
  if (run.ExitCode != 0 || device.empty())
    throw std::runtime_error("losetup failed: " + Describe(run));
  return device;
}

void Unmount(const std::string& mountPoint) noexcept {
  try {
    const RunResult run = RunToEnd({FindTool("fusermount3"), {"-u", mountPoint}}, kUnmountTimeout);
    if (run.ExitCode == 0 && !IsMounted(mountPoint)) return;
    RunToEnd({FindTool("umount"), {"-l", mountPoint}}, kUnmountTimeout);
  } catch (...) {
    // Nothing more can be done from a destructor; the folder stays busy until reboot.
  }
}

}  // namespace

const char* ImageKindName(TImageKind kind) {
  return kind == TImageKind::kExFat ? "exFAT" : "FAT";
}

std::string TFuseImage::Unavailable(TImageKind kind) {
  const TKindTools tools = ToolsOf(kind);
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened here";
  for (const char* tool : {tools.Make, tools.Mount})
    if (FindTool(tool).empty())
      return std::string(tool) + " is not installed (the packages " + tools.Package + ")";
  if (FindTool("fusermount3").empty()) return "fusermount3 is not installed (the package fuse3)";
  if (kind == TImageKind::kExFat &&
      (FindTool("losetup").empty() || access("/dev/loop-control", R_OK | W_OK) != 0))
    return "no loop device can be made here, and the exFAT driver mounts only block devices";
  return {};
}

TFuseImage::TFuseImage(TImageKind kind, const std::string& image, const std::string& mountPoint)
    : mountPoint_(std::filesystem::absolute(mountPoint).string()) {
  const TKindTools tools = ToolsOf(kind);
  { std::ofstream(image, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(image, kImageSize);
  RunTool({FindTool(tools.Make), {image}});
  std::filesystem::create_directories(mountPoint_);
  if (kind == TImageKind::kExFat) {
    const std::string device = AttachLoopDevice(image);
    const RunResult run = RunToEnd({FindTool(tools.Mount), {device, mountPoint_}}, kToolTimeout);
    // Detaching now lets the device go by itself once the driver closes it, however the
    // test ends.
    RunToEnd({FindTool("losetup"), {"-d", device}}, kToolTimeout);
    if (run.ExitCode != 0) throw std::runtime_error("mount failed: " + Describe(run));
  } else {
    RunTool({FindTool(tools.Mount), {"-o", "rw+", image, mountPoint_}});
  }
  if (!IsMounted(mountPoint_)) {
    Unmount(mountPoint_);
    throw std::runtime_error(std::string(ImageKindName(kind)) + " image not mounted at " +
                             mountPoint_);
  }
}

TFuseImage::~TFuseImage() {
  Unmount(mountPoint_);
}

}  // namespace xel2::testing
