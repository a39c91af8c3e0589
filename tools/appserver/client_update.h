// The CLIENTUPDATE provider: the update settings ("get_resource_description"), the file
// comparison ("compare_files") and the file pieces ("get_file"). The decisions are plain
// functions over values; TClientUpdateService ties them to a release folder.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/piece_read_ahead.h"
#include "appserver/release_folder.h"
#include "appserver/task.h"
#include "util/memory_stream.h"
#include "util/xml.h"

namespace xel2::appserver {

// What get_resource_description publishes; every empty text is left out of the answer.
struct TClientUpdateConfig {
  std::string ResourceList;  // resource list XML; sent only with PublishResourceList
  bool PublishResourceList = false;
  std::string UpdateTypeDefault;  // decimal
  std::string ShareFolder;
  std::string PathesList;
  std::string UpdateServerIni;  // INI text
  std::string UpdaterParams;    // XML text, sent as the text of client_updater_params
};

// The answer: root CLIENTUPDATE with the attributes client_resource_description,
// client_update_type_default, client_share_folder, client_pathes_list, update_server_ini and
// the child client_updater_params, each only when it has a value.
std::string ResourceDescriptionAnswer(const TClientUpdateConfig& config);

// One resource of the resource list with its masks, in list order.
struct TResourceMasks {
  std::string Name;
  std::vector<std::string> Masks;
};

// The resources of a resource list as the client walks them: the root's RESOURCE container
// (found ignoring the case of A to Z), its children named exactly RESOURCE that have a NAME,
// and the non-empty PATH of every element of each one's ITEM container. A resource without
// ITEM has no masks. Throws the XML helpers' Exception when the container is missing.
std::vector<TResourceMasks> ReadResourceMasks(const XmlNode& resourceList);

// The masks of the resources named in names (ignoring case), in list order, each once
// (ignoring case).
std::vector<std::string> SelectedMasks(const std::vector<TResourceMasks>& resources,
                                       const std::vector<std::string>& names);

// Whether an inventory key would be listed by a scan with one of masks: the key has no more
// parts (split at '\') than the mask, and each of its parts matches the mask's part at the
// same depth (MatchesMask, ignoring case). Masks are normalised as the scan normalises them.
bool MatchesAnyMask(std::string_view key, const std::vector<std::string>& masks);

// One FILE entry of the client's inventory. A SIZE or CRC that is missing or no number is
// nullopt, and such a file always counts as different.
struct TClientFile {
  std::string Name;
  std::optional<uint64_t> Size;
  std::optional<uint32_t> Crc;
};

struct TCompareRequest {
  std::vector<TClientFile> Files;
  std::vector<std::string> Resources;
};

// The FILE entries of the task's first FILE child and the NAMEs of its first RESOURCE child's
// RESOURCE entries. A missing container gives an empty list.
TCompareRequest ParseCompareRequest(const XmlNode& task);

enum class TFileAction { kCopy, kDelete };

struct TFileInstruction {
  TFileAction Action = TFileAction::kCopy;
  std::string Name;
  uint32_t Crc = 0;   // copy only
  uint64_t Size = 0;  // copy only
};

// The instructions for a client: first a copy of every release file that the client lacks or
// has with another size or CRC (names compared ignoring case), in release order; then a
// delete of every client file, in client order and once per name, that matches masks, is a
// safe relative name (IsSafeRelativeName, and without a leading '\'), and is neither among
// the release files nor among skipped (release entries left out of the scan, which are
// neither copied nor deleted).
std::vector<TFileInstruction> CompareFiles(const std::vector<TReleaseFile>& release,
                                           const std::vector<std::string>& skipped,
                                           const std::vector<TClientFile>& client,
                                           const std::vector<std::string>& masks);

// The answer: root CLIENTUPDATE holding one FILE element per instruction, with action "copy"
// (NAME, CRC, SIZE) or "delete" (NAME).
std::string CompareAnswer(const std::vector<TFileInstruction>& instructions);

struct TPieceRequest {
  std::string Name;
  uint64_t MaxSize = 0;
  uint64_t Offset = 0;
};

// file_name (not empty), max_size (a number above 0) and offset (a number, 0 or more). Throws
// EServerError(kErrBadPiece) naming the attribute that is missing or wrong.
TPieceRequest ParsePieceRequest(const XmlNode& task);

struct TPiece {
  uint64_t Offset = 0;
  size_t Count = 0;
  bool Finished = false;  // the piece ends at the end of the file
};

// The piece of a file of fileSize bytes that a request gets: from its offset, at most its
// max_size and at most serverMax bytes. Throws EServerError(kErrBadPiece) for an offset
// beyond the end of the file; an offset at the end gives an empty, finished piece.
TPiece SlicePiece(uint64_t fileSize, const TPieceRequest& request, size_t serverMax);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string Base64Encode(const TBytes& bytes);

// The answer: root CLIENTUPDATE with part_size, finished ("true"/"false") and time (the
// file's last-write time as DateTimeToText writes it), holding one FILE element typed
// bin.base64 with the bytes in Base64 (empty for no bytes). Written as the DOM writes that
// document, without building one: the Base64 text is encoded straight into the answer.
std::string PieceAnswer(const TBytes& bytes, uint64_t partSize, bool finished,
                        std::string_view time);

// Faults a test may ask for (see the --inject-name and --fail-part-size options).
struct TClientUpdateFaults {
  std::vector<std::string> InjectNames;  // added as copy entries to every comparison
  int WrongPartSizeFile = 0;  // the N-th get_file at offset 0 answers part_size + 1; 0: none
};

// How many answers the server prepares ahead: one per file that clients fetch at the same time
// is enough, since each client asks for one piece after the other.
inline constexpr size_t kReadAheadSlots = 8;

// A piece is prepared ahead only from a file last changed longer ago than this: a write within
// one tick of the file system's clock after the piece was read could leave the file's stamp
// as it was. Two seconds cover the coarsest clocks (FAT's).
inline constexpr std::chrono::nanoseconds kSettledAge = std::chrono::seconds(2);

// Thread-safe: Run may be called from several threads at once.
class TClientUpdateService {
 public:
  // release must outlive the service. Throws the XML helpers' exceptions when
  // config.ResourceList is not a resource list. settledAge: see kSettledAge (tests pass 0 to
  // have files they just wrote prepared ahead).
  TClientUpdateService(TClientUpdateConfig config, TReleaseFolder& release, size_t maxPiece,
                       TClientUpdateFaults faults = {},
                       std::chrono::nanoseconds settledAge = kSettledAge);

  // One CLIENTUPDATE task; gives the answer document or throws EServerError (unknown action,
  // a refused or missing file, a wrong piece request).
  std::string Run(const TTask& task);

 private:
  std::string CompareFilesAnswer(const TTask& task);
  std::string GetFileAnswer(const TTask& task);
  // After a piece that is not the last one: the answer to the next piece of the same size.
  void PrepareNext(const std::string& path, const platform::FileVersion& stamp,
                   const TPieceRequest& request, const TPiece& piece);
  // The answer to piece from the file the protocol name gives, when its stamp is still
  // expected (so it is the same file) and it has not changed within settledAge_.
  std::optional<TPreparedPiece> PreparePiece(const std::string& name,
                                             const platform::FileVersion& expected,
                                             const TPiece& piece) const;

  TClientUpdateConfig config_;
  std::vector<TResourceMasks> resources_;
  TReleaseFolder& release_;
  size_t maxPiece_;
  TClientUpdateFaults faults_;
  std::atomic<int> filesFetched_{0};
  std::chrono::nanoseconds settledAge_;
  // Last: its worker calls into the members above, so it ends before them.
  TPieceReadAhead readAhead_{kReadAheadSlots};
};

}  // namespace xel2::appserver
