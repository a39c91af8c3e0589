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

class TUpdateFromShare : public TUpdateEngine {
 public:
  // Threads that copy files to their staged names ahead of the walk (see staging_ahead.h);
  // they spend their time waiting for the disk, not computing, so more than the cores help.
  static constexpr unsigned kStagingThreads = 4;

  // updatePath is kept as the user wrote it, shown so in every text and passed so to a started
  // updater, except that trailing separators are dropped (a lone "/" stays); exShare tells
  // the caller that the folder came from the extended list and changes nothing here.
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
  // the exception goes on. A file that cannot be moved aside or copied, a folder of it that
  // cannot be made, and a name that would reach outside the program folder fail the update
  // with "Не удалось обновить файл: " + its name (for a folder on the way that is a link
  // leading outside, with a sentence saying so after it). Every disk access goes through the
  // options' file system.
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
