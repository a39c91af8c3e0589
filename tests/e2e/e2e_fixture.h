// The frame of the end-to-end tests: a temporary root that holds the user's folders of the
// programs under test (HOME, XDG_*, TMPDIR point inside it, in the children's environment
// only), a client folder with copies of updater.exe and MainController.exe, release folders,
// and xel2-appserver processes on free loopback ports.
//
//   root/home, root/config, root/data, root/runtime, root/tmp   the children's user folders
//   root/cwd                                                    the children's current folder
//   root/client                                                 the client program folder
//   root/release                                                the default release folder
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace xel2::e2e {

using testing::Command;
using testing::RunningProgram;
using testing::RunResult;
using testing::RunToEnd;
using testing::StandardOutput;

// Files by their path relative to a folder ('/' between the parts) and their bytes.
using TFiles = std::map<std::string, std::string>;

// What a folder comparison looks at: the size and the CRC-32 of the bytes. Folders hold
// executables of tens of megabytes, which the tests never keep in memory.
struct TFingerprint {
  uint64_t Size = 0;
  uint32_t Crc = 0;
  friend bool operator==(const TFingerprint&, const TFingerprint&) = default;
};
TFingerprint Fingerprint(std::string_view bytes);
// Files by their path relative to a folder ('/' between the parts) and their fingerprints.
using TSnapshot = std::map<std::string, TFingerprint>;

// Writes every file below folder, creating missing parents, replacing what was there.
void WriteFiles(const std::string& folder, const TFiles& files);
// Every regular file below folder (recursively); empty for a missing folder.
TSnapshot ReadFolder(const std::string& folder);
// The bytes of a file; empty when it does not exist. For small files only.
std::string ReadFileOrEmpty(const std::string& path);
bool PathExists(const std::string& path);
// Whether the owner may execute the file.
bool IsExecutable(const std::string& path);
// How many lines of text contain part.
size_t CountLines(std::string_view text, std::string_view part);
// size bytes that do not repeat in any short period and do not compress well, the same for the
// same seed.
std::string NoiseBytes(size_t size, uint32_t seed);

// Expects every file of before to be in after with the same bytes, and every other file of
// after to be named in allowedExtras (a staged copy a rolled-back run may leave for reuse).
void ExpectFilesKept(const TSnapshot& before, const TSnapshot& after,
                     const std::vector<std::string>& allowedExtras = {});
// Expects actual to hold exactly the files of expected, with their bytes.
void ExpectFolderEquals(const TSnapshot& actual, const TSnapshot& expected);
// Expects no file of folder to end in ".~new" or ".~del".
void ExpectNoStagedFiles(const std::string& folder);

// One xel2-appserver on a free loopback port, logging its requests to a file.
class TAppServerProcess {
 public:
  // Starts "xel2-appserver --port 0 --log <log> options..." and reads the port it listens on,
  // and with "--corba-port" among the options the address of its CORBA face. Throws
  // std::runtime_error (with the server's own output) when it does not come up.
  TAppServerProcess(const std::vector<std::string>& environment, const std::string& logPath,
                    const std::string& outputPath, const std::vector<std::string>& options);

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/"
  std::string Url() const;
  // "127.0.0.1:<port>" of the CORBA face, as the client INI's CORBA key Server names it;
  // empty without one.
  const std::string& CorbaServer() const { return corbaServer_; }
  // The request log so far.
  std::string Log() const;
  // How many requests of the task action (e.g. "get_file") the server has answered.
  size_t Requests(std::string_view action) const;

 private:
  std::string logPath_;
  // The next line of the server's output; throws as the constructor says.
  std::string ReadLine(const std::string& outputPath);

  std::unique_ptr<RunningProgram> process_;
  int port_ = 0;
  std::string corbaServer_;
};

struct TClientSettings {
  bool ClientCompression = false;
  bool ServerCompression = false;
  std::string HttpLib;  // the HTTP back end; empty: the INI has no HttpLib key
};

// Far above what a run takes even under the sanitizers on a loaded machine, and far below the
// test's own time-out, so a run that hangs fails with its output instead of killing the test.
inline constexpr std::chrono::milliseconds kRunTimeout{20000};

// The folder that a test gives the programs under test. Not copyable; everything below its
// path is removed when it dies.
class TE2eRoot {
 public:
  TE2eRoot();

  const std::string& Path() const { return dir_.Path(); }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }
  std::string ClientDir() const { return dir_ / "client"; }
  std::string ReleaseDir() const { return dir_ / "release"; }
  std::string TempDir() const { return dir_ / "tmp"; }
  std::string RuntimeDir() const { return dir_ / "runtime"; }
  std::string UserRegistryFile() const { return dir_ / "config/Brelvo/user.reg"; }

  // The environment of every program a test starts: the user folders of this root, the
  // console user interface, and the test's PATH and sanitizer options; nothing else of the
  // test's own environment (no display, no proxy).
  std::vector<std::string> Environment() const;

  // The boot logs ("" while they do not exist): the updater's and the stand-in client's.
  std::string UpdaterBootLog() const;
  std::string ClientBootLog() const;

  // A copy of MainController.exe carrying the file version (four numbers, "1.1.0.0"), made
  // once per version and build and shared by the tests; never to be changed.
  std::string StampedClient(const std::string& version) const;
  // A copy of the updater.exe under test carrying the file version, made in this root.
  std::string StampedUpdater(const std::string& version) const;
  // Copies StampedClient(version) into folder as MainController.exe.
  void PlaceClient(const std::string& folder, const std::string& version) const;
  // Copies the updater.exe under test into folder, as a release that carries its updater.
  void PlaceUpdater(const std::string& folder) const;

  // The client folder: updater.exe, MainController.exe stamped clientVersion, Xel2Clnt.ini for
  // serverUrl, and files. A second call replaces what the first wrote.
  void InstallClient(const std::string& clientVersion, const std::string& serverUrl,
                     const TClientSettings& settings = {}, const TFiles& files = {}) const;
  // Xel2Clnt.ini of the client folder for serverUrl.
  void WriteClientIni(const std::string& serverUrl, const TClientSettings& settings = {}) const;
  // Xel2Clnt.ini of the client folder for the CORBA servers (the INI key Server), and the
  // CORBA client library beside it (PlaceServIntf).
  void UseCorba(const std::string& corbaServers, const TClientSettings& settings = {}) const;
  // The CORBA client library under test as servintf.dll of the client folder.
  void PlaceServIntf() const;
  // Where the updater puts its copy of the library while it runs.
  std::string LibraryCopyPath() const;

  // Starts a server: "--release <release> --resource-list <the tests' list>" and options.
  // name tells the log files of several servers apart. The root owns the process.
  TAppServerProcess& StartServer(const std::vector<std::string>& options = {},
                                 const std::string& release = "",
                                 const std::string& name = "server");

  // Runs updater.exe of the client folder with switches, bounded by timeout (a run that hangs
  // fails with its output).
  RunResult RunUpdater(const std::vector<std::string>& switches,
                       std::chrono::milliseconds timeout = kRunTimeout) const;
  // Runs MainController.exe of the client folder with arguments, bounded like RunUpdater.
  RunResult RunClient(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout = kRunTimeout) const;

  // Waits (bounded) until the client's boot log holds a line containing text; answers the
  // log. Answers it as it is when the line does not come.
  std::string WaitForClientLog(std::string_view text) const;
  // The arguments the client logged in its last "started after update" report.
  std::vector<std::string> RestartedClientArguments() const;

 private:
  struct TVersionStamp {
    std::string ProductName;
    std::string Description;
    std::string Version;  // four numbers
  };
  // Copies program to copy (its folder created) with a version resource of stamp; the file
  // name of copy is its original and (without extension) its internal name.
  void StampCopy(const std::string& program, const std::string& copy,
                 const TVersionStamp& stamp) const;

  xel2::testing::TempDir dir_;
  std::vector<std::unique_ptr<TAppServerProcess>> servers_;
};

// A release one update ahead of its client, and what a complete update does to the client.
struct TScenario {
  TFiles Release;             // the release folder besides MainController.exe
  std::string ReleaseClient;  // the MainController.exe of the release
  TSnapshot ReleaseSnapshot;  // the whole release folder, MainController.exe included
  // The client's files besides updater.exe, MainController.exe and Xel2Clnt.ini.
  TFiles ClientFiles;
  std::vector<std::string> Deleted;  // client files the update deletes
  size_t Changes = 0;                // FILE entries of the comparison: copies and deletions
  size_t Pieces = 0;                 // get_file requests of a complete update
};

// The standard scenario: the release changes a library, a library of 250000 bytes (three
// pieces) and a file in a subfolder, and adds a library; the client also has a library and a
// subfolder file the release lacks (deleted) and two files no mask covers (kept). The release
// carries MainController.exe stamped releaseClientVersion; against a client of another version
// it is copied too.
TScenario StandardScenario(const TE2eRoot& root, const std::string& clientVersion,
                           const std::string& releaseClientVersion);
// Writes the release of scenario into folder, every file with the last-write time
// kReleaseTimeSeconds + kReleaseTimeNanoseconds.
void WriteRelease(const std::string& folder, const TScenario& scenario);
// The client folder after a complete update of the folder before.
TSnapshot UpdatedFolder(TSnapshot before, const TScenario& scenario);

// The last-write time of the release files, seconds since 1970 (an odd second, so the even
// seconds of the stored file time show) and the nanoseconds added to it.
inline constexpr int64_t kReleaseTimeSeconds = 1705314031;  // 15.01.2024 10:20:31 UTC
inline constexpr long kReleaseTimeNanoseconds = 250000000;
// The last-write time of a file: seconds since 1970 and nanoseconds.
std::pair<int64_t, long> ModifiedTime(const std::string& path);

// The resource list the servers of these tests publish: UPDATER ("UPDATER.EXE") and CLIENT
// ("MAINCONTROLLER.EXE", "*.BPL", "DATA\*.TXT") required, INI ("*.INI") optional.
std::string TestResourceList();

// Texts the programs under test write.
inline constexpr std::string_view kUpdateErrorText = "Ошибка в процессе обновления.";
inline constexpr std::string_view kConnectionErrorText =
    "Не удалось подключиться к серверу приложения.";
inline constexpr std::string_view kStartedAfterUpdate = "started after update";

}  // namespace xel2::e2e
