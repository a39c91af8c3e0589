/*
 * Checks TFileVersionInfo, which reads the version resource of an executable and answers with
 * version texts, fixed information and string values. Test files with known contents are made by
 * running the mkversion tool to build a resource blob and objcopy to replace the version section
 * in a copy of this test program. Other tests fill FInfo and FSize directly, or patch bytes of a
 * built resource, to reach the lookup paths without files.
 */
#include "util/file_version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/version_resource.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace xel2 {
namespace {

using testing::RunTool;

// Copies of this (stamped) test executable, restamped with other version resources.
class FileVersionInfoTest : public ::testing::Test {
 protected:
  // Writes a blob with mkversion and puts it into a fresh copy of this executable.
  std::string Restamp(const std::string& copy_name, std::vector<std::string> mkversion_args) {
    // The blob and the copy sit side by side in the temporary folder, named after copy_name.
    const std::string blob = dir_ / (copy_name + ".blob");
    const std::string copy = dir_ / copy_name;
    std::vector<std::string> arguments = {"--output", blob};
    arguments.insert(arguments.end(), mkversion_args.begin(), mkversion_args.end());
    RunTool({XEL2_MKVERSION_PATH, arguments});
    RunTool({"/bin/cp", {platform::ProgramPath(), copy}});
    // --update-section replaces the named version section of the copy with the blob; the running
    // executable itself is never changed.
    RunTool({XEL2_OBJCOPY_PATH,
             {"--update-section", std::string(platform::kVersionSectionName) + "=" + blob, copy}});
    return copy;
  }

  static size_t ResourceSize(const std::string& path) {
    return platform::ReadVersionResource(path).size();
  }

  testing::TempDir dir_;
};

TEST_F(FileVersionInfoTest, RunningExecutableCarriesTheBuildStamp) {
  // With true the version has four parts, with false only the first two.
  EXPECT_EQ(TFileVersionInfo::GetExeVerStr(true), "1.0.0.0");
  EXPECT_EQ(TFileVersionInfo::GetExeVerStr(false), "1.0");
  TFileVersionInfo info;
  info.Init("");
  EXPECT_FALSE(info.IsEmpty());
  // FSize mirrors the byte count of FInfo.
  EXPECT_EQ(info.FSize, static_cast<int32_t>(info.FInfo.size()));
  EXPECT_EQ(info.GetStrValue("ProductName"), "XEL2 test");
  // The key is given in lower case, so the string lookup ignores the letter case of the name.
  EXPECT_EQ(info.GetStrValue("originalfilename"), "test_util_file_version_info");
  EXPECT_EQ(info.GetStrValue("FileVersion"), "1.0.0.0");
}

TEST_F(FileVersionInfoTest, RestampedCopyReportsItsNewVersionAndStrings) {
  // The 3000-character value makes the new resource larger than the original, which the next
  // assertion checks, so a section that grows is covered; the ProductName value has blanks and a
  // tab at both ends that reading trims.
  const std::string copy =
      Restamp("restamped", {"--file-version", "1.2.3.4", "--string",
                            "ProductName=  Обновление клиентской части \t", "--string",
                            "CompanyName=" + std::string(3000, 'x')});
  ASSERT_GT(ResourceSize(copy), ResourceSize(platform::ProgramPath())) << "a larger blob";
  EXPECT_EQ(TFileVersionInfo::GetFileVerStr(copy, true), "1.2.3.4");
  EXPECT_EQ(TFileVersionInfo::GetFileVerStr(copy, false), "1.2");
  TFileVersionInfo info;
  info.Init(copy);
  EXPECT_EQ(info.GetStrValue("ProductName"), "Обновление клиентской части");
  EXPECT_EQ(info.GetStrValue("FileDescription"), "");
  platform::VS_FIXEDFILEINFO fixed;
  ASSERT_TRUE(info.GetFixedInfo(fixed));
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
  // The restamped executable still runs.
  EXPECT_NO_THROW(RunTool({copy, {"--gtest_filter=-*"}}));
}

TEST_F(FileVersionInfoTest, SmallerBlobAndOtherTranslationAreRead) {
  const std::string copy = Restamp("smaller", {"--file-version", "7.8", "--language", "0409",
                                               "--codepage", "1252", "--string", "ProductName=P"});
  ASSERT_LT(ResourceSize(copy), ResourceSize(platform::ProgramPath())) << "a smaller blob";
  EXPECT_EQ(TFileVersionInfo::GetFileVerStr(copy, true), "7.8.0.0");
  TFileVersionInfo info;
  info.Init(copy);
  EXPECT_EQ(info.GetStrValue("ProductName"), "P");
}

TEST_F(FileVersionInfoTest, FilesWithoutVersionInformationGiveEmptyTextsAndFalse) {
  const std::string text_file = dir_.WriteFile("notes.txt", "just text\n");
  const std::string elf_like = dir_.WriteFile("elf.bin", std::string("\x7F"
                                                                     "ELF\x02\x01\x01",
                                                                     7));
  // Covers a plain text file, a file with only an executable-like header, a system program without
  // this section, a missing path and a folder; each must give empty results instead of throwing.
  for (const std::string& path :
       {text_file, elf_like, std::string("/bin/true"), dir_ / "missing.exe", dir_.Path()}) {
    SCOPED_TRACE(path);
    TFileVersionInfo info;
    info.Init(path);
    EXPECT_TRUE(info.IsEmpty());
    // FSize may be zero or negative when nothing was read.
    EXPECT_LE(info.FSize, 0);
    platform::VS_FIXEDFILEINFO fixed;
    EXPECT_FALSE(info.GetFixedInfo(fixed));
    EXPECT_EQ(info.GetVerStr(true), "");
    EXPECT_EQ(info.GetVerStr(false), "");
    EXPECT_EQ(info.GetStrValue("ProductName"), "");
    EXPECT_EQ(TFileVersionInfo::GetFileVerStr(path, true), "");
  }
}

TEST_F(FileVersionInfoTest, InitAgainForgetsTheEarlierFile) {
  TFileVersionInfo info;
  info.Init("");
  ASSERT_FALSE(info.IsEmpty());
  // Reading a file without a resource after one with a resource must drop the earlier data and set
  // FSize back to 0.
  info.Init(dir_.WriteFile("plain.txt", "x"));
  EXPECT_TRUE(info.IsEmpty());
  EXPECT_EQ(info.FSize, 0);
}

// The upper 16 bits become the first number and the lower 16 bits the second, so 0xFFFF0000 gives
// 65535.0.
TEST(FileVersionInfoValuesTest, ToStrSplitsTheHalves) {
  EXPECT_EQ(TFileVersionInfo::ToStr(0x00010002), "1.2");
  EXPECT_EQ(TFileVersionInfo::ToStr(0), "0.0");
  EXPECT_EQ(TFileVersionInfo::ToStr(0xFFFF0000), "65535.0");
  EXPECT_EQ(TFileVersionInfo::ToStr(0x0000FFFF), "0.65535");
}

TEST(FileVersionInfoValuesTest, StringsComeOnlyFromTheFirstTranslationsTable) {
  platform::VersionResourceContent content;
  content.Strings = {{"ProductName", "Клиент"}};
  TFileVersionInfo info;
  info.FInfo = platform::BuildVersionResource(content);
  info.FSize = static_cast<int32_t>(info.FInfo.size());
  ASSERT_EQ(info.GetStrValue("ProductName"), "Клиент");

  // Point the translation at a language that has no table.
  const auto translation = platform::QueryVersionValue(info.FInfo, "\\VarFileInfo\\Translation");
  ASSERT_TRUE(translation);
  // The offset of the translation value inside FInfo, found from the pointer that
  // QueryVersionValue returns into the same buffer.
  const size_t at = static_cast<size_t>(translation->Bytes.data() - info.FInfo.data());
  // The first two bytes of the value become the little-endian language 0x0409, for which this
  // resource has no string table, so the lookup finds nothing.
  info.FInfo[at] = 0x09;
  info.FInfo[at + 1] = 0x04;
  EXPECT_EQ(info.GetStrValue("ProductName"), "");
  // The content sets no version, so the fixed part reads as zeros.
  EXPECT_EQ(info.GetVerStr(true), "0.0.0.0") << "the fixed information is unaffected";
}

TEST(FileVersionInfoValuesTest, GarbageResourceGivesEmptyTexts) {
  TFileVersionInfo info;
  // 200 copies of one byte form no valid resource, and every query must fail quietly.
  info.FInfo.assign(200, 0xAB);
  info.FSize = 200;
  platform::VS_FIXEDFILEINFO fixed;
  EXPECT_FALSE(info.GetFixedInfo(fixed));
  EXPECT_EQ(info.GetVerStr(true), "");
  EXPECT_EQ(info.GetStrValue("ProductName"), "");
}

}  // namespace
}  // namespace xel2
