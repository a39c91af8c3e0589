// The update from the application server, or from the separate update server it names: the
// client sends the inventory of its files of the selected resources, the server answers with
// the files to copy and to delete, each copy is fetched in Base64 pieces and staged as
// ".~new", and the update transaction commits all of it or rolls it back.
//
// The engine runs on the GUI thread, over the process-wide session GlobalServer(). When the
// session's transport allows several requests at once (TNServer::ParallelDownloads), up to
// that many files are fetched at once on worker threads, each piece after piece on a
// connection of its own; the GUI thread meanwhile waits for them, serving the user interface,
// and still moves files aside, registers the changes and advances the progress window in the
// order of the instructions. A worker sends each request once: what its answer brings for the
// user (an error, a failure of the transport, a question, a warning) is dealt with on the GUI
// thread as there. With one, everything happens on the GUI thread, one file after the other.
// Either way the progress window's bar also moves within the step of the file the GUI thread
// waits for, by the bytes received of the instruction's SIZE.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base64_decoder.h"
#include "engine/piece_text.h"
#include "engine/staged_file.h"
#include "engine/update_engine.h"
#include "util/xml.h"

namespace xel2 {

class TNServer;

// A server NAME that would reach outside the program folder (see IsServerNameBelowRoot), for a
// copy or a delete, fails the update with "Не удалось обновить файл: " + NAME; so does one
// below a folder that is a symbolic link leading outside it, with a sentence saying so after
// it (links that stay inside the program folder are followed). A fetched file whose CRC-32 differs
// from a non-zero CRC of its instruction fails it with "Контрольная сумма файла не совпадает: " +
// NAME; a piece whose part_size is not its decoded size with EAssertionFailed; an answer without a
// root element, or a get_file answer without a FILE element, with an ENError naming what was asked.
// Every disk access (the inventory and its checksums, the staged contents of a fetched file, the
// moves of the transaction) goes through the options' file system; its failures throw as it reports
// them, after the rollback. kMaxEmptyPieces answers in a row without data and not finished fail it
// with "Сервер не передаёт данные файла: " + NAME, rather than asking for ever.
//
// A ".~new" an interrupted run left shorter than the file (the instruction's SIZE) is continued
// from its length when the instruction gives a CRC; when the whole file then has another CRC it
// is fetched once more from the start. Without SIZE or CRC, or when the staged name is a link, not
// a regular file, empty or not shorter than SIZE, it is fetched from the start.
class TUpdateFromServer : public TUpdateEngine {
 public:
  static constexpr int kMaxEmptyPieces = 100;

  explicit TUpdateFromServer(TUpdateEngineOptions options = {});
  // Puts the main session back when EndUpdate was not reached after a switch.
  ~TUpdateFromServer() override;

  // "Update from server..." to the boot log; then, when the server's update settings name an
  // update server (GetUpdateServerConnection), GlobalServer() becomes that session until
  // EndUpdate. A failure to open it throws and leaves GlobalServer() unchanged.
  void BeginUpdate() override;
  // Only after a switch: "Switching back to main server.." to the boot log, the main session
  // back in GlobalServer(), the update server's session destroyed.
  void EndUpdate() override;
  // Whether the compare_files answer for the required resources holds any FILE element.
  bool HasUpdates() override;
  void Synchronize(const std::vector<std::string>& names) override;

 private:
  // The root element of the compare_files answer for names; an answer without one throws.
  XmlNode CompareFiles(const std::vector<std::string>& names);
  void AddLocalFiles(const std::vector<std::string>& masks, const XmlNode& fileContainer);
  // What fetching one copy instruction needs, settled on the GUI thread before the fetch.
  struct TDownload {
    std::string Name;  // as the instruction gives it; every request uses it
    std::string Target;
    std::string Staged;
    uint32_t CRC = 0;
    std::optional<uint64_t> Size;
    std::optional<mode_t> Mode;
  };
  // One piece answer: its root element, parsed without the digits of its data, and its text,
  // which gives them (TPieceText).
  struct TPieceAnswer {
    TPieceText Text;
    XmlNode Root;
  };
  // How the pieces of one file travel: Exchange sends a request and answers its answer
  // (emptyText the error of an answer without a root element); BetweenPieces runs after every
  // piece with the bytes of the file received so far.
  struct TPieceChannel {
    std::function<TPieceAnswer(const std::string& request, const std::string& emptyText)> Exchange;
    std::function<void(uint64_t received)> BetweenPieces;
  };
  // How far a fetch on a worker has come, for the GUI thread's progress window.
  struct TFetchProgress {
    std::atomic<uint64_t> Received{0};
    std::optional<uint64_t> Size;  // the instruction's SIZE
  };

  // One instruction after the other on the GUI thread.
  void SynchronizeInOrder(const std::vector<XmlNode>& entries);
  // The fetches of up to width copy instructions at once (see the class comment).
  void SynchronizeOverlapping(const std::vector<XmlNode>& entries, size_t width);
  // Carries out one instruction of the answer and answers the status text of the progress
  // window; status is kept for an action that is neither copy nor delete.
  void ProcessInstruction(const XmlNode& entry, std::string& status);
  void DownloadFile(const XmlNode& entry);
  // The boot log line, the missing folders, the names and the permission bits of a copy.
  TDownload PrepareDownload(const XmlNode& entry);
  // Installs a staged file with the CRC as it is, continues a shorter one or fetches the file.
  void FetchOrReuse(const TDownload& download, const TPieceChannel& channel,
                    TBase64Decoder& decoder);
  // Every piece from the start, or from where resumed ends, into the staged file; answers
  // whether the file has the CRC (always, when it is 0).
  bool FetchPieces(const TDownload& download, std::optional<TStagedFileWriter::TResumed> resumed,
                   const TPieceChannel& channel, TBase64Decoder& decoder);
  // The staged file's length and CRC when it may be continued or reused; nullopt otherwise.
  std::optional<TStagedFileWriter::TResumed> StagedSoFar(const TDownload& download);
  // The answer's text and its root element as AnswerRoot gives it.
  static TPieceAnswer PieceAnswer(std::string answer, const std::string& emptyText);
  // The channel of the GUI thread: GlobalServer()'s full way; between pieces the progress
  // window's bar moves within the file of size bytes and pending messages run.
  TPieceChannel MainThreadChannel(std::optional<uint64_t> size);
  // The channel of a worker thread (see worker_exchange.h), stopping when stopping is set and
  // counting the bytes received in progress.
  static TPieceChannel WorkerChannel(TNServer& server, const std::atomic<bool>& stopping,
                                     TFetchProgress& progress);
  // Moves the progress window's bar, if one is shown, within the share of the file being
  // fetched: received of size bytes (nothing without a size).
  void ShowFileProgress(uint64_t received, std::optional<uint64_t> size) const;
  // Closes the fetched file and gives it the server's time (DosFileTime of time; an empty or
  // out-of-range time leaves the time of writing).
  void FinishFetchedFile(TStagedFileWriter& file, const std::string& staged,
                         const std::string& time) const;
  // The file of the program folder that name stands for; refuses a name outside it.
  std::string LocalPath(std::string_view name) const;

  // The main session while GlobalServer() is the update server's; empty otherwise.
  std::unique_ptr<TNServer> FSaveServer;
  TBase64Decoder decoder_;
};

}  // namespace xel2
