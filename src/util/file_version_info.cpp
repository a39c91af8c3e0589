/*
 * Reads a file's version resource once into FInfo through the platform layer, then answers version
 * and string questions from that copy. Every query goes through IsEmpty first, so a missing or
 * unreadable resource gives false or empty text rather than an error. Init must run before any
 * query; GetFileVerStr and GetExeVerStr do this on a temporary object.
 */
#include "util/file_version_info.h"

#include <exception>

#include "util/text_utils.h"

namespace xel2 {
void TFileVersionInfo::Init(std::string_view AFileName) {
  FSize = 0;
  FInfo.clear();
  try {
    std::vector<uint8_t> resource = platform::ReadVersionResource(AFileName);
    FSize = static_cast<int32_t>(resource.size());
    if (FSize > 0) FInfo = std::move(resource);
  } catch (const std::exception&) {
    // A read that throws clears both fields, so a partly read resource never reaches the queries.
    FSize = 0;
    FInfo.clear();
  }
}

bool TFileVersionInfo::GetFixedInfo(platform::VS_FIXEDFILEINFO& FileInfo) const {
  if (IsEmpty()) return false;
  const std::optional<platform::VS_FIXEDFILEINFO> fixed = platform::QueryFixedFileInfo(FInfo);
  if (!fixed) return false;
  FileInfo = *fixed;
  return true;
}

std::string TFileVersionInfo::GetStrValue(std::string_view Name) const {
  if (IsEmpty()) return {};
  // A translation entry is four bytes; fewer means there is no first language to ask.
  const std::vector<platform::VersionTranslation> translations = platform::QueryTranslations(FInfo);
  if (translations.empty()) return {};
  // Only the first translation's string table is consulted, even when the file lists several
  // languages.
  const std::string table = platform::StringTableName(translations.front());
  const std::optional<std::string> value =
      platform::QueryVersionString(FInfo, "\\StringFileInfo\\" + table + "\\" + std::string(Name));
  return value ? std::string(TrimBlanks(*value)) : std::string();
}

std::string TFileVersionInfo::GetVerStr(bool AMinorInfo) const {
  platform::VS_FIXEDFILEINFO fixed;
  if (!GetFixedInfo(fixed)) return {};
  std::string text = ToStr(fixed.dwFileVersionMS);
  if (AMinorInfo) text += "." + ToStr(fixed.dwFileVersionLS);
  return text;
}

std::string TFileVersionInfo::ToStr(uint32_t AVersion) {
  // Example: 0x00030005 gives "3.5"; with AMinorInfo, a least-significant word of 0x00020007 adds
  // ".2.7".
  return std::to_string(AVersion >> 16) + "." + std::to_string(AVersion & 0xFFFF);
}

std::string TFileVersionInfo::GetFileVerStr(std::string_view AFileName, bool AMinorInfo) {
  TFileVersionInfo info;
  info.Init(AFileName);
  return info.GetVerStr(AMinorInfo);
}

std::string TFileVersionInfo::GetExeVerStr(bool AMinorInfo) {
  return GetFileVerStr({}, AMinorInfo);
}

}  // namespace xel2
