// The base of the update engines and the operations that surround an update: finding the
// update source among a list of folders, starting the updater from a client program, turning
// the selected resources into file masks, and moving a file aside before it is replaced.
//
// Everything here runs on the GUI thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/services.h"
#include "util/xml.h"

namespace xel2 {

class TProgForm;
class TNServer;

// One update source. Held by std::shared_ptr; the caller drives one run in this order:
// BeginUpdate; then GetResNames, Synchronize and, in every case, EndUpdate. HasUpdates and
// GetEngineParams serve a program that checks for updates and then hands over to the
// updater.
class IUpdateEngine {
 public:
  virtual ~IUpdateEngine() = default;

  // The names of the required resources of the resource list, in list order.
  virtual std::vector<std::string> GetResNames() const = 0;
  // Prepares the source; EndUpdate undoes it. A BeginUpdate that throws needs no EndUpdate.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Whether any file of the required resources differs from the source. Changes no file.
  virtual bool HasUpdates() = 0;
  // Brings every file of the named resources up to date through the update transaction:
  // everything is committed, or on any failure everything is rolled back and the exception
  // goes on to the caller.
  virtual void Synchronize(const std::vector<std::string>& names) = 0;
  // The switch that makes a started updater use this same source; empty when none is needed.
  virtual std::string GetEngineParams() = 0;
};

// Whether the engines may show a progress window; false until the updater's start-up allows
// it. GUI thread.
bool ShowProgressForm();
void SetShowProgressForm(bool show);

// The progress window of the running Synchronize; nullptr when none is shown. The window
// belongs to the TUpdateProgressScope that made it.
TProgForm* UpdateProgressForm();

// The progress window of one Synchronize, for the life of the object: when show is true and
// ShowProgressForm() allows it, a window captioned "Обновление файлов программы" with the
// status "Процесс обновления.." is made, shown and published as UpdateProgressForm(); the
// destructor closes it and clears UpdateProgressForm(). Otherwise nothing is shown and
// UpdateProgressForm() stays nullptr. Scopes do not nest. Throws what creating the window
// throws (no UI installed), before anything is published.
class TUpdateProgressScope {
 public:
  explicit TUpdateProgressScope(bool show = true);
  ~TUpdateProgressScope();
  TUpdateProgressScope(const TUpdateProgressScope&) = delete;
  TUpdateProgressScope& operator=(const TUpdateProgressScope&) = delete;

 private:
  std::unique_ptr<TProgForm> form_;
};

// Runs work inside the process's update transaction on fs (which must outlive the call): a
// fresh transaction first, the commit when work returns, the rollback when work or the
// commit throws (the exception then goes on), and the transaction freed in every case. With
// a journal folder the commit keeps its journal there (TUpdaterTransaction).
void RunInTransaction(platform::IFileSystem& fs, const std::function<void()>& work,
                      std::string_view journalFolder = {});

// Where an engine works. Every member has a default that is the running program's own.
struct TUpdateEngineOptions {
  // The program folder to update, with or without a trailing separator; empty means
  // TUpdateEngine::GetExePath().
  std::string ExePath;
  // Every file operation of the engine and of the transaction it starts goes through its file
  // system (which must outlive the engine); the retries of a locked file wait through its
  // Sleep.
  platform::TServices Services = platform::RealServices();
  // The folder of the checksum cache of the inventory (TInventoryOptions::CacheDir); empty
  // means the user's own.
  std::string ChecksumCacheDir;
};

// The engines' common part. The constructor reads the resource list of UpdaterParams() and
// the names of its required resources; a resource list that is not XML throws there, and so
// does a missing UpdaterParams().
class TUpdateEngine : public IUpdateEngine {
 public:
  explicit TUpdateEngine(TUpdateEngineOptions options = {});

  std::vector<std::string> GetResNames() const final;
  void BeginUpdate() override {}
  void EndUpdate() override {}
  std::string GetEngineParams() override { return {}; }

  // The folder of the running executable, with a trailing '/'.
  static std::string GetExePath();

  // The first folder of the list pathes (see SplitDelimitedText: ";" separates, a name with
  // blanks is quoted) that exists, as the list spells it without surrounding blanks. With
  // the hourglass cursor on meanwhile. When none exists, the boot log gets
  // "Ни один путь из списка " + pathes + " не доступен. " and the answer is "", or, with
  // raiseException, that text is thrown as ENError with code -1. Needs the UI seam (Ui()).
  static std::string LookupPath(std::string_view pathes, bool raiseException,
                                platform::IFileSystem& fs);

  // Starts "updater.exe" of GetExePath() through services.StartProcess with UpdaterArguments()
  // built from the running process's switches, its id and UpdaterParams().UpdateKind().
  // A start that fails does not fail the caller (the client goes on as if no update were
  // due): it is written to the boot log. Needs the process-wide switch list and
  // UpdaterParams(), and throws as their accessors do when either is missing.
  static void StartUpdater(const platform::TServices& services, bool interactive,
                           std::string_view engineParams);
  // Fills UpdaterParams() from the update settings the application server publishes (the task
  // CLIENTUPDATE "get_resource_description" over GlobalServer()). Throws on any failure of the
  // session, the task, the answer's XML or a number in it; what was applied before stays.
  static void LoadParamsFromServer();
  // When UpdaterParams().ConnectionIni() names an update server: a new session initialised
  // from UpdaterParams().CreateConnectionIniFile() and opened as "nobody", in server, and true.
  // False, with server untouched, when none is named. A failure to initialise or open throws,
  // with server left empty.
  static bool GetUpdateServerConnection(std::unique_ptr<TNServer>& server);

  // The file masks of the resources named in names (ignoring case), in resource-list order,
  // each once (ignoring case). Throws the XML helpers' "child node not found" Exception when
  // the list has no RESOURCE container, or when a selected resource has no ITEM container.
  std::vector<std::string> GetResourceMasks(const std::vector<std::string>& names) const;

  // Sets an existing file aside as fileName + ".~del" (removing a stale one first) and
  // registers that name for deletion in the update transaction. The ".~del" is a hard link, or
  // where the file system has none a copy with the file's times and mode (IFileSystem::
  // CopyFile), so the program file stays in place with the same contents until the commit
  // replaces or deletes it. A file that cannot be set aside is tried
  // three times, with waits of 500, 1000 and 1500 ms after the failures, each followed by
  // 101 rounds of pending UI events; then "Не удалось обновить файл: " + fileName goes to
  // the boot log and is thrown as ENError with code -1, and nothing is registered. A missing
  // file (or a folder of that name) is left alone. The pending events need the UI seam;
  // removing a stale ".~del" throws what ForceDeleteFile throws.
  void MoveFileAside(const std::string& fileName);

  // The program folder, with a trailing separator.
  const std::string& ExePath() const { return FExePath; }

 protected:
  platform::IFileSystem& FileSystem() const { return *fs_; }
  // The services' steady clock.
  std::chrono::steady_clock::time_point Now() const { return now_(); }
  // The permission bits a staged copy of target takes: the target's own, or those of its
  // ".~del" when a run of an earlier release that died before its commit left only that name
  // (it renamed the file aside on a file system without hard links); nullopt for a new file.
  std::optional<mode_t> ProgramFileMode(const std::string& target) const;
  // Gives staged the bits mode when they differ; nothing for nullopt. Where the file system
  // keeps no modes (platform::ModesNotKept) staged keeps the bits it has; any other failure
  // throws what IFileSystem::SetPermissions throws.
  void KeepProgramFileMode(const std::string& staged, std::optional<mode_t> mode) const;
  // RunInTransaction over the engine's file system with the journal in the program folder;
  // after a successful commit removes what is left under a staged name (".~new", ".~del") or
  // a copy's temporary name (platform::IsCopyTemporary) in the folders that masks reach:
  // staged files of runs that died without a journal, which belong to no program file once
  // the folder is whole. Those through a link leading outside the program folder stay.
  void RunUpdateTransaction(const std::vector<std::string>& masks,
                            const std::function<void()>& work);
  const std::string& ChecksumCacheDir() const { return checksumCacheDir_; }
  // Fails the update of name (RaiseUpdateError) when a folder on the way from the program
  // folder to key is a symbolic link leading outside it (LinkLeadingOutside):
  // UpdateFailedText(name) + ". Папка " + that folder + " — ссылка, ведущая за пределы папки
  // программы." Links that stay inside the program folder pass.
  void RefuseLinkOutside(std::string_view key, std::string_view name) const;

 private:
  void Sleep(std::chrono::milliseconds duration) const;
  void RemoveLeftovers(const std::vector<std::string>& masks);

  std::string FExePath;
  XmlNode FResData;
  std::vector<std::string> FResNames;
  platform::IFileSystem* fs_;
  platform::TSleeper sleep_;
  platform::TSteadyClock now_;
  std::string checksumCacheDir_;
};

// The arguments a client hands the updater, one element each: the client's own switches as
// given, "/ROOTPROCESS:" + processId, "/UPDATEMODE" unless interactive, engineParams when not
// empty (one element, so a folder with blanks stays whole), "/UPDATEKIND:" + updateKind.
std::vector<std::string> UpdaterArguments(const std::vector<std::string>& switches, pid_t processId,
                                          bool interactive, std::string_view engineParams,
                                          int updateKind);

// Writes text to the boot log and throws it as ENError with code -1: the form of every failure
// of an update step that the user is meant to read.
[[noreturn]] void RaiseUpdateError(const std::string& text);

// "Не удалось обновить файл: " + name: the text of every file an update step could not bring up
// to date.
std::string UpdateFailedText(std::string_view name);

// "Копируется файл: " + name: the progress window's status, and the boot log's line, of a file
// an update copies.
std::string CopyingFileStatus(std::string_view name);

// text with every pair of backslashes, taken left to right without overlap, made one.
std::string ReduceDoubledBackslashes(std::string_view text);

}  // namespace xel2
