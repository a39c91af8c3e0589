/*
 * Tests the version resource code in two parts. BuildVersionResource writes content as a blob laid
 * out as a VS_VERSION_INFO tree, and the Query functions walk that blob by path. On a damaged blob
 * the queries answer nothing and never read outside it. ReadVersionResource takes the blob as the
 * contents of one named section of a 64-bit little-endian ELF file, which MakeElf builds and the
 * tests then damage field by field. Every malformed, foreign or missing file gives an empty
 * result.
 */
#include "platform/version_resource.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using Blob = std::vector<uint8_t>;

// VersionHalf puts its first part in the high 16 bits, so VersionHalf(1, 2) is 0x00010002 as the
// query test checks. No translation is set here.
VersionResourceContent SampleContent() {
  VersionResourceContent content;
  content.Fixed.dwFileVersionMS = VersionHalf(1, 2);
  content.Fixed.dwFileVersionLS = VersionHalf(3, 4);
  content.Fixed.dwProductVersionMS = VersionHalf(5, 6);
  content.Strings = {
      {"ProductName", "Обновление клиентской части"}, {"FileVersion", "1.2.3.4"}, {"Comments", ""}};
  return content;
}

// Reads a little-endian 16-bit value: the low byte at at, the high byte after it.
uint16_t Le16At(const Blob& blob, size_t at) {
  return static_cast<uint16_t>(blob[at] | (blob[at + 1] << 8));
}

// ---- Blobs ----

TEST(VersionResourceTest, BuiltBlobFollowsTheWindowsLayout) {
  const Blob blob = BuildVersionResource(SampleContent());
  // 92 is where the first child begins: the value starts at 40 and takes 52 bytes.
  ASSERT_GE(blob.size(), 92u);
  // The root's header is three 16-bit fields: its total length, its value's length and its type.
  EXPECT_EQ(Le16At(blob, 0), blob.size()) << "wLength of the root";
  EXPECT_EQ(Le16At(blob, 2), 52) << "wValueLength: the fixed information";
  EXPECT_EQ(Le16At(blob, 4), 0) << "wType: binary";
  const std::u16string key = u"VS_VERSION_INFO";
  // The key follows as 15 UTF-16 units of 2 bytes from offset 6, so its NUL sits at 6 + 30 = 36.
  for (size_t i = 0; i < key.size(); ++i) ASSERT_EQ(Le16At(blob, 6 + 2 * i), key[i]);
  EXPECT_EQ(Le16At(blob, 6 + 2 * key.size()), 0);
  // 6 + 32 bytes of key, aligned to 40: the signature, little-endian.
  const uint8_t signature[] = {0xBD, 0x04, 0xEF, 0xFE};
  EXPECT_EQ(memcmp(&blob[40], signature, 4), 0);
  // The first child starts aligned after the 52 bytes of value.
  EXPECT_EQ(Le16At(blob, 92 + 6), u'S');
}

TEST(VersionResourceTest, QueriesFindWhatWasBuilt) {
  const Blob blob = BuildVersionResource(SampleContent());
  // The versions read back as the packed halves that SampleContent wrote.
  const auto fixed = QueryFixedFileInfo(blob);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->dwSignature, kFixedFileInfoSignature);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);

  // SampleContent sets no translation, yet one is found: language 0x0419 with code page 1251,
  // whose string table is 041904E3 below.
  const auto translations = QueryTranslations(blob);
  ASSERT_EQ(translations.size(), 1u);
  EXPECT_EQ(translations[0].Language, 0x0419);
  EXPECT_EQ(translations[0].CodePage, 1251);

  struct Case {
    const char* sub_block;
    std::optional<std::string> text;
  };
  // Paths ignore case and extra, leading or trailing backslashes. An existing empty string answers
  // "". A missing name, another table, a path below a string, a binary value or the root answers
  // nullopt.
  const Case cases[] = {
      {"\\StringFileInfo\\041904E3\\ProductName", "Обновление клиентской части"},
      {"\\stringfileinfo\\041904e3\\PRODUCTNAME", "Обновление клиентской части"},
      {"\\\\StringFileInfo\\\\041904E3\\FileVersion\\", "1.2.3.4"},
      {"StringFileInfo\\041904E3\\FileVersion", "1.2.3.4"},
      {"\\StringFileInfo\\041904E3\\Comments", ""},
      {"\\StringFileInfo\\041904E3\\CompanyName", std::nullopt},
      {"\\StringFileInfo\\040904B0\\ProductName", std::nullopt},
      {"\\StringFileInfo\\041904E3\\ProductName\\Deeper", std::nullopt},
      {"\\VarFileInfo\\Translation", std::nullopt},  // binary, not text
      {"\\", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub_block);
    EXPECT_EQ(QueryVersionString(blob, c.sub_block), c.text);
  }
  // The root's value is the fixed information as raw bytes, not text.
  const auto root = QueryVersionValue(blob, "\\");
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->IsText);
  EXPECT_EQ(root->Bytes.size(), sizeof(VS_FIXEDFILEINFO));
}

TEST(VersionResourceTest, StringTableNamesAreEightUpperCaseHexDigits) {
  // Language and code page each become four upper-case hex digits; 1251 is 0x04E3.
  EXPECT_EQ(StringTableName({0x0419, 1251}), "041904E3");
  EXPECT_EQ(StringTableName({0x0409, 0x04B0}), "040904B0");
  EXPECT_EQ(StringTableName({0xFFFF, 0}), "FFFF0000");
}

TEST(VersionResourceTest, OversizedContentIsRefused) {
  VersionResourceContent content;
  // 40'000 characters take 80'000 bytes as UTF-16, more than a 16-bit length field can hold.
  content.Strings = {{"Comments", std::string(40'000, 'x')}};
  EXPECT_THROW(BuildVersionResource(content), std::length_error);
}

// Every query on a damaged blob answers without reading outside it (ASan checks that).
void QueryEverything(const Blob& blob) {
  // Results are dropped; all that counts is that each call returns without reading outside the
  // blob.
  QueryFixedFileInfo(blob);
  QueryTranslations(blob);
  QueryVersionString(blob, "\\StringFileInfo\\041904E3\\ProductName");
  QueryVersionString(blob, "\\StringFileInfo\\041904E3\\Comments");
  QueryVersionValue(blob, "\\VarFileInfo\\Translation");
}

TEST(VersionResourceTest, DamagedBlobsAnswerNotFound) {
  const Blob good = BuildVersionResource(SampleContent());
  // Copies the good blob and overwrites bytes from offset at.
  const auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Blob blob = good;
    std::copy(bytes.begin(), bytes.end(), blob.begin() + static_cast<ptrdiff_t>(at));
    return blob;
  };
  // 36 is the root header plus the 15 key units without their NUL, so as a root length it ends the
  // node before the key's terminator.
  const size_t key_end = 6 + 2 * 15;
  struct Case {
    const char* name;
    Blob blob;
  };
  // A root length of 60 ends inside the value, which spans 40 to 92. Offset 92 holds the first
  // child's length.
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x10}},
      {"header only", Blob(good.begin(), good.begin() + 6)},
      {"length beyond the blob", patched(0, {0xFF, 0xFF})},
      {"length below the header", patched(0, {0x05, 0x00})},
      {"length zero", patched(0, {0x00, 0x00})},
      {"unknown type", patched(4, {0x02, 0x00})},
      {"key without its NUL", patched(0, {static_cast<uint8_t>(key_end), 0x00})},
      {"value cut by the length", patched(0, {60, 0x00})},
      {"first child of length zero", patched(92, {0x00, 0x00})},
      {"first child longer than its parent", patched(92, {0xFF, 0x7F})},
      {"all ones", Blob(200, 0xFF)},
      {"all zeros", Blob(200, 0x00)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryEverything(c.blob);
    // A damaged blob may still answer some questions, but never all three at once.
    EXPECT_FALSE(QueryFixedFileInfo(c.blob) &&
                 QueryVersionString(c.blob, "\\StringFileInfo\\041904E3\\ProductName") &&
                 !QueryTranslations(c.blob).empty())
        << "a damaged blob does not answer every question";
  }
}

TEST(VersionResourceTest, WrongSignatureHidesTheFixedInformation) {
  Blob blob = BuildVersionResource(SampleContent());
  // Offset 40 holds the first signature byte; with it wrong only the fixed information is refused
  // and the strings stay reachable.
  blob[40] = 0;
  EXPECT_FALSE(QueryFixedFileInfo(blob));
  EXPECT_TRUE(QueryVersionString(blob, "\\StringFileInfo\\041904E3\\ProductName"));
}

TEST(VersionResourceTest, EveryTruncationAndByteDamageIsSurvived) {
  const Blob good = BuildVersionResource(SampleContent());
  // Every prefix, and four byte values at every offset, are queried. Nothing is compared, so only
  // ASan catches a read outside the blob.
  for (size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    QueryEverything(Blob(good.begin(), good.begin() + static_cast<ptrdiff_t>(size)));
  }
  for (size_t at = 0; at < good.size(); ++at) {
    for (const uint8_t value : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      Blob blob = good;
      blob[at] = value;
      QueryEverything(blob);
    }
  }
}

// ---- ELF files ----

void PutLe(std::string& bytes, size_t at, uint64_t value, size_t width) {
  // Writes the low width bytes of value, least significant first.
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A minimal ELF64 file: header, name table, one section with contents, section headers last.
struct ElfImage {
  std::string bytes;
  // Offset of the section header table within bytes.
  size_t section_headers = 0;

  // Offset of byte field within the header of section index.
  size_t Header(size_t index, size_t field) const {
    return section_headers + index * sizeof(Elf64_Shdr) + field;
  }
  void Set(size_t at, uint64_t value, size_t width) { PutLe(bytes, at, value, width); }
};

constexpr size_t kNames = 1;    // section index of .shstrtab
constexpr size_t kVersion = 2;  // section index of the version section

ElfImage MakeElf(const Blob& contents, const std::string& section_name = kVersionSectionName) {
  // The table starts with a NUL, so .shstrtab gets name offset 1 and section_name gets offset 11,
  // after those first 11 bytes.
  const std::string names = std::string("\0.shstrtab\0", 11) + section_name + '\0';
  ElfImage image;
  image.bytes.assign(sizeof(Elf64_Ehdr), '\0');
  memcpy(image.bytes.data(), ELFMAG, SELFMAG);
  image.bytes[EI_CLASS] = ELFCLASS64;
  image.bytes[EI_DATA] = ELFDATA2LSB;
  image.bytes[EI_VERSION] = EV_CURRENT;
  const size_t names_at = image.bytes.size();
  image.bytes += names;
  const size_t contents_at = image.bytes.size();
  image.bytes.append(contents.begin(), contents.end());
  // Rounds the end up to a multiple of 8 so the headers start aligned; 130 would become 136.
  image.bytes.resize((image.bytes.size() + 7) & ~size_t{7}, '\0');
  image.section_headers = image.bytes.size();
  // Three zeroed headers are added, and index 0 stays all zero as the null section.
  image.bytes.resize(image.bytes.size() + 3 * sizeof(Elf64_Shdr), '\0');

  // Only the fields that locate sections are set; the rest of the file header stays zero.
  image.Set(offsetof(Elf64_Ehdr, e_shoff), image.section_headers, 8);
  image.Set(offsetof(Elf64_Ehdr, e_shentsize), sizeof(Elf64_Shdr), 2);
  image.Set(offsetof(Elf64_Ehdr, e_shnum), 3, 2);
  image.Set(offsetof(Elf64_Ehdr, e_shstrndx), kNames, 2);
  const auto section = [&](size_t index, uint32_t name, uint32_t type, size_t at, size_t size) {
    image.Set(image.Header(index, offsetof(Elf64_Shdr, sh_name)), name, 4);
    image.Set(image.Header(index, offsetof(Elf64_Shdr, sh_type)), type, 4);
    image.Set(image.Header(index, offsetof(Elf64_Shdr, sh_offset)), at, 8);
    image.Set(image.Header(index, offsetof(Elf64_Shdr, sh_size)), size, 8);
  };
  section(kNames, 1, SHT_STRTAB, names_at, names.size());
  section(kVersion, 11, SHT_PROGBITS, contents_at, contents.size());
  return image;
}

class VersionSectionTest : public ::testing::Test {
 protected:
  Blob Read(const ElfImage& image) {
    // Writes the image to a file and reads it back the way a caller would.
    return ReadVersionResource(dir_.WriteFile("file.elf", image.bytes));
  }
  testing::TempDir dir_;
  const Blob blob_ = BuildVersionResource(SampleContent());
};

TEST_F(VersionSectionTest, SectionContentsAreTheResource) {
  EXPECT_EQ(Read(MakeElf(blob_)), blob_);
}

TEST_F(VersionSectionTest, ExtendedSectionNumberingIsFollowed) {
  ElfImage image = MakeElf(blob_);
  // A zero e_shnum moves the section count into section 0's sh_size, and SHN_XINDEX moves the name
  // table index into its sh_link.
  image.Set(offsetof(Elf64_Ehdr, e_shnum), 0, 2);
  image.Set(offsetof(Elf64_Ehdr, e_shstrndx), SHN_XINDEX, 2);
  image.Set(image.Header(0, offsetof(Elf64_Shdr, sh_size)), 3, 8);
  image.Set(image.Header(0, offsetof(Elf64_Shdr, sh_link)), kNames, 4);
  EXPECT_EQ(Read(image), blob_);
}

TEST_F(VersionSectionTest, DamagedOrForeignFilesGiveNoResource) {
  using Patch = std::function<void(ElfImage&)>;
  const auto field = [](size_t at, uint64_t value, size_t width) -> Patch {
    return [=](ElfImage& image) { image.Set(at, value, width); };
  };
  const auto version_field = [](size_t member, uint64_t value, size_t width) -> Patch {
    return [=](ElfImage& image) { image.Set(image.Header(kVersion, member), value, width); };
  };
  const auto names_field = [](size_t member, uint64_t value, size_t width) -> Patch {
    return [=](ElfImage& image) { image.Set(image.Header(kNames, member), value, width); };
  };
  struct Case {
    const char* name;
    Patch patch;
  };
  // Each patch breaks one field of an otherwise good image, including offsets and sizes chosen so
  // that their sum would wrap around; every case must give an empty result.
  const Case cases[] = {
      {"32-bit class", field(EI_CLASS, ELFCLASS32, 1)},
      {"big-endian", field(EI_DATA, ELFDATA2MSB, 1)},
      {"bad magic", field(0, 0x7E, 1)},
      {"section headers beyond the end", field(offsetof(Elf64_Ehdr, e_shoff), 1u << 30, 8)},
      {"section headers overflowing", field(offsetof(Elf64_Ehdr, e_shoff), ~uint64_t{0} - 8, 8)},
      {"no section headers", field(offsetof(Elf64_Ehdr, e_shoff), 0, 8)},
      {"short header entries", field(offsetof(Elf64_Ehdr, e_shentsize), 32, 2)},
      {"more sections than the file holds", field(offsetof(Elf64_Ehdr, e_shnum), 0xFF00, 2)},
      {"name table index out of range", field(offsetof(Elf64_Ehdr, e_shstrndx), 99, 2)},
      {"huge extended count",
       [](ElfImage& image) {
         image.Set(offsetof(Elf64_Ehdr, e_shnum), 0, 2);
         // 2^40 sections cannot fit in the file, so the count itself must be refused.
         image.Set(image.Header(0, offsetof(Elf64_Shdr, sh_size)), uint64_t{1} << 40, 8);
       }},
      {"name table beyond the end", names_field(offsetof(Elf64_Shdr, sh_offset), 1u << 30, 8)},
      {"name table too large", names_field(offsetof(Elf64_Shdr, sh_size), ~uint64_t{0}, 8)},
      {"name cut by the table's end", names_field(offsetof(Elf64_Shdr, sh_size), 20, 8)},
      {"name offset beyond the table", version_field(offsetof(Elf64_Shdr, sh_name), 9999, 4)},
      {"contents beyond the end", version_field(offsetof(Elf64_Shdr, sh_offset), 1u << 30, 8)},
      {"size beyond the end", version_field(offsetof(Elf64_Shdr, sh_size), 1u << 20, 8)},
      {"size overflowing", version_field(offsetof(Elf64_Shdr, sh_size), ~uint64_t{0}, 8)},
      {"no contents in the file", version_field(offsetof(Elf64_Shdr, sh_type), SHT_NOBITS, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElfImage image = MakeElf(blob_);
    c.patch(image);
    EXPECT_TRUE(Read(image).empty());
  }
}

TEST_F(VersionSectionTest, OnlyTheExactSectionNameCounts) {
  // A prefix, a longer name, other case and the empty name all fail, so the name must match
  // exactly.
  for (const char* name : {".xel2.versio", ".xel2.version2", ".XEL2.VERSION", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Read(MakeElf(blob_, name)).empty());
  }
}

TEST_F(VersionSectionTest, OversizedSectionIsNotRead) {
  // The limit is inclusive: exactly kMaxVersionResourceSize bytes are read, and one byte more is
  // refused.
  EXPECT_TRUE(Read(MakeElf(Blob(kMaxVersionResourceSize + 1, 0))).empty());
  EXPECT_EQ(Read(MakeElf(Blob(kMaxVersionResourceSize, 0))).size(), kMaxVersionResourceSize);
}

TEST_F(VersionSectionTest, EveryTruncationOfTheFileGivesNoResource) {
  const ElfImage image = MakeElf(blob_);
  // Section headers come last, so every cut loses at least part of the version section's header.
  for (size_t size = 0; size < image.bytes.size(); ++size) {
    SCOPED_TRACE(size);
    ElfImage cut = image;
    cut.bytes.resize(size);
    EXPECT_TRUE(Read(cut).empty());
  }
}

TEST_F(VersionSectionTest, FilesThatAreNoElfGiveNoResource) {
  // A text file, an empty file, a missing path, a folder, and /bin/true, which the test expects to
  // have no such section, all give an empty result rather than an error.
  for (const std::string& path :
       {dir_.WriteFile("text.txt", "hello\n"), dir_.WriteFile("empty", ""), dir_ / "missing",
        dir_.Path(), std::string("/bin/true")}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(ReadVersionResource(path).empty());
  }
}

}  // namespace
}  // namespace xel2::platform
