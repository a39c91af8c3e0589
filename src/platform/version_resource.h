// Version resources: the Windows VS_VERSIONINFO layout (fixed file information, string tables,
// translations), kept in the ELF section ".xel2.version" of our executables. Reading queries a
// raw blob the way VerQueryValue does; every offset is checked, so a damaged blob or file only
// ever answers "not found". Writing (for the build's stamping tool and for tests) lives here
// too, so the layout is known in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xel2::platform {

inline constexpr char kVersionSectionName[] = ".xel2.version";
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
// A block's length is 16 bits wide, so a resource is never larger.
inline constexpr size_t kMaxVersionResourceSize = 0xFFFF;

// The public Windows record, field for field, as stored (little-endian).
struct VS_FIXEDFILEINFO {
  uint32_t dwSignature = kFixedFileInfoSignature;
  uint32_t dwStrucVersion = 0x00010000;
  uint32_t dwFileVersionMS = 0;
  uint32_t dwFileVersionLS = 0;
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;
  uint32_t dwFileFlagsMask = 0x3F;
  uint32_t dwFileFlags = 0;
  uint32_t dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  uint32_t dwFileType = 1;         // VFT_APP
  uint32_t dwFileSubtype = 0;
  uint32_t dwFileDateMS = 0;
  uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// One entry of "\VarFileInfo\Translation".
struct VersionTranslation {
  uint16_t Language = 0x0419;  // Russian
  uint16_t CodePage = 1251;
};

// The raw resource of a file: the contents of its ".xel2.version" section; path "" means the
// running executable. Empty when the file cannot be read, is not a little-endian ELF64 file,
// has no such section, or the section is larger than kMaxVersionResourceSize. Never throws
// except std::bad_alloc.
std::vector<uint8_t> ReadVersionResource(std::string_view path);

// A value found by QueryVersionValue. Bytes views the blob; for text it is the UTF-16LE
// characters up to (not including) the first NUL.
struct VersionValue {
  std::span<const uint8_t> Bytes;
  bool IsText = false;
};

// Looks up sub_block as VerQueryValue does: "\" is the root's value (the fixed file
// information), "\VarFileInfo\Translation" the translations, "\StringFileInfo\041904E3\Name" a
// string. Keys compare ignoring case; empty path segments are skipped. nullopt when any step
// is missing or malformed.
std::optional<VersionValue> QueryVersionValue(std::span<const uint8_t> blob,
                                              std::string_view sub_block);

// The fixed information of the root block; nullopt when it is missing, shorter than the
// record or does not carry kFixedFileInfoSignature.
std::optional<VS_FIXEDFILEINFO> QueryFixedFileInfo(std::span<const uint8_t> blob);

// Every complete language/code-page pair of "\VarFileInfo\Translation", in stored order.
std::vector<VersionTranslation> QueryTranslations(std::span<const uint8_t> blob);

// The string at sub_block converted to UTF-8; nullopt when missing or not text.
std::optional<std::string> QueryVersionString(std::span<const uint8_t> blob,
                                              std::string_view sub_block);

// The name of a string table: language and code page as four upper-case hex digits each.
std::string StringTableName(VersionTranslation translation);

// What BuildVersionResource writes: one string table and one translation.
struct VersionResourceContent {
  VS_FIXEDFILEINFO Fixed;
  VersionTranslation Translation;
  std::vector<std::pair<std::string, std::string>> Strings;  // name, value (UTF-8), in order
};

// The VS_VERSIONINFO blob of content. Throws std::length_error when it would exceed
// kMaxVersionResourceSize.
std::vector<uint8_t> BuildVersionResource(const VersionResourceContent& content);

// Packs a four-number version into the MS/LS halves of VS_FIXEDFILEINFO.
constexpr uint32_t VersionHalf(uint16_t high, uint16_t low) {
  return (static_cast<uint32_t>(high) << 16) | low;
}

}  // namespace xel2::platform
