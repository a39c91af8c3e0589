#include "engine/update_from_server.h"

#include <algorithm>
#include <deque>
#include <span>

#include "engine/fetch_window.h"
#include "engine/files_list.h"
#include "engine/inventory_with_crcs.h"
#include "engine/name_rules.h"
#include "engine/server_protocol.h"
#include "engine/staged_file.h"
#include "engine/transaction.h"
#include "engine/worker_exchange.h"
#include "platform/paths.h"
#include "platform/piece_memory.h"
#include "platform/unicode.h"
#include "session/nserver.h"
#include "session/server_task.h"
#include "session/task_result.h"
#include "ui/prog_form.h"
#include "ui/ui.h"
#include "util/boot_log.h"
#include "util/convert.h"
#include "util/exceptions.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

// Checksums of the local files that the cache cannot give are read before the request is
// built, on this many threads: once the files sit in the page cache the work is bound by the
// processor.
constexpr unsigned kCrcThreads = 4;

// Every element named exactly name below root, in document order.
std::vector<XmlNode> ElementsNamed(const XmlNode& root, std::string_view name) {
  std::vector<XmlNode> found;
  XmlNode node = root.FirstChild();
  while (node) {
    if (node.IsElement() && node.Name() == name) found.push_back(node);
    if (XmlNode child = node.FirstChild()) {
      node = child;
      continue;
    }
    while (node != root && !node.NextSibling()) node = node.Parent();
    if (node == root) break;
    node = node.NextSibling();
  }
  return found;
}

// The root element of an answer after its warnings and hints are shown; an answer without one
// (an empty text) is no answer to what was asked.
XmlNode AnswerRoot(const std::string& answer, const std::string& emptyText) {
  XmlNode document;
  LoadTaskResult(answer, document);
  XmlNode root;
  if (!FindRootElement(document, root)) RaiseUpdateError(emptyText);
  return root;
}

}  // namespace

TUpdateFromServer::TPieceAnswer TUpdateFromServer::PieceAnswer(std::string answer,
                                                               const std::string& emptyText) {
  TPieceAnswer piece{TPieceText(std::move(answer)), {}};
  piece.Root = AnswerRoot(piece.Text.Parsed(), emptyText);
  return piece;
}

TUpdateFromServer::TUpdateFromServer(TUpdateEngineOptions options)
    : TUpdateEngine(std::move(options)) {}

TUpdateFromServer::~TUpdateFromServer() {
  EndUpdate();
}

void TUpdateFromServer::BeginUpdate() {
  BootLog("Update from server...");
  std::unique_ptr<TNServer> updateServer;
  if (GetUpdateServerConnection(updateServer))
    FSaveServer = ExchangeGlobalServer(std::move(updateServer));
}

void TUpdateFromServer::EndUpdate() {
  if (!FSaveServer) return;
  BootLog("Switching back to main server..");
  // The update server's session ends here, with the handle that held it.
  ExchangeGlobalServer(std::move(FSaveServer));
}

bool TUpdateFromServer::HasUpdates() {
  return static_cast<bool>(FindElementByTagName(CompareFiles(GetResNames()), "FILE"));
}

void TUpdateFromServer::Synchronize(const std::vector<std::string>& names) {
  BootLog("Synchronize...");
  const std::vector<XmlNode> entries = ElementsNamed(CompareFiles(names), "FILE");
  BootLog("Changed files: " + std::to_string(entries.size()));
  const TUpdateProgressScope progress(!entries.empty());
  if (TProgForm* form = UpdateProgressForm()) form->SetMax(static_cast<int>(entries.size()));
  const int width = GlobalServer().ParallelDownloads();
  RunUpdateTransaction(GetResourceMasks(names), [&] {
    if (width > 1)
      SynchronizeOverlapping(entries, static_cast<size_t>(width));
    else
      SynchronizeInOrder(entries);
  });
}

void TUpdateFromServer::SynchronizeInOrder(const std::vector<XmlNode>& entries) {
  std::string status;
  for (const XmlNode& entry : entries) {
    ProcessInstruction(entry, status);
    if (TProgForm* form = UpdateProgressForm()) form->SetStatus(status);
  }
}

void TUpdateFromServer::SynchronizeOverlapping(const std::vector<XmlNode>& entries, size_t width) {
  TNServer& server = GlobalServer();
  // The fetch the GUI thread waits for: the progress window's next step. It outlives the
  // window, whose last waits still serve the user interface.
  std::shared_ptr<const TFetchProgress> awaited;
  TFetchWindow window(width, [this, &awaited] {
    if (awaited) ShowFileProgress(awaited->Received, awaited->Size);
    Ui()->ProcessMessages();
  });
  // Instructions not yet carried out, in order; a copy among them is in the window.
  struct TPending {
    XmlNode Entry;
    std::optional<TDownload> Copy;
    std::shared_ptr<TFetchProgress> Progress;
  };
  std::deque<TPending> pending;
  std::string status;
  // The oldest instruction, once its fetch (if any) has ended, as SynchronizeInOrder would.
  const auto carryOutOldest = [&] {
    TPending oldest = std::move(pending.front());
    pending.pop_front();
    if (oldest.Copy) {
      awaited = oldest.Progress;
      window.FinishOldest();
      awaited = nullptr;
      MoveFileAside(oldest.Copy->Target);
      TUpdaterTransaction::GlobalAddChange(oldest.Copy->Staged, TActionUpdate::actCopy);
      status = CopyingFileStatus(oldest.Copy->Name);
    } else {
      ProcessInstruction(oldest.Entry, status);
    }
    if (TProgForm* form = UpdateProgressForm()) form->SetStatus(status);
  };
  const auto stagedInFlight = [&](const std::string& staged) {
    return std::any_of(pending.begin(), pending.end(), [&](const TPending& p) {
      return p.Copy && SameText(p.Copy->Staged, staged);
    });
  };
  for (const XmlNode& entry : entries) {
    TPending next{entry, std::nullopt, nullptr};
    if (entry.Attribute("action") == "copy") {
      next.Copy = PrepareDownload(entry);
      next.Progress = std::make_shared<TFetchProgress>();
      next.Progress->Size = next.Copy->Size;
      // Two fetches into one staged file would mix their bytes: the later waits.
      while (window.InFlight() == window.Width() || stagedInFlight(next.Copy->Staged))
        carryOutOldest();
      window.Start([this, &server, download = *next.Copy,
                    progress = next.Progress](const std::atomic<bool>& stopping) {
        TBase64Decoder decoder;
        FetchOrReuse(download, WorkerChannel(server, stopping, *progress), decoder);
      });
    }
    pending.push_back(std::move(next));
    while (!pending.empty() && !pending.front().Copy) carryOutOldest();
  }
  while (!pending.empty()) carryOutOldest();
}

XmlNode TUpdateFromServer::CompareFiles(const std::vector<std::string>& names) {
  const XmlNode root = NewXMLRoot("CLIENTUPDATE");
  root.SetAttribute("action", "compare_files");
  AddLocalFiles(GetResourceMasks(names), root.AppendElement("FILE"));
  const XmlNode resources = root.AppendElement("RESOURCE");
  for (const std::string& name : names)
    resources.AppendElement("RESOURCE").SetAttribute("NAME", name);
  return AnswerRoot(ExecTaskXML(root.Xml()), "Сервер не ответил на сравнение файлов.");
}

void TUpdateFromServer::AddLocalFiles(const std::vector<std::string>& masks,
                                      const XmlNode& fileContainer) {
  if (!FileSystem().DirectoryExists(ExePath())) {
    const ENError error("Указанный путь: " + ExePath() + " не доступен. ", -1);
    LogException(error);
    throw error;
  }
  const std::unique_ptr<TFilesList> list = BuildFileListWithCRCs(
      masks, ExePath(), FileSystem(), {.CacheDir = ChecksumCacheDir(), .Threads = kCrcThreads});
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    // Files the update itself staged or moved aside are its own, not the program's: a server
    // told of them would have them deleted, and with them the staged copy an entry still needs.
    if (IsStagedName(list->Key(i))) continue;
    const TFileInfo& info = *list->Data(i);
    const XmlNode file = fileContainer.AppendElement("FILE");
    file.SetAttribute("NAME", list->Key(i));
    file.SetAttribute("SIZE", IntToStr(info.Size()));
    file.SetAttribute("TIME", DateTimeToText(info.FileTime()));
    file.SetAttribute("CRC", std::to_string(info.CRC32()));
  }
}

void TUpdateFromServer::ProcessInstruction(const XmlNode& entry, std::string& status) {
  const std::string action = entry.Attribute("action").value_or("");
  const std::string name = entry.Attribute("NAME").value_or("");
  if (action == "delete") {
    MoveFileAside(LocalPath(name));
    status = "Удаляется файл: " + name;
  } else if (action == "copy") {
    DownloadFile(entry);
    status = CopyingFileStatus(name);
  }
}

void TUpdateFromServer::DownloadFile(const XmlNode& entry) {
  const TDownload download = PrepareDownload(entry);
  MoveFileAside(download.Target);
  FetchOrReuse(download, MainThreadChannel(download.Size), decoder_);
  TUpdaterTransaction::GlobalAddChange(download.Staged, TActionUpdate::actCopy);
}

TUpdateFromServer::TDownload TUpdateFromServer::PrepareDownload(const XmlNode& entry) {
  TDownload download;
  download.Name = entry.Attribute("NAME").value_or("");
  download.CRC = InstructionCRC(entry.Attribute("CRC"));
  download.Size = InstructionSize(entry.Attribute("SIZE"));
  const std::string local = LocalPath(download.Name);
  BootLog(CopyingFileStatus(local));
  FileSystem().CreateDirectories(
      platform::JoinPath(ExePath(), FolderOf(RelativeServerName(download.Name))));
  download.Target = LocalPath(StoredName(download.Name));
  download.Staged = download.Target + std::string(kStagedNewSuffix);
  // The server sends no permission bits; a replaced program file keeps its own, so a
  // program stays executable.
  download.Mode = ProgramFileMode(download.Target);
  return download;
}

void TUpdateFromServer::FetchOrReuse(const TDownload& download, const TPieceChannel& channel,
                                     TBase64Decoder& decoder) {
  const std::optional<TStagedFileWriter::TResumed> soFar = StagedSoFar(download);
  if (soFar && soFar->CRC == download.CRC) {
    KeepProgramFileMode(download.Staged, download.Mode);
    return;
  }
  // A continued file whose whole has another CRC may have begun with other bytes (an older
  // release of the file): the CRC decides, and the file is fetched once more from the start.
  const bool resumable = soFar && soFar->Size > 0 && download.Size && soFar->Size < *download.Size;
  if (resumable && FetchPieces(download, soFar, channel, decoder)) {
    KeepProgramFileMode(download.Staged, download.Mode);
    return;
  }
  if (!FetchPieces(download, std::nullopt, channel, decoder))
    RaiseUpdateError("Контрольная сумма файла не совпадает: " + download.Name);
}

std::optional<TStagedFileWriter::TResumed> TUpdateFromServer::StagedSoFar(
    const TDownload& download) {
  // The usual staged name does not exist, and each look for a missing name reads its folder
  // (a name may exist in another letter case), so the existence is asked first.
  if (download.CRC == 0 || !FileSystem().FileExists(download.Staged) ||
      FileSystem().IsSymbolicLink(download.Staged))
    return std::nullopt;
  return TStagedFileWriter::TResumed{FileSystem().FileSize(download.Staged),
                                     FileCRC32(download.Staged, FileSystem())};
}

bool TUpdateFromServer::FetchPieces(const TDownload& download,
                                    std::optional<TStagedFileWriter::TResumed> resumed,
                                    const TPieceChannel& channel, TBase64Decoder& decoder) {
  platform::RetainPieceBuffers();
  std::optional<TStagedFileWriter> file;
  if (resumed)
    file.emplace(FileSystem(), download.Staged, *resumed);
  else
    file.emplace(FileSystem(), download.Staged, download.Mode);
  const std::string& name = download.Name;
  int emptyInRow = 0;
  for (bool finished = false; !finished;) {
    const TPieceAnswer answer = channel.Exchange(GetFileRequest(name, file->Size()),
                                                 "Сервер не ответил на запрос файла: " + name);
    const XmlNode& root = answer.Root;
    const XmlNode data = FindElementByTagName(root, "FILE");
    if (!data) RaiseUpdateError("В ответе сервера нет данных файла: " + name);
    std::string split;
    const std::span<const uint8_t> bytes = decoder.Decode(answer.Text.Data(data.TextView(split)));
    if (ParsePartSize(root.Attribute("part_size")) != static_cast<int64_t>(bytes.size()))
      throw EAssertionFailed(PieceSizeAssertionText());
    file->Append(bytes);
    finished = ParseFinished(root.Attribute("finished").value_or(""));
    // A whole file has the server's time before anything can stop the fetch: a later run
    // reuses it by its CRC and installs it as it lies.
    if (finished) FinishFetchedFile(*file, download.Staged, root.Attribute("time").value_or(""));
    channel.BetweenPieces(file->Size());
    emptyInRow = bytes.empty() && !finished ? emptyInRow + 1 : 0;
    if (emptyInRow == kMaxEmptyPieces) RaiseUpdateError("Сервер не передаёт данные файла: " + name);
  }
  return download.CRC == 0 || file->CRC32() == download.CRC;
}

void TUpdateFromServer::FinishFetchedFile(TStagedFileWriter& file, const std::string& staged,
                                          const std::string& time) const {
  file.Close();
  if (const auto fileTime = DosFileTime(TextToDateTime(time)))
    FileSystem().SetModifiedTime(staged, *fileTime);
}

void TUpdateFromServer::ShowFileProgress(uint64_t received, std::optional<uint64_t> size) const {
  if (TProgForm* form = UpdateProgressForm(); form && size)
    form->SetStepProgress(received, *size, Now());
}

TUpdateFromServer::TPieceChannel TUpdateFromServer::MainThreadChannel(
    std::optional<uint64_t> size) {
  return {[](const std::string& request, const std::string& emptyText) {
            return PieceAnswer(ExecTaskXML(request), emptyText);
          },
          [this, size](uint64_t received) {
            ShowFileProgress(received, size);
            Ui()->ProcessMessages();
          }};
}

TUpdateFromServer::TPieceChannel TUpdateFromServer::WorkerChannel(TNServer& server,
                                                                  const std::atomic<bool>& stopping,
                                                                  TFetchProgress& progress) {
  return {[&server](const std::string& request, const std::string& emptyText) {
            std::string answer = ExecTaskXMLOffMainThread(server, request);
            if (!MayHoldMessagesForUser(answer)) return PieceAnswer(std::move(answer), emptyText);
            // Its warnings and hints are shown by the GUI thread, as those of its own answers.
            std::optional<TPieceAnswer> piece;
            Ui()->RunOnMainThread([&] { piece = PieceAnswer(std::move(answer), emptyText); });
            return std::move(*piece);
          },
          [&stopping, &progress](uint64_t received) {
            progress.Received = received;
            if (stopping) throw EFetchStopped();
          }};
}

std::string TUpdateFromServer::LocalPath(std::string_view name) const {
  if (!IsServerNameBelowRoot(name)) RaiseUpdateError(UpdateFailedText(name));
  const std::string relative = RelativeServerName(name);
  RefuseLinkOutside(relative, name);
  return platform::JoinPath(ExePath(), relative);
}

}  // namespace xel2
