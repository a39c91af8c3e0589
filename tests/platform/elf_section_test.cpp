#include "platform/elf_section.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

// The ELF reading itself (every damaged offset) is tested through the version resource; here
// what the reader tells its callers apart.
TEST(ElfSection, TellsMissingTooLargeAndForeignFilesApart) {
  xel2::testing::TempDir dir;
  const std::string program = ProgramPath();
  std::vector<uint8_t> bytes;
  // Every executable of the build has a string table of section names.
  EXPECT_EQ(ReadElfSection(program, ".shstrtab", 1 << 20, bytes), TElfSectionResult::Found);
  EXPECT_FALSE(bytes.empty());
  const size_t size = bytes.size();
  EXPECT_EQ(ReadElfSection(program, ".shstrtab", size, bytes), TElfSectionResult::Found);
  EXPECT_EQ(ReadElfSection(program, ".shstrtab", size - 1, bytes), TElfSectionResult::TooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ReadElfSection(program, ".no.such.section", 1 << 20, bytes),
            TElfSectionResult::Missing);
  EXPECT_EQ(ReadElfSection(program, ".bss", 1 << 20, bytes), TElfSectionResult::Missing)
      << "a section without contents in the file";
  EXPECT_EQ(ReadElfSection(dir.WriteFile("text",
                                         "\x7f"
                                         "ELF but no more"),
                           ".shstrtab", 1 << 20, bytes),
            TElfSectionResult::NotElf);
  EXPECT_THROW(ReadElfSection(dir / "missing", ".shstrtab", 1 << 20, bytes), std::system_error);
}

}  // namespace
}  // namespace xel2::platform
