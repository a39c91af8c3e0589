// A small FAT or exFAT file system made in a file and mounted with its FUSE driver, for tests
// of what the programs do where there are no hard links and no permission bits. Each needs
// /dev/fuse, the driver and the tools that make the image; Unavailable tells when one is
// missing, so that a test can skip and say why.
#pragma once

#include <string>

namespace xel2::testing {

enum class TImageKind {
  kExFat,  // mkfs.exfat (exfatprogs), mount.exfat-fuse (exfat-fuse) on a loop device
  kFat,    // mkfs.vfat (dosfstools), fusefat on the file itself
};

const char* ImageKindName(TImageKind kind);

class TFuseImage {
 public:
  // Why an image of kind cannot be mounted here, or "" when it can.
  static std::string Unavailable(TImageKind kind);

  // Makes a 1 GiB image of kind in the file image and mounts it at mountPoint (an empty
  // folder, made when missing). Throws std::runtime_error with the tools' output when a step
  // fails; nothing stays mounted then.
  TFuseImage(TImageKind kind, const std::string& image, const std::string& mountPoint);
  // Unmounts, bounded in time: fusermount3 -u, and a lazy umount when that fails. An exFAT
  // image's loop device goes with its last user.
  ~TFuseImage();
  TFuseImage(const TFuseImage&) = delete;
  TFuseImage& operator=(const TFuseImage&) = delete;

 private:
  std::string mountPoint_;
};

}  // namespace xel2::testing
