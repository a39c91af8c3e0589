#include "engine/update_from_server.h"

#include <span>

#include "engine/files_list.h"
#include "engine/inventory_with_crcs.h"
#include "engine/name_rules.h"
#include "engine/server_protocol.h"
#include "engine/staged_file.h"
#include "engine/transaction.h"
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
  RunInTransaction(FileSystem(), [&] {
    std::string status;
    for (const XmlNode& entry : entries) {
      ProcessInstruction(entry, status);
      if (TProgForm* form = UpdateProgressForm()) form->SetStatus(status);
    }
  });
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
    DownloadFile(name, InstructionCRC(entry.Attribute("CRC")));
    status = "Копируется файл: " + name;
  }
}

void TUpdateFromServer::DownloadFile(const std::string& name, uint32_t crc) {
  const std::string local = LocalPath(name);
  BootLog("Копируется файл: " + local);
  FileSystem().CreateDirectories(platform::JoinPath(ExePath(), FolderOf(RelativeServerName(name))));
  const std::string target = LocalPath(StoredName(name));
  const std::string staged = target + std::string(kStagedNewSuffix);
  // The server sends no permission bits; a replaced program file keeps its own, so a
  // program stays executable.
  const std::optional<mode_t> mode = FileSystem().Permissions(target);
  MoveFileAside(target);
  const bool reusable = crc != 0 && FileSystem().FileExists(staged) &&
                        !FileSystem().IsSymbolicLink(staged) &&
                        FileCRC32(staged, FileSystem()) == crc;
  if (!reusable) FetchPieces(name, staged, crc, mode);
  TUpdaterTransaction::GlobalAddChange(staged, TActionUpdate::actCopy);
}

void TUpdateFromServer::FetchPieces(const std::string& name, const std::string& staged,
                                    uint32_t crc, std::optional<mode_t> mode) {
  platform::RetainPieceBuffers();
  TStagedFileWriter file(FileSystem(), staged, mode);
  std::string time;
  for (bool finished = false; !finished;) {
    const XmlNode root = AnswerRoot(ExecTaskXML(GetFileRequest(name, file.Size())),
                                    "Сервер не ответил на запрос файла: " + name);
    const XmlNode data = FindElementByTagName(root, "FILE");
    if (!data) RaiseUpdateError("В ответе сервера нет данных файла: " + name);
    const std::span<const uint8_t> bytes = decoder_.Decode(data.Text());
    if (ParsePartSize(root.Attribute("part_size")) != static_cast<int64_t>(bytes.size()))
      throw EAssertionFailed(PieceSizeAssertionText());
    file.Append(bytes);
    finished = ParseFinished(root.Attribute("finished").value_or(""));
    Ui()->ProcessMessages();
    if (finished) time = root.Attribute("time").value_or("");
  }
  file.Close();
  if (const auto fileTime = DosFileTime(TextToDateTime(time)))
    FileSystem().SetModifiedTime(staged, *fileTime);
  if (crc != 0 && file.CRC32() != crc)
    RaiseUpdateError("Контрольная сумма файла не совпадает: " + name);
}

std::string TUpdateFromServer::LocalPath(std::string_view name) const {
  if (!IsServerNameBelowRoot(name)) RaiseUpdateError(UpdateFailedText(name));
  const std::string relative = RelativeServerName(name);
  RefuseLinkOutside(relative, name);
  return platform::JoinPath(ExePath(), relative);
}

}  // namespace xel2
