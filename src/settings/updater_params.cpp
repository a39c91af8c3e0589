/*
 * Holds the updater settings for the process. The five persistent values go through TParams'
 * SetValue and GetValue, while the resource list, the connection INI text and the server flag are
 * plain members. Init builds and loads an instance before publishing it in Instance. UpdaterParams
 * hands that instance out, and DoneUpdaterParams frees it. UpdateKind combines the user's choice
 * with the kind the server gave.
 */
#include "settings/updater_params.h"

#include <memory>
#include <utility>

#include "settings/resource_list.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/variant.h"

namespace xel2 {
namespace {

constexpr char kSection[] = "Updater";
constexpr char kUpdateKind[] = "UpdateKind";
constexpr char kServerUpdateKind[] = "ServerUpdateKind";
constexpr char kCheckUpdate[] = "CheckUpdate";
constexpr char kPath[] = "Path";
constexpr char kExPathes[] = "ExPathes";

// The single instance lives in this function-local static; it is empty before Init and after
// DoneUpdaterParams.
std::unique_ptr<TUpdaterParams>& Instance() {
  static std::unique_ptr<TUpdaterParams> instance;
  return instance;
}

// Every key of every overlay section is written over target, so a key both hold takes the
// overlay's value.
void LayOver(TMemIniFile& target, const TMemIniFile& overlay) {
  for (const std::string& section : overlay.ReadSections()) {
    for (const std::string& key : overlay.ReadSection(section)) {
      target.WriteString(section, key, overlay.ReadString(section, key, ""));
    }
  }
}

}  // namespace

TUpdaterParams::TUpdaterParams() : FResData(BuiltInResourceList(ClientEnvironment().MainExeName)) {
  // Selects the section the five values are read from and written to.
  SetCurrentSection(kSection);
}

void TUpdaterParams::Init() {
  auto params = std::make_unique<TUpdaterParams>();
  // Load runs before the move, so when it throws, the earlier instance stays published.
  params->Load();
  Instance() = std::move(params);
}

void TUpdaterParams::SetDefaults() {
  // Each number is wrapped as int32_t so that the Variant carries a 32-bit value.
  SetValue(kUpdateKind, Variant(int32_t{kUpdateKindAsServer}));
  SetValue(kServerUpdateKind, Variant(int32_t{kUpdateKindShare}));
  SetValue(kCheckUpdate, Variant(int32_t{1}));
  SetValue(kPath, Variant(std::string()));
  SetValue(kExPathes, Variant(std::string()));
}

int TUpdaterParams::UpdateKind_() const {
  return GetValue(kUpdateKind).ToInt();
}

void TUpdaterParams::Set_UpdateKind(int value) {
  SetValue(kUpdateKind, Variant(int32_t{value}));
}

int TUpdaterParams::ServerUpdateKind() const {
  return GetValue(kServerUpdateKind).ToInt();
}

void TUpdaterParams::SetServerUpdateKind(int value) {
  SetValue(kServerUpdateKind, Variant(int32_t{value}));
}

int TUpdaterParams::CheckUpdate() const {
  return GetValue(kCheckUpdate).ToInt();
}

void TUpdaterParams::SetCheckUpdate(int value) {
  SetValue(kCheckUpdate, Variant(int32_t{value}));
}

std::string TUpdaterParams::Path() const {
  return GetValue(kPath).ToString();
}

void TUpdaterParams::SetPath(const std::string& value) {
  SetValue(kPath, Variant(value));
}

std::string TUpdaterParams::ExPathes() const {
  return GetValue(kExPathes).ToString();
}

void TUpdaterParams::SetExPathes(const std::string& value) {
  SetValue(kExPathes, Variant(value));
}

int TUpdaterParams::UpdateKind() const {
  const int chosen = UpdateKind_();
  // Example: UpdateKind_ 3 with FTakedServer true and ServerUpdateKind 2 gives 2; with
  // FTakedServer false it gives 3.
  return FTakedServer && chosen == kUpdateKindAsServer ? ServerUpdateKind() : chosen;
}

XmlNode TUpdaterParams::GetResData() const {
  // Parses FResData on every call, so each caller gets its own document.
  return LoadXMLRoot(FResData);
}

std::vector<std::string> TUpdaterParams::GetResNames(const XmlNode& aData, bool aRequiredOnly) {
  return ResourceNames(aData, aRequiredOnly);
}

TMemIniFile TUpdaterParams::CreateConnectionIniFile() const {
  TMemIniFile merged = TMemIniFile::FromFile(ClientEnvironment().ClientIniFile);
  // The merge exists only in memory; nothing is written back to either source.
  LayOver(merged, TMemIniFile::FromText(FConnectionIni));
  return merged;
}

TUpdaterParams& UpdaterParams() {
  // This throws before Init and after DoneUpdaterParams.
  if (!Instance()) throw Exception("UpdaterParams is not initialised");
  return *Instance();
}

void DoneUpdaterParams() {
  Instance().reset();
}

}  // namespace xel2
