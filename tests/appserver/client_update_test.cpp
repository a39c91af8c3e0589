/*
 * Tests the client-update building blocks one by one. It covers reading resource lists and
 * matching masks, comparing a client's inventory with the release, parsing compare and piece
 * requests, and slicing and encoding piece answers. The pure functions get hand-made inputs. The
 * PieceReadAheadService fixture runs TClientUpdateService over a one-file TempDir release. It
 * checks each answer against a direct read of the file at that moment, including after the file
 * changes between requests.
 */
#include "appserver/client_update.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appserver/error_answer.h"
#include "appserver/task.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "util/sys_utils.h"
#include "util/xml.h"

namespace xel2::appserver {
namespace {

using Strings = std::vector<std::string>;

// "copy NAME" / "delete NAME" for each instruction, to compare whole answers at a glance.
Strings Described(const std::vector<TFileInstruction>& instructions) {
  Strings lines;
  for (const TFileInstruction& i : instructions) {
    lines.push_back((i.Action == TFileAction::kCopy ? "copy " : "delete ") + i.Name);
  }
  return lines;
}

TBytes Decoded(const std::string& base64) {
  TBytes bytes(base64.size());
  const int size =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                      static_cast<int>(base64.size()));
  // Each '=' is padding that EVP_DecodeBlock counts as a zero byte, so it is taken off the length.
  bytes.resize(static_cast<size_t>(size) - std::count(base64.begin(), base64.end(), '='));
  return bytes;
}

TEST(ResourceDescription, OnlyConfiguredSettingsAreSent) {
  // An empty config sends a bare element.
  EXPECT_EQ(ResourceDescriptionAnswer({}), "<CLIENTUPDATE/>");

  TClientUpdateConfig config;
  config.ResourceList = "<RESOURCELIST/>";
  config.UpdateTypeDefault = "1";
  config.ShareFolder = "\\\\srv\\share";
  config.PathesList = "a;\"b c\"";
  config.UpdateServerIni = "[SERVER]\nServerMode=HTTP\n";
  config.UpdaterParams = "<PARAMS><ini><![CDATA[x]]></ini></PARAMS>";
  // The resource list stays unpublished until PublishResourceList is set, even when it is
  // configured.
  EXPECT_EQ(LoadXMLRoot(ResourceDescriptionAnswer(config)).Attribute("client_resource_description"),
            std::nullopt);
  config.PublishResourceList = true;
  const XmlNode answer = LoadXMLRoot(ResourceDescriptionAnswer(config));
  EXPECT_EQ(answer.Attribute("client_resource_description"), "<RESOURCELIST/>");
  EXPECT_EQ(answer.Attribute("client_update_type_default"), "1");
  EXPECT_EQ(answer.Attribute("client_share_folder"), "\\\\srv\\share");
  EXPECT_EQ(answer.Attribute("client_pathes_list"), "a;\"b c\"");
  EXPECT_EQ(answer.Attribute("update_server_ini"), "[SERVER]\nServerMode=HTTP\n");
  std::string params;
  // The updater params travel as a child's text, not as an attribute.
  ASSERT_TRUE(TryGetChildText(answer, "client_updater_params", params));
  EXPECT_EQ(params, config.UpdaterParams);
}

TEST(ResourceMasks, SelectedResourcesGiveTheirMasksOnceInListOrder) {
  const XmlNode list = LoadXMLRoot(
      "<RESOURCELIST><resource>"
      "<RESOURCE NAME=\"INI\" REQUIRED=\"0\"><ITEM><ITEM PATH=\"*.INI\"/></ITEM></RESOURCE>"
      "<RESOURCE NAME=\"CLIENT\"><ITEM><ITEM PATH=\"*.BPL\"/><X PATH=\"*.OCX\"/><ITEM PATH=\"\"/>"
      "</ITEM></RESOURCE>"
      "<OTHER NAME=\"UPDATER\"><ITEM><ITEM PATH=\"*.EXE\"/></ITEM></OTHER>"
      "<RESOURCE><ITEM><ITEM PATH=\"*.TXT\"/></ITEM></RESOURCE>"
      "<RESOURCE NAME=\"PLUGINS\"><ITEM><ITEM PATH=\"*.bpl\"/><ITEM PATH=\"plug\\*.dll\"/>"
      "</ITEM></RESOURCE>"
      "<RESOURCE NAME=\"EMPTY\"/>"
      "</resource></RESOURCELIST>");
  const std::vector<TResourceMasks> resources = ReadResourceMasks(list);
  // Only RESOURCE elements with a NAME count: INI, CLIENT, PLUGINS and EMPTY. OTHER and the
  // unnamed one are dropped.
  ASSERT_EQ(resources.size(), 4u);
  // The X element's PATH is taken and the empty PATH is not.
  EXPECT_EQ(resources[1].Masks, (Strings{"*.BPL", "*.OCX"}));
  // Names match regardless of case, and UPDATER is absent, so it adds nothing. Masks follow list
  // order, CLIENT before PLUGINS, and the PLUGINS "*.bpl" is dropped as a repeat of "*.BPL".
  EXPECT_EQ(SelectedMasks(resources, {"plugins", "Client", "UPDATER", "EMPTY"}),
            (Strings{"*.BPL", "*.OCX", "plug\\*.dll"}));
  EXPECT_TRUE(SelectedMasks(resources, {}).empty());
}

TEST(ResourceMasks, KeysMatchMasksPartByPart) {
  struct Case {
    const char* key;
    const char* mask;
    bool matches;
  };
  // Parts are compared one by one, ignoring case and with either slash. "*" matches within one
  // part, and a key deeper than the mask fails. An empty mask or one with an empty leading part
  // never matches.
  const Case cases[] = {
      {"UPDATER.EXE", "UPDATER.EXE", true},
      {"updater.exe", "UPDATER.EXE", true},
      {"bin\\UPDATER.EXE", "UPDATER.EXE", false},
      {"bin\\a.dll", "bin\\*.dll", true},
      {"BIN\\A.DLL", "bin\\*.dll", true},
      {"bin", "bin\\*.dll", true},  // the scan lists a file named like the folder part too
      {"lib\\a.dll", "bin\\*.dll", false},
      {"bin\\sub\\a.dll", "bin\\*.dll", false},
      {"bin\\a.dll", "bin/*.dll", true},
      {"noext", "*.*", true},
      {"a.bpl", "", false},
      {"a.bpl", "\\*.bpl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " ~ " + c.mask);
    EXPECT_EQ(MatchesAnyMask(c.key, {c.mask}), c.matches);
  }
}

TEST(CompareFiles, CopiesWhatDiffersAndDeletesWhatTheReleaseLacks) {
  const std::vector<TReleaseFile> release = {{"a.bpl", 10, 111},
                                             {"b.bpl", 20, 222},
                                             {"bin\\c.dll", 30, 333},
                                             {"d.bpl", 0, 0},
                                             {"e.bpl", 5, 555}};
  // Traced: A.BPL equals a.bpl, so nothing happens. b.bpl differs in size, c.dll in CRC, d.bpl is
  // absent from the client, and e.bpl lacks a CRC, so all four are copied. old.bpl is deleted
  // once.
  const std::vector<TClientFile> client = {
      {"A.BPL", 10, 111},            // same file: nothing
      {"b.bpl", 21, 222},            // size differs: copy
      {"bin\\c.dll", 30, 334},       // CRC differs: copy
      {"e.bpl", 5, std::nullopt},    // no readable CRC: copy
      {"old.bpl", 1, 1},             // not released: delete
      {"old.bpl", 1, 1},             // listed twice by two masks: one delete
      {"doc\\sub\\keep.bpl", 1, 1},  // deeper than every mask: left alone
      {"..\\up.bpl", 1, 1},          // would leave the folder: never deleted
      {"\\lib.bpl", 1, 1},           // the protocol's rooted spelling: never deleted
      {"link.bpl", 1, 1},            // skipped by the scan: neither copied nor deleted
  };
  // With "*\\*.bpl" a two-part name can be deleted, but doc\\sub\\keep.bpl has three parts.
  const Strings masks = {"*.bpl", "bin\\*.dll", "*\\*.bpl"};
  EXPECT_EQ(
      Described(CompareFiles(release, {"link.bpl"}, client, masks)),
      (Strings{"copy b.bpl", "copy bin\\c.dll", "copy d.bpl", "copy e.bpl", "delete old.bpl"}));
}

TEST(CompareFiles, AnEmptyInventoryCopiesEverything) {
  const std::vector<TReleaseFile> release = {{"a.bpl", 10, 111}};
  EXPECT_EQ(Described(CompareFiles(release, {}, {}, {"*.bpl"})), (Strings{"copy a.bpl"}));
  // An empty release and an empty inventory give no instructions.
  EXPECT_TRUE(CompareFiles({}, {}, {}, {"*.bpl"}).empty());
}

TEST(CompareFiles, TheAnswerCarriesNameCrcAndSize) {
  const std::string answer = CompareAnswer(
      {{TFileAction::kCopy, "bin\\a&b.dll", 4294967295u, 7}, {TFileAction::kDelete, "x.bpl"}});
  EXPECT_EQ(answer,
            "<CLIENTUPDATE><FILE action=\"copy\" NAME=\"bin\\a&amp;b.dll\" CRC=\"4294967295\" "
            "SIZE=\"7\"/><FILE action=\"delete\" NAME=\"x.bpl\"/></CLIENTUPDATE>");
}

TEST(CompareFiles, TheRequestIsReadAsTheClientBuildsIt) {
  const XmlNode task = LoadXMLRoot(
      "<CLIENTUPDATE action=\"compare_files\"><FILE>"
      "<FILE NAME=\"a.bpl\" SIZE=\"10\" TIME=\"2024-05-17T09:05:03.250\" CRC=\"4294967295\"/>"
      "<FILE NAME=\"b.bpl\" SIZE=\"x\" CRC=\"4294967296\"/><OTHER NAME=\"c\"/></FILE>"
      "<RESOURCE><RESOURCE NAME=\"CLIENT\"/><RESOURCE NAME=\"UPDATER\"/></RESOURCE>"
      "</CLIENTUPDATE>");
  const TCompareRequest request = ParseCompareRequest(task);
  ASSERT_EQ(request.Files.size(), 2u);
  EXPECT_EQ(request.Files[0].Name, "a.bpl");
  EXPECT_EQ(request.Files[0].Size, 10u);
  EXPECT_EQ(request.Files[0].Crc, 4294967295u);
  // A SIZE that is not a number and a CRC above 32 bits are both read as absent, not refused. TIME
  // is not kept.
  EXPECT_EQ(request.Files[1].Size, std::nullopt);
  EXPECT_EQ(request.Files[1].Crc, std::nullopt);
  EXPECT_EQ(request.Resources, (Strings{"CLIENT", "UPDATER"}));
  // Without a FILE element the list is simply empty.
  EXPECT_TRUE(ParseCompareRequest(LoadXMLRoot("<CLIENTUPDATE/>")).Files.empty());
}

TEST(Piece, SlicesStopAtTheRequestTheServerAndTheEnd) {
  struct Case {
    uint64_t fileSize;
    uint64_t offset;
    uint64_t maxSize;
    size_t serverMax;
    size_t count;
    bool finished;
  };
  // Count is the least of maxSize, serverMax and what remains after offset. Finished is set when
  // offset plus Count reaches the size. For example, 200001 bytes at offset 100000 give 100000
  // bytes and leave one, so the piece is not finished. The last case's serverMax of 65536 cuts a
  // 100000-byte request.
  const Case cases[] = {
      {200000, 0, 100000, 1 << 20, 100000, false},
      {200000, 100000, 100000, 1 << 20, 100000, true},
      {200000, 200000, 100000, 1 << 20, 0, true},
      {200001, 100000, 100000, 1 << 20, 100000, false},
      {200001, 200000, 100000, 1 << 20, 1, true},
      {0, 0, 100000, 1 << 20, 0, true},
      {5, 0, 100000, 1 << 20, 5, true},
      {200000, 0, 100000, 65536, 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fileSize) + "@" + std::to_string(c.offset));
    const TPiece piece = SlicePiece(c.fileSize, {"f", c.maxSize, c.offset}, c.serverMax);
    EXPECT_EQ(piece.Offset, c.offset);
    EXPECT_EQ(piece.Count, c.count);
    EXPECT_EQ(piece.Finished, c.finished);
  }
}

TEST(Piece, RequestsOutOfRangeAreRefused) {
  // An offset past the end (11 of 10) throws, while an offset equal to the size gives an empty
  // final piece.
  EXPECT_THROW(SlicePiece(10, {"f", 100, 11}, 100), EServerError);
  // Refused: a missing or empty file_name, a missing or zero max_size, and a missing, negative or
  // fractional offset.
  const char* tasks[] = {
      "<CLIENTUPDATE max_size=\"100000\" offset=\"0\"/>",
      "<CLIENTUPDATE file_name=\"\" max_size=\"100000\" offset=\"0\"/>",
      "<CLIENTUPDATE file_name=\"a\" offset=\"0\"/>",
      "<CLIENTUPDATE file_name=\"a\" max_size=\"0\" offset=\"0\"/>",
      "<CLIENTUPDATE file_name=\"a\" max_size=\"100000\"/>",
      "<CLIENTUPDATE file_name=\"a\" max_size=\"100000\" offset=\"-1\"/>",
      "<CLIENTUPDATE file_name=\"a\" max_size=\"100000\" offset=\"1.5\"/>",
  };
  for (const char* task : tasks) {
    SCOPED_TRACE(task);
    try {
      ParsePieceRequest(LoadXMLRoot(task));
      ADD_FAILURE() << "accepted";
    } catch (const EServerError& e) {
      EXPECT_EQ(e.Code(), kErrBadPiece);
    }
  }
  const TPieceRequest request = ParsePieceRequest(
      LoadXMLRoot("<CLIENTUPDATE file_name=\"bin\\a\" max_size = \"100000\" offset = \"7\"/>"));
  EXPECT_EQ(request.Name, "bin\\a");
  EXPECT_EQ(request.MaxSize, 100000u);
  EXPECT_EQ(request.Offset, 7u);
}

TEST(Piece, TheAnswerCarriesTheBytesInBase64) {
  for (size_t size : {0, 1, 2, 3, 4, 100000}) {
    SCOPED_TRACE(size);
    TBytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    const XmlNode answer =
        LoadXMLRoot(PieceAnswer(bytes, size, size < 4, "2024-05-17T09:05:03.250"));
    EXPECT_EQ(answer.Attribute("part_size"), std::to_string(size));
    EXPECT_EQ(answer.Attribute("finished"), size < 4 ? "true" : "false");
    EXPECT_EQ(answer.Attribute("time"), "2024-05-17T09:05:03.250");
    const XmlNode file = FindElementByTagName(answer, "FILE");
    ASSERT_TRUE(file);
    EXPECT_EQ(file.Attribute("dt:dt"), "bin.base64");
    // Base64 takes 4 characters per started group of 3 bytes: 0 gives 0, 1 gives 4, and 4 gives 8.
    EXPECT_EQ(file.Text().size(), 4 * ((size + 2) / 3));
    EXPECT_EQ(Decoded(file.Text()), bytes);
  }
  // Nine bytes fill three whole groups, so the 12 characters have no padding.
  EXPECT_EQ(Base64Encode({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), "MTIzNDU2Nzg5");
}

// The document that the server wrote with the DOM before it wrote piece answers itself; the
// client has always read exactly these bytes.
std::string PieceAnswerByDom(const TBytes& bytes, uint64_t partSize, bool finished,
                             std::string_view time) {
  const XmlNode root = NewXMLRoot("CLIENTUPDATE");
  root.SetAttribute("part_size", std::to_string(partSize));
  root.SetAttribute("finished", finished ? "true" : "false");
  root.SetAttribute("time", time);
  const XmlNode file = root.AppendElement("FILE");
  file.SetAttribute("xmlns:dt", "urn:schemas-microsoft-com:datatypes");
  file.SetAttribute("dt:dt", "bin.base64");
  // An empty piece gets no text node, so FILE stays empty. The size-0 cases below check that
  // PieceAnswer writes the same.
  if (!bytes.empty()) file.AppendText(Base64Encode(bytes));
  return root.Xml();
}

TEST(Piece, TheAnswerIsByteForByteTheDocumentTheDomWrites) {
  for (size_t size : {0, 1, 2, 3, 4, 99999, 100000}) {
    SCOPED_TRACE(size);
    TBytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 5);
    for (const bool finished : {false, true}) {
      // part_size is size + 1 so that it differs from the byte count, showing that PieceAnswer
      // writes part_size as given rather than counting the bytes.
      EXPECT_EQ(PieceAnswer(bytes, size + 1, finished, "2024-05-17T09:05:03.250"),
                PieceAnswerByDom(bytes, size + 1, finished, "2024-05-17T09:05:03.250"));
    }
  }
  EXPECT_EQ(PieceAnswer({}, 0, true, "2024-05-17"), PieceAnswerByDom({}, 0, true, "2024-05-17"));
}

// A release folder of one file and the service over it, fetched piece by piece as a client
// does, one answer ahead prepared by the server between the requests.
class PieceReadAheadService : public ::testing::Test {
 protected:
  // Seven bytes make the 30-byte file five pieces: four of 7 and a last one of 2 at offset 28.
  static constexpr size_t kPiece = 7;

  std::unique_ptr<TClientUpdateService> Service(std::chrono::nanoseconds settledAge) {
    // The release folder is rebuilt for each service and kept in a member, because the service is
    // handed *release_.
    release_ = std::make_unique<TReleaseFolder>(dir_.Path());
    TClientUpdateConfig config;
    config.ResourceList = "<RESOURCELIST><RESOURCE/></RESOURCELIST>";
    // A server maximum of 1 << 20 leaves kPiece as the only limit.
    return std::make_unique<TClientUpdateService>(config, *release_, 1 << 20, TClientUpdateFaults{},
                                                  settledAge);
  }

  static std::string GetFile(TClientUpdateService& service, uint64_t offset) {
    return service.Run(
        ParseTask("<CLIENTUPDATE action=\"get_file\" file_name=\"bin\\core.bpl\" "
                  "max_size=\"" +
                  std::to_string(kPiece) + "\" offset=\"" + std::to_string(offset) + "\"/>"));
  }

  // The answer a direct read of the file as it is now gives.
  std::string Expected(uint64_t offset) const {
    const std::string contents = dir_.ReadFile("bin/core.bpl");
    const std::string piece = contents.substr(offset, kPiece);
    const TBytes bytes(piece.begin(), piece.end());
    const std::string time =
        DateTimeToText(platform::RealFileSystem().ModifiedTime(dir_ / "bin/core.bpl"));
    // The time is read from the file now, so a changed file also changes the expected time.
    return PieceAnswer(bytes, bytes.size(), offset + piece.size() == contents.size(), time);
  }

  testing::TempDir dir_;
  std::unique_ptr<TReleaseFolder> release_;
};

TEST_F(PieceReadAheadService, EveryPieceIsWhatADirectReadGives) {
  dir_.WriteFile("bin/core.bpl", "0123456789abcdefghijklmnopqrst");
  const auto service = Service(std::chrono::nanoseconds(0));
  // The offsets are 0, 7, 14, 21 and 28, and the last of them is finished.
  for (uint64_t offset = 0; offset <= 30; offset += kPiece) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(GetFile(*service, offset), Expected(offset));
  }
}

TEST_F(PieceReadAheadService, APieceAfterTheFileChangedIsReadAnew) {
  namespace fs = std::filesystem;
  const std::string path = dir_ / "bin/core.bpl";
  struct Case {
    const char* what;
    std::chrono::nanoseconds settledAge;
    std::function<void()> change;
  };
  const auto rewrite = [this](const std::string& contents) {
    return [this, contents] { dir_.WriteFile("bin/core.bpl", contents); };
  };
  // The shorter file has 22 bytes: offset 14 gives 7 bytes, not finished, and offset 21 gives 1
  // byte, finished. The rename case keeps both size and time, so it must be caught by something
  // other than those two. Every case but the last uses a settled age of zero.
  const Case cases[] = {
      {"longer", std::chrono::nanoseconds(0), rewrite("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
      {"shorter, the next piece the last", std::chrono::nanoseconds(0),
       rewrite("0123456789abcdefghijkl")},
      {"same size, written an hour later", std::chrono::nanoseconds(0),
       [&] {
         dir_.WriteFile("bin/core.bpl", "0123456789ABCDEFGHIJklmnopqrst");
         fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
       }},
      {"another file put in its place", std::chrono::nanoseconds(0),
       [&] {
         dir_.WriteFile("bin/core.bpl.new", "0123456789ABCDEFGHIJklmnopqrst");
         fs::last_write_time(dir_ / "bin/core.bpl.new", fs::last_write_time(path));
         fs::rename(dir_ / "bin/core.bpl.new", path);
       }},
      // Written within the same tick, same size and time: only the settled age tells.
      {"same size and time, just written", kSettledAge,
       [&] {
         const fs::file_time_type time = fs::last_write_time(path);
         dir_.WriteFile("bin/core.bpl", "0123456789ABCDEFGHIJklmnopqrst");
         fs::last_write_time(path, time);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.WriteFile("bin/core.bpl", "0123456789abcdefghijklmnopqrst");
    const auto service = Service(c.settledAge);
    EXPECT_EQ(GetFile(*service, 0), Expected(0));
    EXPECT_EQ(GetFile(*service, kPiece), Expected(kPiece));  // prepared while the first was out
    // The change comes after the second answer, so a third piece prepared ahead is stale and must
    // not be served.
    c.change();
    EXPECT_EQ(GetFile(*service, 2 * kPiece), Expected(2 * kPiece));
    EXPECT_EQ(GetFile(*service, 3 * kPiece), Expected(3 * kPiece));
  }
}

TEST_F(PieceReadAheadService, APieceOfAFileRemovedMeanwhileIsNotFound) {
  dir_.WriteFile("bin/core.bpl", "0123456789abcdefghijklmnopqrst");
  const auto service = Service(std::chrono::nanoseconds(0));
  // A piece is prepared ahead after this answer, yet the next request must report the removal
  // rather than serve those bytes.
  EXPECT_EQ(GetFile(*service, 0), Expected(0));
  std::filesystem::remove(dir_ / "bin/core.bpl");
  try {
    GetFile(*service, kPiece);
    ADD_FAILURE() << "answered a piece of a removed file";
  } catch (const EServerError& e) {
    EXPECT_EQ(e.Code(), kErrFileNotFound);
  }
}

}  // namespace
}  // namespace xel2::appserver
