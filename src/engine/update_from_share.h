// The update from a folder that holds a complete copy of the client files: a shared network
// folder, or the first reachable folder of the extended list. The share is the master: for
// the masks of the selected resources every file that differs from the share's copy by size
// or time is copied from it, and every local file the share lacks is deleted, all through one
// update transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transaction.h"
#include "engine/update_engine.h"

namespace xel2 {

// The file names of the program folder, relative to it with '\' between parts as inventory
// keys spell them, that a comparison with the share found.
struct TShareDifferences {
  // Share files missing locally or differing by size or time, in share inventory order.
  std::vector<std::string> Copy;
  // The share's size of each file of Copy, at the same index.
  std::vector<uint64_t> CopySizes;
  // Local files that the share lacks, in local inventory order.
  std::vector<std::string> Delete;
};

class TFilesList;

// What the program folder needs from the share, comparing the two inventories (both sorted,
// as BuildFileList leaves them; local may be nullptr for none) key by key ignoring case: a
// share key without a local entry, or whose record differs from the local one by size or
// time (TFileInfo::Equals), is to be copied; a local entry no share key took is to be
// deleted. A key listed twice (two masks matching one file) pairs its entries in order.
// Names ending in ".~new" or ".~del" are the update's own staged files, not program files:
// they are neither copied nor deleted, whatever the masks match.
TShareDifferences CompareInventories(const TFilesList& share, const TFilesList* local);

// Whether key names a file below the folder it is relative to: not empty, not absolute, no
// empty, "." or ".." part (with '\' or '/' between parts). Every key an inventory gives
// passes; the engine checks again before it touches a file, so that nothing it writes,
// moves or deletes can lie outside the program folder.
bool IsKeyBelowRoot(std::string_view key);

// The folder part of a key ("bin\sub" of "bin\sub\a.dll", with '\' or '/' between parts);
// empty for a file at the root.
std::string_view FolderOf(std::string_view key);

// Whether a folder on the way from root to the key's file is a symbolic link: what lies behind
// it is outside the folder we were asked to update.
bool PassesThroughLink(const std::string& root, std::string_view key);

// Whether key ends in ".~new" or ".~del" (ignoring case): the transaction's own staged and
// moved-aside files, never program files.
bool IsStagedName(std::string_view key);

class TUpdateFromShare : public TUpdateEngine {
 public:
  // Threads that copy files to their staged names ahead of the walk (see staging_ahead.h);
  // they spend their time waiting for the disk, not computing, so more than the cores help.
  static constexpr unsigned kStagingThreads = 4;

  // updatePath is kept as NormalizePath gives it ('\' separators, no trailing one); exShare
  // tells the caller that the folder came from the extended list and changes nothing here.
  // stagingThreads 0 copies every file in the walk itself, one after the other.
  TUpdateFromShare(std::string_view updatePath, bool exShare, TUpdateEngineOptions options = {},
                   unsigned stagingThreads = kStagingThreads);

  // Compares the required resources with the share. Throws as Synchronize does for a share
  // that is missing, lacks "servintf.dll" or holds no file of the masks; false at once for an
  // empty path. Touches no file and no transaction.
  bool HasUpdates() override;
  // An empty path changes nothing. Otherwise the share must be valid (as for HasUpdates, the
  // failures thrown before any file is touched); then every difference is staged and
  // committed, or everything is rolled back (staged ".~new" copies stay for the next run) and
  // the exception goes on. A file that cannot be moved aside or copied, and a name that
  // would reach outside the program folder, fail the update with
  // "Не удалось обновить файл: " + its name.
  void Synchronize(const std::vector<std::string>& names) override;
  // "/UPDATESHAREPATH:" + UpdatePath(), unquoted.
  std::string GetEngineParams() override;

  const std::string& UpdatePath() const { return FUpdatePath; }
  bool ExShare() const { return FExShare; }

 private:
  // The files to copy and to delete; nullopt, without any test, for an empty path. Throws for
  // an invalid share before any file is touched.
  std::optional<TShareDifferences> CompareWithShare(const std::vector<std::string>& masks);
  void CheckShare() const;
  TShareDifferences FindDifferences(const std::vector<std::string>& masks) const;
  void Apply(const TShareDifferences& differences);
  // Answers, once a copy made ahead is finished, whether the staged copy equals the source.
  using TAwaitStaged = std::function<bool()>;

  // Shows and logs the step; then copies or moves the local file aside for deletion.
  void ProcessFile(const std::string& name, TActionUpdate action, const TAwaitStaged& awaitStaged);
  void CopyFromShare(const std::string& name, const TAwaitStaged& awaitStaged);
  // The file of the program folder that name stands for; refuses a name outside it.
  std::string LocalPath(const std::string& name) const;
  bool IsLocalName(const std::string& name) const;
  std::string SourcePath(const std::string& name) const;

  std::string FUpdatePath;
  bool FExShare;
  bool FIsUpdate = false;
  unsigned stagingThreads_;
};

}  // namespace xel2
