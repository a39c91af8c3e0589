// The version information of an executable file: its raw version resource and the few
// questions the program asks of it (file version, product name).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/version_resource.h"

namespace xel2 {

// A value type; nothing is shared. No operation throws except std::bad_alloc: a file without
// version information gives empty texts and false.
struct TFileVersionInfo {
  // Size of the raw resource; 0 or less when the file has none.
  int32_t FSize = 0;
  // The raw resource; empty when there is none or it could not be read.
  std::vector<uint8_t> FInfo;

  // Reads the resource of AFileName, or of the running executable when it is empty. Replaces
  // what an earlier Init read.
  void Init(std::string_view AFileName);
  bool IsEmpty() const { return FInfo.empty(); }
  // False when empty or the root block cannot be queried; otherwise fills FileInfo.
  bool GetFixedInfo(platform::VS_FIXEDFILEINFO& FileInfo) const;
  // The trimmed string Name of the file's first translation; empty when any step fails.
  std::string GetStrValue(std::string_view Name) const;
  // "major.minor", with AMinorInfo "major.minor.release.build"; empty without fixed info.
  std::string GetVerStr(bool AMinorInfo) const;

  // "%d.%d" of the high and the low 16 bits.
  static std::string ToStr(uint32_t AVersion);
  static std::string GetFileVerStr(std::string_view AFileName, bool AMinorInfo);
  static std::string GetExeVerStr(bool AMinorInfo);
};

}  // namespace xel2
