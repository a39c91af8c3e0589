// The update from the application server, or from the separate update server it names: the
// client sends the inventory of its files of the selected resources, the server answers with
// the files to copy and to delete, each copy is fetched in Base64 pieces and staged as
// ".~new", and the update transaction commits all of it or rolls it back.
//
// Everything here runs on the GUI thread, over the process-wide session GlobalServer().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base64_decoder.h"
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
// them, after the rollback.
class TUpdateFromServer : public TUpdateEngine {
 public:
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
  // Carries out one instruction of the answer and answers the status text of the progress
  // window; status is kept for an action that is neither copy nor delete.
  void ProcessInstruction(const XmlNode& entry, std::string& status);
  void DownloadFile(const std::string& name, uint32_t crc);
  // Every piece of name from offset 0 into staged; checks the CRC when crc is not 0.
  void FetchPieces(const std::string& name, const std::string& staged, uint32_t crc,
                   std::optional<mode_t> mode);
  // The file of the program folder that name stands for; refuses a name outside it.
  std::string LocalPath(std::string_view name) const;

  // The main session while GlobalServer() is the update server's; empty otherwise.
  std::unique_ptr<TNServer> FSaveServer;
  TBase64Decoder decoder_;
};

}  // namespace xel2
