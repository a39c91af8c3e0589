/*
 * Reads and writes the VS_VERSIONINFO tree as a flat byte blob. On the reading side, ParseBlock
 * decodes one block with every offset clamped to its parent, FindChild walks a block's children,
 * and QueryVersionValue chains these along a backslash-separated path; the typed queries build on
 * it. On the writing side, PutBlock appends a block into one shared vector, lets a callback append
 * the children and then patches the block's length. Both directions go through kFixedFields for
 * the fixed record.
 */
#include "platform/version_resource.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/elf_section.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace xel2::platform {
namespace {

using Bytes = std::span<const uint8_t>;

// ---- Little-endian fields ----

void PutLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  PutLe16(out, static_cast<uint16_t>(value));
  PutLe16(out, static_cast<uint16_t>(value >> 16));
}

void SetLe16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

constexpr size_t Align4(size_t offset) {
  return (offset + 3) & ~size_t{3};
}

// These are member pointers in stored order. FixedValue writes through this one list and
// QueryFixedFileInfo reads through it, so 13 fields of 4 bytes make the 52-byte record in both
// directions.
constexpr uint32_t VS_FIXEDFILEINFO::*kFixedFields[] = {
    &VS_FIXEDFILEINFO::dwSignature,        &VS_FIXEDFILEINFO::dwStrucVersion,
    &VS_FIXEDFILEINFO::dwFileVersionMS,    &VS_FIXEDFILEINFO::dwFileVersionLS,
    &VS_FIXEDFILEINFO::dwProductVersionMS, &VS_FIXEDFILEINFO::dwProductVersionLS,
    &VS_FIXEDFILEINFO::dwFileFlagsMask,    &VS_FIXEDFILEINFO::dwFileFlags,
    &VS_FIXEDFILEINFO::dwFileOS,           &VS_FIXEDFILEINFO::dwFileType,
    &VS_FIXEDFILEINFO::dwFileSubtype,      &VS_FIXEDFILEINFO::dwFileDateMS,
    &VS_FIXEDFILEINFO::dwFileDateLS,
};

// ---- VS_VERSIONINFO blocks ----

// One block: wLength, wValueLength, wType, the NUL-terminated UTF-16 key, padding, the value,
// padding, then the children up to wLength. Offsets are from the start of the resource, which
// is where the 32-bit alignment counts from.
struct Block {
  size_t end = 0;
  std::u16string key;
  size_t value_begin = 0;
  size_t value_size = 0;  // in bytes, cut to the block
  bool text = false;
  size_t children_begin = 0;
};

constexpr size_t kBlockHeaderSize = 6;

std::optional<Block> ParseBlock(Bytes blob, size_t offset, size_t limit) {
  // offset is tested against limit first so that limit - offset cannot wrap around.
  if (offset > limit || limit - offset < kBlockHeaderSize) return std::nullopt;
  const uint16_t length = Le16(&blob[offset]);
  const uint16_t value_length = Le16(&blob[offset + 2]);
  const uint16_t type = Le16(&blob[offset + 4]);
  // A block must hold at least its header and fit inside its parent, and wType may only be 0
  // (binary) or 1 (text).
  if (length < kBlockHeaderSize || length > limit - offset || type > 1) return std::nullopt;
  Block block;
  block.end = offset + length;
  block.text = type == 1;
  size_t at = offset + kBlockHeaderSize;
  for (;; at += 2) {
    if (block.end - at < 2) return std::nullopt;  // no terminating NUL inside the block
    const char16_t c = Le16(&blob[at]);
    if (c == 0) break;
    block.key += c;
  }
  block.value_begin = std::min(Align4(at + 2), block.end);
  // Text lengths count UTF-16 units and binary lengths count bytes, so a text wValueLength of 5
  // means 10 bytes. If the block leaves only 7 bytes, the value is cut to 7 and then to 6, so no
  // half character remains.
  const size_t declared = block.text ? size_t{value_length} * 2 : value_length;
  block.value_size = std::min(declared, block.end - block.value_begin);
  if (block.text) block.value_size &= ~size_t{1};
  block.children_begin = std::min(Align4(block.value_begin + block.value_size), block.end);
  return block;
}

std::optional<Block> FindChild(Bytes blob, const Block& parent, std::string_view key) {
  size_t at = parent.children_begin;
  // Siblings follow one another at 4-byte boundaries. A malformed child ends the search instead of
  // being skipped, because the next sibling's offset depends on its length.
  while (at < parent.end && parent.end - at >= kBlockHeaderSize) {
    const std::optional<Block> child = ParseBlock(blob, at, parent.end);
    if (!child) return std::nullopt;
    if (SameText(Utf16ToUtf8(child->key), key)) return child;
    at = Align4(child->end);
  }
  return std::nullopt;
}

std::u16string TextValue(Bytes bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = Le16(&bytes[i]);
    if (c == 0) break;
    text += c;
  }
  return text;
}

// ---- Writing ----

void PutUtf16(std::vector<uint8_t>& out, std::u16string_view text) {
  for (const char16_t c : text) PutLe16(out, c);
  PutLe16(out, 0);
}

void PadTo4(std::vector<uint8_t>& out) {
  out.resize(Align4(out.size()), 0);
}

// Appends a block whose children the callback appends; answers nothing, fixes wLength last.
template <typename Children>
void PutBlock(std::vector<uint8_t>& out, std::u16string_view key, bool text, uint16_t value_length,
              const std::vector<uint8_t>& value, Children children) {
  // The padding puts the block on a 4-byte boundary of the whole resource, since out always begins
  // at the resource's start. wLength is written as 0 here and patched once the children are in.
  PadTo4(out);
  const size_t start = out.size();
  PutLe16(out, 0);
  PutLe16(out, value_length);
  PutLe16(out, text ? 1 : 0);
  PutUtf16(out, key);
  PadTo4(out);
  out.insert(out.end(), value.begin(), value.end());
  children();
  // The length spans header, key, value and every child the callback appended. For the root, the
  // key of 15 characters plus NUL gives 6 + 32 = 38 bytes, padded to 40; adding the 52-byte value
  // makes 92 before any children.
  const size_t length = out.size() - start;
  if (length > kMaxVersionResourceSize) throw std::length_error("version resource too large");
  SetLe16(out, start, static_cast<uint16_t>(length));
}

void NoChildren() {}

std::vector<uint8_t> FixedValue(const VS_FIXEDFILEINFO& fixed) {
  std::vector<uint8_t> value;
  for (const auto field : kFixedFields) PutLe32(value, fixed.*field);
  return value;
}

void PutStrings(std::vector<uint8_t>& out, const VersionResourceContent& content) {
  PutBlock(out, u"StringFileInfo", true, 0, {}, [&] {
    PutBlock(out, Utf8ToUtf16(StringTableName(content.Translation)), true, 0, {}, [&] {
      for (const auto& [name, value] : content.Strings) {
        const std::u16string text = Utf8ToUtf16(value);
        std::vector<uint8_t> bytes;
        PutUtf16(bytes, text);
        // wValueLength counts UTF-16 units including the NUL, and it must fit in 16 bits before
        // the cast.
        if (text.size() + 1 > kMaxVersionResourceSize) {
          throw std::length_error("version string too long");
        }
        PutBlock(out, Utf8ToUtf16(name), true, static_cast<uint16_t>(text.size() + 1), bytes,
                 NoChildren);
      }
    });
  });
}

void PutTranslation(std::vector<uint8_t>& out, VersionTranslation translation) {
  std::vector<uint8_t> value;
  PutLe16(value, translation.Language);
  PutLe16(value, translation.CodePage);
  PutBlock(out, u"VarFileInfo", true, 0, {}, [&] {
    PutBlock(out, u"Translation", false, static_cast<uint16_t>(value.size()), value, NoChildren);
  });
}

}  // namespace

std::vector<uint8_t> ReadVersionResource(std::string_view path) {
  std::vector<uint8_t> blob;
  try {
    // An empty path reads the running program. A std::system_error from the read yields an empty
    // blob; any other exception passes through.
    ReadElfSection(path.empty() ? ProgramPath() : std::string(path), kVersionSectionName,
                   kMaxVersionResourceSize, blob);
  } catch (const std::system_error&) {
    blob.clear();
  }
  return blob;
}

std::optional<VersionValue> QueryVersionValue(Bytes blob, std::string_view sub_block) {
  std::optional<Block> block = ParseBlock(blob, 0, blob.size());
  size_t begin = 0;
  // sub_block is split at backslashes, descending one child per segment and skipping empty
  // segments. So "\" stays at the root, and "\VarFileInfo\Translation" descends twice. An empty
  // blob fails already at the root.
  while (block && begin < sub_block.size()) {
    size_t end = sub_block.find('\\', begin);
    if (end == std::string_view::npos) end = sub_block.size();
    if (end > begin) block = FindChild(blob, *block, sub_block.substr(begin, end - begin));
    begin = end + 1;
  }
  if (!block) return std::nullopt;
  VersionValue value{blob.subspan(block->value_begin, block->value_size), block->text};
  // Text values are cut to the characters before the first NUL.
  if (value.IsText) value.Bytes = value.Bytes.first(TextValue(value.Bytes).size() * 2);
  return value;
}

std::optional<VS_FIXEDFILEINFO> QueryFixedFileInfo(Bytes blob) {
  const std::optional<VersionValue> value = QueryVersionValue(blob, "\\");
  if (!value || value->Bytes.size() < sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
  VS_FIXEDFILEINFO fixed;
  const uint8_t* at = value->Bytes.data();
  for (const auto field : kFixedFields) {
    fixed.*field = Le32(at);
    at += 4;
  }
  if (fixed.dwSignature != kFixedFileInfoSignature) return std::nullopt;
  return fixed;
}

std::vector<VersionTranslation> QueryTranslations(Bytes blob) {
  std::vector<VersionTranslation> translations;
  const std::optional<VersionValue> value = QueryVersionValue(blob, "\\VarFileInfo\\Translation");
  if (!value) return translations;
  // Each pair takes four bytes, so 10 value bytes give two pairs and the last two bytes are
  // ignored.
  for (size_t i = 0; i + 4 <= value->Bytes.size(); i += 4) {
    translations.push_back({Le16(&value->Bytes[i]), Le16(&value->Bytes[i + 2])});
  }
  return translations;
}

std::optional<std::string> QueryVersionString(Bytes blob, std::string_view sub_block) {
  const std::optional<VersionValue> value = QueryVersionValue(blob, sub_block);
  if (!value || !value->IsText) return std::nullopt;
  return Utf16ToUtf8(TextValue(value->Bytes));
}

std::string StringTableName(VersionTranslation translation) {
  char name[9];
  // Both fields are 16 bits wide, so each prints as exactly four digits and name holds 8 digits
  // plus the NUL. The defaults 0x0419 and 1251 (0x04E3) give "041904E3".
  snprintf(name, sizeof name, "%04X%04X", translation.Language, translation.CodePage);
  return name;
}

std::vector<uint8_t> BuildVersionResource(const VersionResourceContent& content) {
  std::vector<uint8_t> out;
  // The root carries the 52-byte fixed record as a binary value, followed by the string table and
  // then the translation as its children.
  PutBlock(out, u"VS_VERSION_INFO", false, sizeof(VS_FIXEDFILEINFO), FixedValue(content.Fixed),
           [&] {
             PutStrings(out, content);
             PutTranslation(out, content.Translation);
           });
  return out;
}

}  // namespace xel2::platform
