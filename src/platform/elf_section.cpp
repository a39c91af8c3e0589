/*
 * Finds one named section of a little-endian ELF64 file by reading the header and the section
 * table with pread. ReadElfSection opens the file and has ElfFile read and check the header, which
 * fixes where the table lies and how many entries it has. ReadNamedSection then loads the
 * section-name table's entry and compares each later entry's name in turn. Every table position
 * and section extent is compared with the file size before any bytes at it are read.
 */
#include "platform/elf_section.h"

#include <elf.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_handle.h"
#include "platform/little_endian.h"

namespace xel2::platform {
namespace {

// Reads exactly size bytes at offset; false when the file is shorter or reading fails.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
    // A return of 0 means the file ended before size bytes were read, and it fails like an error.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

// The ELF64 little-endian file layout, read field by field so the host's byte order and the
// alignment of <elf.h>'s structs never matter.
class ElfFile {
 public:
  ElfFile(int fd, uint64_t file_size) : fd_(fd), file_size_(file_size) {}

  bool ReadHeader() {
    uint8_t header[sizeof(Elf64_Ehdr)];
    if (!ReadAt(fd_, 0, header, sizeof header)) return false;
    // Only this layout is accepted, because the Le readers and the field offsets below assume it.
    if (memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_CLASS] != ELFCLASS64 ||
        header[EI_DATA] != ELFDATA2LSB) {
      return false;
    }
    section_offset_ = Le64(header + offsetof(Elf64_Ehdr, e_shoff));
    entry_size_ = Le16(header + offsetof(Elf64_Ehdr, e_shentsize));
    count_ = Le16(header + offsetof(Elf64_Ehdr, e_shnum));
    names_index_ = Le16(header + offsetof(Elf64_Ehdr, e_shstrndx));
    // An entry size below Elf64_Shdr would let a full-entry read run into the next entry. A table
    // offset of 0 means the file has no section table.
    if (section_offset_ == 0 || entry_size_ < sizeof(Elf64_Shdr)) return false;
    // Extended numbering keeps the real values in section 0.
    if (count_ == 0 || names_index_ == SHN_XINDEX) {
      const uint64_t stated_count = count_;
      // count_ is set to 1 for a moment so that Section's bound check admits entry 0.
      count_ = 1;
      SectionHeader first;
      if (!Section(0, first)) return false;
      count_ = stated_count == 0 ? first.size : stated_count;
      if (names_index_ == SHN_XINDEX) names_index_ = first.link;
    }
    // The table must fit between its offset and the end of the file, and min keeps the subtraction
    // from wrapping when the offset lies past the end. Because index is below count_, this also
    // keeps section_offset_ + index * entry_size_ within the file size.
    return count_ <= (file_size_ - std::min(file_size_, section_offset_)) / entry_size_;
  }

  bool Section(uint64_t index, SectionHeader& out) const {
    if (index >= count_) return false;
    uint8_t raw[sizeof(Elf64_Shdr)];
    if (!ReadAt(fd_, section_offset_ + index * entry_size_, raw, sizeof raw)) return false;
    out.name = Le32(raw + offsetof(Elf64_Shdr, sh_name));
    out.type = Le32(raw + offsetof(Elf64_Shdr, sh_type));
    out.offset = Le64(raw + offsetof(Elf64_Shdr, sh_offset));
    out.size = Le64(raw + offsetof(Elf64_Shdr, sh_size));
    out.link = Le32(raw + offsetof(Elf64_Shdr, sh_link));
    return true;
  }

  bool InFile(const SectionHeader& section) const {
    // Comparing size with file_size_ - offset, rather than offset + size with file_size_, cannot
    // overflow.
    return section.type != SHT_NOBITS && section.offset <= file_size_ &&
           section.size <= file_size_ - section.offset;
  }

  // Whether the section's name in the name table is exactly wanted.
  bool NameIs(const SectionHeader& names, const SectionHeader& section,
              std::string_view wanted) const {
    const size_t length = wanted.size() + 1;  // with the terminating NUL
    // The name and its NUL must lie inside the name table, which InFile has already placed inside
    // the file. Example: wanted "abc" needs 4 bytes, so a table of size 10 accepts name offsets up
    // to 6.
    if (section.name > names.size || names.size - section.name < length) return false;
    char text[64];
    if (length > sizeof text || !ReadAt(fd_, names.offset + section.name, text, length)) {
      return false;
    }
    // Requiring the NUL right after the match stops "abc" from matching a section named "abcd".
    return text[wanted.size()] == '\0' && wanted == std::string_view(text, wanted.size());
  }

  uint64_t Count() const { return count_; }
  uint64_t NamesIndex() const { return names_index_; }
  int Fd() const { return fd_; }

 private:
  int fd_;
  uint64_t file_size_;
  uint64_t section_offset_ = 0;
  uint64_t entry_size_ = 0;
  uint64_t count_ = 0;
  uint64_t names_index_ = 0;
};

TElfSectionResult ReadNamedSection(const ElfFile& elf, std::string_view name, size_t max_size,
                                   std::vector<uint8_t>& bytes) {
  SectionHeader names;
  if (!elf.Section(elf.NamesIndex(), names) || !elf.InFile(names)) {
    return TElfSectionResult::NotElf;
  }
  // The search skips entry 0, and the first match decides the result.
  for (uint64_t i = 1; i < elf.Count(); ++i) {
    SectionHeader section;
    if (!elf.Section(i, section)) return TElfSectionResult::NotElf;
    if (!elf.NameIs(names, section, name)) continue;
    if (section.type == SHT_NOBITS) return TElfSectionResult::Missing;
    if (!elf.InFile(section)) return TElfSectionResult::NotElf;
    // The size is checked before the resize, so an oversized section causes no allocation and no
    // read.
    if (section.size > max_size) return TElfSectionResult::TooLarge;
    bytes.resize(section.size);
    if (!ReadAt(elf.Fd(), section.offset, bytes.data(), bytes.size())) {
      bytes.clear();
      return TElfSectionResult::NotElf;
    }
    return TElfSectionResult::Found;
  }
  return TElfSectionResult::Missing;
}

}  // namespace

TElfSectionResult ReadElfSection(std::string_view path, std::string_view name, size_t max_size,
                                 std::vector<uint8_t>& bytes) {
  // Cleared first, so every answer other than Found leaves bytes empty.
  bytes.clear();
  const ReadOnlyFile file(path);
  ElfFile elf(file.Fd(), file.Size());
  if (!elf.ReadHeader()) return TElfSectionResult::NotElf;
  return ReadNamedSection(elf, name, max_size, bytes);
}

}  // namespace xel2::platform
