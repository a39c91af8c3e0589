/*
 * Implements the CLIENTUPDATE provider from plain functions and one service built on them. The
 * resource list is read once into named mask lists; compare_files picks the masks of the requested
 * resources, scans the release folder with them and turns the difference from the client's
 * inventory into copy and delete instructions. get_file slices one piece of a release file and
 * writes its answer with the Base64 text appended straight into it. After each piece that is not
 * the last, it queues the next piece's answer in the read-ahead, which the following request takes
 * when the file's stamp still matches. readAhead_ and the filesFetched_ counter are the only state
 * that concurrent Run calls share.
 */
#include "appserver/client_update.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "appserver/base64_text.h"
#include "appserver/error_answer.h"
#include "platform/datetime.h"
#include "platform/file_handle.h"
#include "platform/mask.h"
#include "platform/unicode.h"
#include "util/convert.h"
#include "util/sys_utils.h"
#include "util/xml_text.h"

namespace xel2::appserver {

namespace {

// Every name set and map below uses this ordering, so names that CompareText calls equal count as
// one name.
struct TextLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareText(a, b) < 0;
  }
};

using TNameSet = std::set<std::string, TextLess>;

// An empty part is kept for a leading, trailing or doubled '\'. For example, "a\b" splits into "a"
// and "b", and "\a" splits into "" and "a".
std::vector<std::string_view> SplitAtBackslash(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('\\', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// A key shorter than the mask still matches, because only the key's depth is checked. For example,
// the key "bin" matches the mask "bin\*.dll" at its first part. An empty mask matches nothing, and
// an empty mask part at a compared depth refuses the key.
bool MatchesMask(std::string_view key, std::string_view mask) {
  const std::string normalised = NormalizePath(mask);
  if (normalised.empty()) return false;
  const std::vector<std::string_view> keyParts = SplitAtBackslash(key);
  const std::vector<std::string_view> maskParts = SplitAtBackslash(normalised);
  if (keyParts.size() > maskParts.size()) return false;
  for (size_t i = 0; i < keyParts.size(); ++i) {
    if (maskParts[i].empty() || !platform::MatchesMask(keyParts[i], maskParts[i])) return false;
  }
  return true;
}

// A value that is missing, not a number, negative or above T's range gives nullopt. For example, a
// CRC of "4294967296" does not fit uint32_t, so that file never counts as the same.
template <typename T>
std::optional<T> UnsignedAttr(const XmlNode& node, std::string_view name) {
  int64_t value = 0;
  const std::optional<std::string> text = node.Attribute(name);
  if (!text || !TryStrToInt64(*text, value) || value < 0) return std::nullopt;
  if (static_cast<uint64_t>(value) > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(value);
}

// The file element of a piece answer up to the end of its start tag's attributes, and the end
// of an answer that carries data.
constexpr std::string_view kPieceFileTag =
    "<FILE xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"bin.base64\"";
constexpr std::string_view kPieceAnswerEnd = "</FILE></CLIENTUPDATE>";

// The file's last-write time as the answer's time attribute gives it.
std::string ModifiedText(const platform::FileVersion& stamp) {
  // The division truncates toward zero, so negative stamps need the correction below. For example,
  // -1 ns gives seconds 0 and rest -1, which becomes seconds -1 and rest 999999999.
  constexpr int64_t kSecond = 1000000000;
  int64_t seconds = stamp.ModifiedNs / kSecond;
  int64_t rest = stamp.ModifiedNs % kSecond;
  if (rest < 0) {  // before 1970: the nanoseconds of a timespec count forward
    rest += kSecond;
    --seconds;
  }
  const timespec instant{static_cast<time_t>(seconds), static_cast<long>(rest)};
  return DateTimeToText(UnixToLocalDateTime(instant));
}

// Whether the file was last changed longer than age ago, so that a write after now gives it
// another stamp.
bool IsSettled(const platform::FileVersion& stamp, std::chrono::nanoseconds age) {
  // This uses the change stamp, not the modification stamp that the answer's time attribute shows.
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(stamp.ChangedNs)));
  return std::chrono::system_clock::now() - changed > age;
}

// max_size passes a minimum of 1, so zero is refused. offset passes 0.
uint64_t PieceNumber(const XmlNode& task, std::string_view name, uint64_t minimum) {
  const std::optional<uint64_t> value = UnsignedAttr<uint64_t>(task, name);
  if (!value || *value < minimum) {
    throw EServerError(kErrBadPiece, "Неверный запрос части файла.",
                       "get_file: " + std::string(name) + " is missing or out of range");
  }
  return *value;
}

}  // namespace

std::string ResourceDescriptionAnswer(const TClientUpdateConfig& config) {
  const XmlNode root = NewXMLRoot("CLIENTUPDATE");
  const auto setIfAny = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) root.SetAttribute(name, value);
  };
  // The resource list is left out unless it is to be published, even when it is set.
  if (config.PublishResourceList) setIfAny("client_resource_description", config.ResourceList);
  setIfAny("client_update_type_default", config.UpdateTypeDefault);
  setIfAny("client_share_folder", config.ShareFolder);
  setIfAny("client_pathes_list", config.PathesList);
  setIfAny("update_server_ini", config.UpdateServerIni);
  // One escaped text node rather than CDATA: a document holding "]]>" would be split into
  // several CDATA sections, and the client reads this element only as a single node.
  if (!config.UpdaterParams.empty()) {
    root.AppendElement("client_updater_params").AppendText(config.UpdaterParams);
  }
  return root.Xml();
}

std::vector<TResourceMasks> ReadResourceMasks(const XmlNode& resourceList) {
  std::vector<TResourceMasks> resources;
  // The container is found ignoring case, but its entries must be named exactly RESOURCE.
  for (const XmlNode& entry : ChildElements(GetChildNode(resourceList, "RESOURCE"))) {
    const std::optional<std::string> name = entry.Attribute("NAME");
    if (entry.Name() != "RESOURCE" || !name) continue;
    TResourceMasks resource{*name, {}};
    // ITEM is optional, and a resource without it still appears with an empty mask list.
    XmlNode items;
    if (FindChildNode(entry, "ITEM", items)) {
      for (const XmlNode& item : ChildElements(items)) {
        const std::string path = item.Attribute("PATH").value_or("");
        if (!path.empty()) resource.Masks.push_back(path);
      }
    }
    resources.push_back(std::move(resource));
  }
  return resources;
}

// The output follows the resource list's order, not the order of names. When a mask appears in
// several selected resources, only its first occurrence is kept.
std::vector<std::string> SelectedMasks(const std::vector<TResourceMasks>& resources,
                                       const std::vector<std::string>& names) {
  std::vector<std::string> masks;
  TNameSet seen;
  for (const TResourceMasks& resource : resources) {
    const bool selected = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return SameText(n, resource.Name);
    });
    if (!selected) continue;
    for (const std::string& mask : resource.Masks) {
      if (seen.insert(mask).second) masks.push_back(mask);
    }
  }
  return masks;
}

bool MatchesAnyMask(std::string_view key, const std::vector<std::string>& masks) {
  return std::any_of(masks.begin(), masks.end(),
                     [&](const std::string& mask) { return MatchesMask(key, mask); });
}

TCompareRequest ParseCompareRequest(const XmlNode& task) {
  TCompareRequest request;
  for (const XmlNode& file : ChildElements(FindChildElement(task, "FILE"))) {
    if (file.Name() != "FILE") continue;
    request.Files.push_back({file.Attribute("NAME").value_or(""),
                             UnsignedAttr<uint64_t>(file, "SIZE"),
                             UnsignedAttr<uint32_t>(file, "CRC")});
  }
  for (const XmlNode& resource : ChildElements(FindChildElement(task, "RESOURCE"))) {
    if (resource.Name() != "RESOURCE") continue;
    if (const auto name = resource.Attribute("NAME")) request.Resources.push_back(*name);
  }
  return request;
}

// With duplicate client names, emplace keeps the first entry for the comparison. A missing SIZE or
// CRC is nullopt, which never equals a release value.
std::vector<TFileInstruction> CompareFiles(const std::vector<TReleaseFile>& release,
                                           const std::vector<std::string>& skipped,
                                           const std::vector<TClientFile>& client,
                                           const std::vector<std::string>& masks) {
  std::map<std::string, const TClientFile*, TextLess> clientByName;
  for (const TClientFile& file : client) clientByName.emplace(file.Name, &file);

  std::vector<TFileInstruction> instructions;
  // kept starts with skipped and gains every release name. A delete is written only when inserting
  // its name succeeds, so release and skipped files are never deleted and each name is deleted at
  // most once.
  TNameSet kept(skipped.begin(), skipped.end());
  for (const TReleaseFile& file : release) {
    kept.insert(file.Name);
    const auto found = clientByName.find(file.Name);
    const bool same = found != clientByName.end() && found->second->Size == file.Size &&
                      found->second->Crc == file.Crc;
    if (!same) instructions.push_back({TFileAction::kCopy, file.Name, file.Crc, file.Size});
  }
  for (const TClientFile& file : client) {
    const bool deletable = !file.Name.starts_with('\\') && IsSafeRelativeName(file.Name) &&
                           MatchesAnyMask(file.Name, masks);
    if (deletable && kept.insert(file.Name).second) {
      instructions.push_back({TFileAction::kDelete, file.Name});
    }
  }
  return instructions;
}

// Delete entries carry only action and NAME. Copy entries also carry CRC and SIZE.
std::string CompareAnswer(const std::vector<TFileInstruction>& instructions) {
  const XmlNode root = NewXMLRoot("CLIENTUPDATE");
  for (const TFileInstruction& instruction : instructions) {
    const XmlNode entry = root.AppendElement("FILE");
    if (instruction.Action == TFileAction::kDelete) {
      entry.SetAttribute("action", "delete");
      entry.SetAttribute("NAME", instruction.Name);
      continue;
    }
    entry.SetAttribute("action", "copy");
    entry.SetAttribute("NAME", instruction.Name);
    entry.SetAttribute("CRC", IntToStr(instruction.Crc));
    entry.SetAttribute("SIZE", IntToStr(static_cast<int64_t>(instruction.Size)));
  }
  return root.Xml();
}

// The checks run in order, name then max_size then offset, so the error names the first bad
// attribute.
TPieceRequest ParsePieceRequest(const XmlNode& task) {
  TPieceRequest request;
  request.Name = task.Attribute("file_name").value_or("");
  if (request.Name.empty()) {
    throw EServerError(kErrBadPiece, "Неверный запрос части файла.", "get_file: no file_name");
  }
  request.MaxSize = PieceNumber(task, "max_size", 1);
  request.Offset = PieceNumber(task, "offset", 0);
  return request;
}

// The count is the smallest of the bytes left, max_size and serverMax. For example, with a
// 250000-byte file, offset 200000 and max_size 100000, the count is 50000 and the piece is
// finished. An offset equal to the size gives count 0, finished.
TPiece SlicePiece(uint64_t fileSize, const TPieceRequest& request, size_t serverMax) {
  if (request.Offset > fileSize) {
    throw EServerError(kErrBadPiece, "Неверный запрос части файла.",
                       "get_file: offset beyond the end of the file");
  }
  const uint64_t count =
      std::min({fileSize - request.Offset, request.MaxSize, static_cast<uint64_t>(serverMax)});
  return {request.Offset, static_cast<size_t>(count), request.Offset + count == fileSize};
}

std::string Base64Encode(const TBytes& bytes) {
  std::string text;
  AppendBase64(bytes, text);
  return text;
}

// An empty piece closes FILE as an empty element. Otherwise the reserve covers the start tag, the
// Base64 text, the '>' and the closing tags, so appending does not reallocate.
std::string PieceAnswer(const TBytes& bytes, uint64_t partSize, bool finished,
                        std::string_view time) {
  std::string answer = "<CLIENTUPDATE part_size=\"" + IntToStr(static_cast<int64_t>(partSize)) +
                       "\" finished=\"" + (finished ? "true" : "false") + "\" time=\"" +
                       EscapeXmlAttribute(time) + "\">" + std::string(kPieceFileTag);
  if (bytes.empty()) return answer + "/></CLIENTUPDATE>";
  answer.reserve(answer.size() + Base64Size(bytes.size()) + 1 + kPieceAnswerEnd.size());
  answer += '>';
  AppendBase64(bytes, answer);
  return answer += kPieceAnswerEnd;
}

// resources_ is read from config_ after the move, which relies on config_ being declared before
// resources_.
TClientUpdateService::TClientUpdateService(TClientUpdateConfig config, TReleaseFolder& release,
                                           size_t maxPiece, TClientUpdateFaults faults,
                                           std::chrono::nanoseconds settledAge)
    : config_(std::move(config)),
      resources_(ReadResourceMasks(LoadXMLRoot(config_.ResourceList))),
      release_(release),
      maxPiece_(maxPiece),
      faults_(std::move(faults)),
      settledAge_(settledAge) {}

// Any action other than these three throws kErrUnknownTask, naming the task's tag and action.
std::string TClientUpdateService::Run(const TTask& task) {
  if (task.Action == "get_resource_description") return ResourceDescriptionAnswer(config_);
  if (task.Action == "compare_files") return CompareFilesAnswer(task);
  if (task.Action == "get_file") return GetFileAnswer(task);
  throw EServerError(kErrUnknownTask,
                     "Неизвестная задача сервера: " + task.Tag + "/" + task.Action);
}

// skipped is filled by the scan and passed on, so the files the scan left out are never deleted.
// Injected names follow the real instructions as copies with CRC and size 0.
std::string TClientUpdateService::CompareFilesAnswer(const TTask& task) {
  const TCompareRequest request = ParseCompareRequest(task.Root);
  const std::vector<std::string> masks = SelectedMasks(resources_, request.Resources);
  std::vector<std::string> skipped;
  const std::vector<TReleaseFile> release = release_.Scan(masks, skipped);
  std::vector<TFileInstruction> instructions = CompareFiles(release, skipped, request.Files, masks);
  for (const std::string& name : faults_.InjectNames) {
    instructions.push_back({TFileAction::kCopy, name, 0, 0});
  }
  return CompareAnswer(instructions);
}

// A prepared answer is taken only for this path, offset and count, and the current stamp is passed
// along with them. PrepareNext runs even when a prepared answer is used, so a client reading piece
// after piece keeps one answer ready ahead of it.
std::string TClientUpdateService::GetFileAnswer(const TTask& task) {
  const TPieceRequest request = ParsePieceRequest(task.Root);
  // Resolved and opened for every request, prepared or not: the name's checks never rest on
  // what an earlier request found.
  TReleaseFolder::TOpenedFile opened = release_.Open(request.Name);
  const platform::FileVersion stamp = opened.File.Stamp();
  const TPiece piece = SlicePiece(stamp.Size, request, maxPiece_);
  std::optional<std::string> prepared =
      readAhead_.Take({opened.Path, piece.Offset, piece.Count}, stamp);
  PrepareNext(opened.Path, stamp, request, piece);
  if (prepared) return std::move(*prepared);
  const TBytes bytes = ReadFilePiece(opened.File, piece.Offset, piece.Count);
  uint64_t partSize = bytes.size();
  // The counter advances only for offset-0 reads while the fault is set, thanks to the
  // short-circuit. The atomic increment gives concurrent requests distinct counts. For example,
  // with WrongPartSizeFile 2, the second file fetched from offset 0 answers part_size one byte
  // more than it sends.
  if (request.Offset == 0 && faults_.WrongPartSizeFile > 0 &&
      ++filesFetched_ == faults_.WrongPartSizeFile) {
    ++partSize;
  }
  return PieceAnswer(bytes, partSize, piece.Finished, ModifiedText(stamp));
}

// The next piece keeps this request's max_size. For example, for a 250000-byte file, offset 0 and
// max_size 100000 give a next piece at offset 100000 of 100000 bytes. The next offset is never
// beyond the file, so the SlicePiece call cannot throw here. The closure copies the name, stamp
// and piece because it runs after this request returns.
void TClientUpdateService::PrepareNext(const std::string& path, const platform::FileVersion& stamp,
                                       const TPieceRequest& request, const TPiece& piece) {
  if (piece.Finished) return;
  const TPieceRequest next{request.Name, request.MaxSize, piece.Offset + piece.Count};
  const TPiece nextPiece = SlicePiece(stamp.Size, next, maxPiece_);
  readAhead_.Prepare({path, nextPiece.Offset, nextPiece.Count},
                     [this, name = request.Name, stamp, nextPiece] {
                       return PreparePiece(name, stamp, nextPiece);
                     });
}

// The file is reopened through the release folder by its protocol name, so the same checks apply.
// The stamp is compared before and after the read, so a file replaced or rewritten meanwhile is
// not prepared. A prepared answer always reports the true byte count as part_size.
std::optional<TPreparedPiece> TClientUpdateService::PreparePiece(
    const std::string& name, const platform::FileVersion& expected, const TPiece& piece) const {
  platform::ReadOnlyFile file = release_.Open(name).File;
  if (file.Stamp() != expected) return std::nullopt;
  const TBytes bytes = ReadFilePiece(file, piece.Offset, piece.Count);
  if (file.Stamp() != expected || !IsSettled(expected, settledAge_)) return std::nullopt;
  return TPreparedPiece{expected,
                        PieceAnswer(bytes, bytes.size(), piece.Finished, ModifiedText(expected))};
}

}  // namespace xel2::appserver
