/*
 * Builds and drives end-to-end test runs. Free functions write files, fingerprint them by size and
 * CRC-32, and compare folder snapshots through non-fatal gtest failures. TE2eRoot lays out a
 * temporary root with user folders, a client folder and a release folder, and gives every child
 * program the same Environment(). MainController.exe copies with a version resource are cached per
 * build, while updater copies are stamped fresh in the root. StandardScenario derives the files,
 * the expected snapshot and the expected counts that WriteRelease and UpdatedFolder then use.
 * TAppServerProcess parses the server's first output lines for its real port, and the root keeps
 * each server alive in servers_.
 */
#include "e2e/e2e_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/unicode.h"

namespace xel2::e2e {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Applies to each startup line read, not to the whole start, so a server asked for a CORBA port
// may take up to twice this before both lines arrive.
constexpr auto kServerStartTimeout = 15s;
// WaitForClientLog rereads the log every 20 ms for up to 10 s, which is at most about 500 reads.
constexpr auto kClientLogWait = 10s;
constexpr auto kClientLogPoll = 20ms;

// Marks the client boot log lines that carry one argument each, after the first ": " that follows
// it.
constexpr std::string_view kArgumentLine = "Argument ";

// The test's own variables that the children keep: where programs are and how the sanitizers
// report. Everything else of the test's environment stays out.
constexpr const char* kPassedVariables[] = {"PATH",         "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                            "LSAN_OPTIONS", "TZ",           "ASAN_SYMBOLIZER_PATH"};

// The stamped copies are kept between tests, under a name that changes with every build of
// MainController.exe.
std::string BuildKey() {
  // The key joins the byte size and the raw last-write tick count with '-', so relinking the
  // executable changes it even when the size stays the same.
  const fs::path source = XEL2_MAINCONTROLLER_EXE;
  const auto stamp = fs::last_write_time(source).time_since_epoch().count();
  return std::to_string(fs::file_size(source)) + "-" + std::to_string(stamp);
}

// Copies of earlier builds would only fill the build folder.
void RemoveOtherBuilds(const fs::path& current) {
  // Errors are swallowed: when the cache folder does not exist yet, the iterator is empty, and a
  // folder that cannot be removed is skipped.
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(current.parent_path(), error)) {
    // Only the folder of the current build key survives, together with every version already
    // cached in it.
    if (entry.path() != current) fs::remove_all(entry.path(), error);
  }
}

// Splits on '\n' only, so a '\r' stays in its line. A trailing newline adds no empty last line,
// while "a\n\nb" gives three lines, the middle one empty. Empty text gives no lines.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // find gives npos when no newline is left, and min clamps that to the end, so an unterminated
    // last line is taken whole.
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Names may contain '/', and their parent folders are created first. An empty byte string still
// creates an empty file. The stream state is checked after writing, so both a failed open and a
// failed write throw.
void WriteFiles(const std::string& folder, const TFiles& files) {
  for (const auto& [name, bytes] : files) {
    const fs::path path = fs::path(folder) / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
}

// crc32_z(0, nullptr, 0) yields zlib's initial CRC. Starting from it here and in FileFingerprint
// makes fingerprints built from memory compare equal to those read from disk for the same bytes.
TFingerprint Fingerprint(std::string_view bytes) {
  TFingerprint print;
  print.Size = bytes.size();
  print.Crc = static_cast<uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  return print;
}

// Through one small buffer: a fresh allocation of the size of an executable costs more here
// than reading it.
TFingerprint FileFingerprint(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  TFingerprint print;
  uLong crc = crc32_z(0, nullptr, 0);
  char buffer[64 * 1024];
  // A full read succeeds, and the last partial read fails but leaves gcount above zero, so it is
  // still counted. For example, 150000 bytes are read as 65536, 65536 and 18928. An empty file
  // gives Size 0 and the initial CRC.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const size_t count = static_cast<size_t>(in.gcount());
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer), count);
    print.Size += count;
  }
  print.Crc = static_cast<uint32_t>(crc);
  return print;
}

// A missing path, or one that is not a folder, gives an empty map without throwing. Keys are
// relative paths with '/', so they match TFiles names such as "data/readme.txt".
TSnapshot ReadFolder(const std::string& folder) {
  TSnapshot files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // is_regular_file follows links, so a link to a file is fingerprinted through its target.
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), folder).generic_string()] =
        FileFingerprint(entry.path().string());
  }
  return files;
}

// Opened at the end, so tellg gives the size. The resize to gcount trims the buffer if fewer bytes
// were read. A missing file and an empty file both give "".
std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

bool PathExists(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

bool IsExecutable(const std::string& path) {
  std::error_code error;
  const fs::perms perms = fs::status(path, error).permissions();
  // status follows links, and any error reads as not executable.
  return !error && (perms & fs::perms::owner_exec) != fs::perms::none;
}

// Counts matching lines, not occurrences, so a line that contains part twice counts once. An empty
// part matches every line.
size_t CountLines(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (const std::string& line : Lines(text)) {
    if (line.find(part) != std::string::npos) ++count;
  }
  return count;
}

std::string NoiseBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // Xorshift with shifts 13, 17 and 5 stays at zero forever from zero, so the lowest bit is forced
  // on. Seeds that differ only in that bit, such as 4 and 5, give the same bytes.
  uint32_t state = seed | 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Each byte is the top eight bits of the new state.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Reports every difference through non-fatal failures instead of stopping at the first, so one run
// lists all missing, changed and unexpected files.
void ExpectFilesKept(const TSnapshot& before, const TSnapshot& after,
                     const std::vector<std::string>& allowedExtras) {
  for (const auto& [name, print] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << name << " is gone";
    } else {
      EXPECT_TRUE(found->second == print)
          << name << " changed (" << print.Size << " -> " << found->second.Size << " bytes)";
    }
  }
  const std::set<std::string> allowed(allowedExtras.begin(), allowedExtras.end());
  for (const auto& [name, print] : after) {
    if (!before.contains(name) && !allowed.contains(name)) ADD_FAILURE() << name << " appeared";
  }
}

// Compares both ways and allows no extras, unlike ExpectFilesKept.
void ExpectFolderEquals(const TSnapshot& actual, const TSnapshot& expected) {
  for (const auto& [name, print] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << name << " is missing";
    } else {
      EXPECT_TRUE(found->second == print)
          << name << ": " << found->second.Size << " bytes, expected " << print.Size;
    }
  }
  for (const auto& [name, print] : actual) {
    if (!expected.contains(name)) ADD_FAILURE() << name << " should not be there";
  }
}

void ExpectNoStagedFiles(const std::string& folder) {
  for (const auto& [name, print] : ReadFolder(folder)) {
    // Lower-casing first also catches staged names such as "CORE.BPL.~NEW".
    const std::string lowered = LowerCase(name);
    EXPECT_FALSE(lowered.ends_with(".~new") || lowered.ends_with(".~del")) << name << " is left";
  }
}

std::string TestResourceList() {
  return "<RESOURCELIST CAPTION=\"e2e\"><RESOURCE>"
         "<RESOURCE NAME=\"INI\" CAPTION=\"ini\" REQUIRED=\"0\"><ITEM><ITEM PATH=\"*.INI\"/>"
         "</ITEM></RESOURCE>"
         "<RESOURCE NAME=\"UPDATER\" CAPTION=\"updater\" REQUIRED=\"1\"><ITEM>"
         "<ITEM PATH=\"UPDATER.EXE\"/></ITEM></RESOURCE>"
         "<RESOURCE NAME=\"CLIENT\" CAPTION=\"client\" REQUIRED=\"1\"><ITEM>"
         "<ITEM PATH=\"MAINCONTROLLER.EXE\"/><ITEM PATH=\"*.BPL\"/><ITEM PATH=\"DATA\\*.TXT\"/>"
         "</ITEM></RESOURCE>"
         "</RESOURCE></RESOURCELIST>";
}

TScenario StandardScenario(const TE2eRoot& root, const std::string& clientVersion,
                           const std::string& releaseClientVersion) {
  TScenario scenario;
  scenario.Release = {
      {"core.bpl", "core library, release 2\n"},
      {"big.bpl", NoiseBytes(250000, 11)},
      {"data/readme.txt", "readme, release 2\n"},
      {"new.bpl", "a library new in release 2\n"},
  };
  // May run the stamping tools when this version is not cached yet, which makes it the slow step
  // of the scenario.
  scenario.ReleaseClient = root.StampedClient(releaseClientVersion);
  for (const auto& [name, bytes] : scenario.Release) {
    scenario.ReleaseSnapshot[name] = Fingerprint(bytes);
  }
  // The executable is fingerprinted from disk through a small buffer rather than loaded, and it is
  // stored under its mixed-case name.
  const TFingerprint client = FileFingerprint(scenario.ReleaseClient);
  scenario.ReleaseSnapshot["MainController.exe"] = client;
  scenario.ClientFiles = {
      {"core.bpl", "core library, release 1\n"},
      {"big.bpl", NoiseBytes(4000, 5)},
      {"data/readme.txt", "readme, release 1\n"},
      {"old.bpl", "a library release 2 dropped\n"},
      {"data/gone.txt", "a data file release 2 dropped\n"},
      {"notes.txt", "no mask covers this file\n"},
      {"data/keep.dat", "no mask covers this one either\n"},
  };
  scenario.Deleted = {"old.bpl", "data/gone.txt"};
  // Four release files (three changed, one new) plus two deletions give 6.
  scenario.Changes = 4 + scenario.Deleted.size();
  // big.bpl is 250000 bytes, so it takes three pieces of 100000, and the other three release files
  // take one piece each.
  scenario.Pieces = 3 + 3;
  // With equal versions the client's executable already equals the release's, so it adds no change
  // and no pieces. Otherwise its size is rounded up to whole pieces, so for example a 1234567-byte
  // file adds 13.
  if (clientVersion != releaseClientVersion) {
    constexpr uint64_t kPiece = 100000;
    scenario.Changes += 1;
    scenario.Pieces += static_cast<size_t>((client.Size + kPiece - 1) / kPiece);
  }
  return scenario;
}

void WriteRelease(const std::string& folder, const TScenario& scenario) {
  WriteFiles(folder, scenario.Release);
  fs::copy_file(scenario.ReleaseClient, folder + "/MainController.exe",
                fs::copy_options::overwrite_existing);
  // Both the access time and the modification time get the fixed release time.
  const timespec times[2] = {{kReleaseTimeSeconds, kReleaseTimeNanoseconds},
                             {kReleaseTimeSeconds, kReleaseTimeNanoseconds}};
  // This runs after all files are written and copied, because copying sets a new time.
  // ReleaseSnapshot lists every written file plus MainController.exe.
  for (const auto& [name, print] : scenario.ReleaseSnapshot) {
    const std::string path = folder + "/" + name;
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      throw std::runtime_error("cannot set the time of " + path);
    }
  }
}

// Deletions are applied first, then the release entries add or replace files. Files that no mask
// covers, such as notes.txt, stay as they were.
TSnapshot UpdatedFolder(TSnapshot before, const TScenario& scenario) {
  for (const std::string& name : scenario.Deleted) before.erase(name);
  for (const auto& [name, print] : scenario.ReleaseSnapshot) before[name] = print;
  return before;
}

std::pair<int64_t, long> ModifiedTime(const std::string& path) {
  struct stat info {};
  // A file that cannot be stat'ed reads as {0, 0}, the epoch.
  if (stat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

TAppServerProcess::TAppServerProcess(const std::vector<std::string>& environment,
                                     const std::string& logPath, const std::string& outputPath,
                                     const std::vector<std::string>& options)
    : logPath_(logPath) {
  // Port 0 lets the server choose a free port, which it reports on its first output line.
  std::vector<std::string> arguments{"--port", "0", "--log", logPath};
  arguments.insert(arguments.end(), options.begin(), options.end());
  process_ = std::make_unique<RunningProgram>(
      Command{XEL2_APPSERVER_EXE, arguments, environment, ""}, outputPath, StandardOutput::kToPipe);
  const std::string line = ReadLine(outputPath);
  constexpr std::string_view kListening = "listening on http://127.0.0.1:";
  if (!line.starts_with(kListening)) {
    throw std::runtime_error("xel2-appserver said \"" + line + "\"");
  }
  port_ = std::stoi(line.substr(kListening.size()));
  // Matches only "--corba-port" as a separate element; "--corba-port=N" would not trigger the
  // second read.
  if (std::find(options.begin(), options.end(), "--corba-port") == options.end()) return;
  const std::string corba = ReadLine(outputPath);
  constexpr std::string_view kCorbaListening = "corba listening on corbaloc:iiop:1.2@";
  if (!corba.starts_with(kCorbaListening) || !corba.ends_with("/")) {
    throw std::runtime_error("xel2-appserver said \"" + corba + "\"");
  }
  corbaServer_ = corba.substr(kCorbaListening.size(), corba.size() - kCorbaListening.size() - 1);
}

// Any exception from the read is rethrown as runtime_error, with whatever outputPath holds at that
// moment appended.
std::string TAppServerProcess::ReadLine(const std::string& outputPath) {
  try {
    return process_->ReadLine(kServerStartTimeout);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("xel2-appserver did not come up (") + e.what() +
                             "): " + ReadFileOrEmpty(outputPath));
  }
}

std::string TAppServerProcess::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string TAppServerProcess::Log() const {
  return ReadFileOrEmpty(logPath_);
}

size_t TAppServerProcess::Requests(std::string_view action) const {
  // The trailing space in the pattern keeps "/get_file " from matching a longer action name that
  // starts the same way.
  return CountLines(Log(), "/" + std::string(action) + " ");
}

// Creates the nine folders, plus the resources.xml that StartServer passes to every server.
TE2eRoot::TE2eRoot() {
  for (const char* folder :
       {"home", "config", "data", "cache", "runtime", "tmp", "cwd", "client", "release"}) {
    fs::create_directories(dir_ / folder);
  }
  WriteFiles(Path(), {{"resources.xml", TestResourceList()}});
}

std::vector<std::string> TE2eRoot::Environment() const {
  std::vector<std::string> environment{
      "HOME=" + (dir_ / "home"),
      "XDG_CONFIG_HOME=" + (dir_ / "config"),
      "XDG_DATA_HOME=" + (dir_ / "data"),
      "XDG_CACHE_HOME=" + (dir_ / "cache"),
      "XDG_RUNTIME_DIR=" + RuntimeDir(),
      "TMPDIR=" + TempDir(),
      "XEL2_SYSTEM_REG=" + (dir_ / "system.reg"),
      "XEL2_UI=console",
      "LANG=C.UTF-8",
  };
  // Variables that are unset in the test are left out rather than passed as empty.
  for (const char* name : kPassedVariables) {
    if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  // PATH is in kPassedVariables, so this fallback is added only when the test has none, and is
  // never duplicated.
  if (!getenv("PATH")) environment.push_back("PATH=/usr/bin:/bin");
  return environment;
}

std::string TE2eRoot::UpdaterBootLog() const {
  // This path lies under the XDG_DATA_HOME that Environment sets, as does the one in
  // ClientBootLog.
  return ReadFileOrEmpty(dir_ / "data/ClientUpdater/ClientLog/XelBoot.log");
}

std::string TE2eRoot::ClientBootLog() const {
  return ReadFileOrEmpty(dir_ / "data/XEL2/ClientLog/XelBoot.log");
}

std::string TE2eRoot::StampedClient(const std::string& version) const {
  const fs::path cache = fs::path(XEL2_E2E_STAMP_CACHE) / BuildKey();
  const std::string stamped = (cache / version / "MainController.exe").string();
  // Once a version is in the cache, every later test and run reuses it without stamping.
  if (PathExists(stamped)) return stamped;
  // Called with the build folder, so the sibling folders of other build keys are removed.
  RemoveOtherBuilds(cache);
  // Made in a folder of this root and renamed into the cache whole, so that tests running at
  // the same time never see half a copy; the first rename wins, the others are dropped.
  const std::string work = dir_ / ("stamps/" + version);
  const std::string copy = work + "/MainController.exe";
  StampCopy(XEL2_MAINCONTROLLER_EXE, copy, {"XEL2", "XEL2 client (stand-in)", version});
  fs::create_directories(cache);
  std::error_code taken;
  // The error is ignored. When another test has already renamed its copy in, this rename fails and
  // this root's copy stays behind.
  fs::rename(work, cache / version, taken);
  // Falls back to the root's own copy when the cached one is still absent after the rename.
  return PathExists(stamped) ? stamped : copy;
}

std::string TE2eRoot::StampedUpdater(const std::string& version) const {
  // Not cached: every call stamps a fresh copy in the root, overwriting an earlier one of the same
  // version.
  const std::string copy = dir_ / ("stamps/updater-" + version + "/updater.exe");
  StampCopy(XEL2_UPDATER_EXE, copy, {"ClientUpdater", "XEL2 client updater", version});
  return copy;
}

void TE2eRoot::StampCopy(const std::string& program, const std::string& copy,
                         const TVersionStamp& stamp) const {
  const fs::path folder = fs::path(copy).parent_path();
  fs::create_directories(folder);
  const std::string blob = (folder / "version.bin").string();
  const std::string name = fs::path(copy).filename().string();
  // The blob is built first and then written into the ".xel2.version" section of the copy only, so
  // the program given is never modified. The version serves as both file and product version, and
  // the internal name is the stem, for example "updater".
  testing::RunTool(
      {XEL2_MKVERSION_EXE,
       {"--output", blob, "--file-version", stamp.Version, "--product-version", stamp.Version,
        "--string", "ProductName=" + stamp.ProductName, "--string",
        "FileDescription=" + stamp.Description, "--string", "FileVersion=" + stamp.Version,
        "--string", "ProductVersion=" + stamp.Version, "--string", "OriginalFilename=" + name,
        "--string", "InternalName=" + fs::path(copy).stem().string()},
       Environment()});
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  testing::RunTool(
      {XEL2_OBJCOPY, {"--update-section", ".xel2.version=" + blob, copy}, Environment()});
  fs::remove(blob);
}

void TE2eRoot::PlaceClient(const std::string& folder, const std::string& version) const {
  fs::create_directories(folder);
  fs::copy_file(StampedClient(version), folder + "/MainController.exe",
                fs::copy_options::overwrite_existing);
}

void TE2eRoot::PlaceUpdater(const std::string& folder) const {
  fs::create_directories(folder);
  // The updater placed here carries no version stamp, unlike StampedUpdater.
  fs::copy_file(XEL2_UPDATER_EXE, folder + "/updater.exe", fs::copy_options::overwrite_existing);
}

void TE2eRoot::InstallClient(const std::string& clientVersion, const std::string& serverUrl,
                             const TClientSettings& settings, const TFiles& files) const {
  const std::string client = ClientDir();
  // Steps run in this order, so a files entry named Xel2Clnt.ini would replace the INI just
  // written.
  PlaceUpdater(client);
  fs::copy_file(StampedClient(clientVersion), client + "/MainController.exe",
                fs::copy_options::overwrite_existing);
  WriteClientIni(serverUrl, settings);
  WriteFiles(client, files);
}

namespace {

// Xel2Clnt.ini for the transport ServerMode names, whose section is transportSection.
std::string ClientIniText(const char* serverMode, const TClientSettings& settings,
                          const std::string& transportSection) {
  // Gives text such as
  // "[SERVER]\nServerMode=HTTP\nClientCompression=FALSE\nServerCompression=FALSE\n" followed by
  // the transport section.
  const auto flag = [](bool on) { return on ? "TRUE" : "FALSE"; };
  return std::string("[SERVER]\nServerMode=") + serverMode + "\n" +
         "ClientCompression=" + flag(settings.ClientCompression) + "\n" +
         "ServerCompression=" + flag(settings.ServerCompression) + "\n" + transportSection;
}

}  // namespace

void TE2eRoot::WriteClientIni(const std::string& serverUrl, const TClientSettings& settings) const {
  std::string section = "[HTTP]\nURL=" + serverUrl + "\n";
  if (!settings.HttpLib.empty()) section += "HttpLib=" + settings.HttpLib + "\n";
  // Rewrites the whole INI, so a CORBA section from an earlier UseCorba is gone.
  WriteFiles(ClientDir(), {{"Xel2Clnt.ini", ClientIniText("HTTP", settings, section)}});
}

void TE2eRoot::UseCorba(const std::string& corbaServers, const TClientSettings& settings) const {
  WriteFiles(ClientDir(),
             {{"Xel2Clnt.ini",
               ClientIniText("CORBA", settings, "[CORBA]\nServer=" + corbaServers + "\n")}});
  PlaceServIntf();
}

void TE2eRoot::PlaceServIntf() const {
  fs::copy_file(XEL2_SERVINTF_DLL, ClientDir() + "/servintf.dll",
                fs::copy_options::overwrite_existing);
}

std::string TE2eRoot::LibraryCopyPath() const {
  // Uses the root's TempDir, which the children also get as TMPDIR, and the effective uid, so uid
  // 1000 gives ".../tmp/xel2-runtime-1000/servintf.dll.!!!".
  return TempDir() + "/xel2-runtime-" + std::to_string(geteuid()) + "/servintf.dll.!!!";
}

TAppServerProcess& TE2eRoot::StartServer(const std::vector<std::string>& options,
                                         const std::string& release, const std::string& name) {
  // An empty release selects the root's own ReleaseDir().
  std::vector<std::string> arguments{"--release", release.empty() ? ReleaseDir() : release,
                                     "--resource-list", dir_ / "resources.xml"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // Log names derive from name, so two servers with the same name would share log files. A
  // constructor that throws leaves servers_ unchanged. The reference returned stays valid as the
  // vector grows, because it holds pointers.
  servers_.push_back(std::make_unique<TAppServerProcess>(
      Environment(), dir_ / (name + "-requests.log"), dir_ / (name + "-output.log"), arguments));
  return *servers_.back();
}

RunResult TE2eRoot::RunUpdater(const std::vector<std::string>& switches,
                               std::chrono::milliseconds timeout) const {
  // The current folder is root/cwd, so files the updater writes by relative path land there, not
  // in the client folder.
  return RunToEnd({ClientDir() + "/updater.exe", switches, Environment(), dir_ / "cwd"}, timeout);
}

RunResult TE2eRoot::RunClient(const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout) const {
  return RunToEnd({ClientDir() + "/MainController.exe", arguments, Environment(), dir_ / "cwd"},
                  timeout);
}

std::string TE2eRoot::WaitForClientLog(std::string_view text) const {
  const auto deadline = std::chrono::steady_clock::now() + kClientLogWait;
  for (;;) {
    std::string log = ClientBootLog();
    // The log is read once more when the deadline has passed, and that last read is answered even
    // without text.
    if (log.find(text) != std::string::npos || std::chrono::steady_clock::now() >= deadline) {
      return log;
    }
    std::this_thread::sleep_for(kClientLogPoll);
  }
}

std::vector<std::string> TE2eRoot::RestartedClientArguments() const {
  std::vector<std::string> arguments;
  for (const std::string& line : Lines(ClientBootLog())) {
    if (line.find(kStartedAfterUpdate) != std::string::npos) {
      // Each report line starts the list again, so only arguments logged after the last report
      // remain. With no report line, every argument line of the log is returned.
      arguments.clear();
      continue;
    }
    const size_t place = line.find(kArgumentLine);
    if (place == std::string::npos) continue;
    const size_t colon = line.find(": ", place);
    // For example, "Argument 1: /update" gives "/update". A line with "Argument " but no ": "
    // after it is skipped.
    if (colon != std::string::npos) arguments.push_back(line.substr(colon + 2));
  }
  return arguments;
}

}  // namespace xel2::e2e
