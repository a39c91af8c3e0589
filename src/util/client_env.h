// The process-wide values the updater shares with the client application it updates: names,
// the client executable and INI file, and the registry keys of the installation. They start
// with their built-in values; the updater's own values replace some of them at start-up
// (ApplyUpdaterEnvironment) and the client start preparation derives the rest.
//
// Threads: written on the GUI thread during start-up, before any worker thread exists, and
// only read afterwards, so any thread may read them then.
#pragma once

#include <string>

namespace xel2 {

struct ClientEnv {
  std::string AppName = "XEL2";
  std::string AppCaption = "Ядро";
  std::string MainExeName = "MainController.exe";
  // From "/PREFIX"; names the boot log, the instance mutex and the cache and registry names.
  std::string Prefix;
  std::string RegName;
  std::string CacheName;
  // Registry keys start and end with '\' and are relative to the root key that uses them.
  std::string RegKey = "\\Software\\Brelvo\\XEL2\\";
  std::string FormsRegKey = "\\Software\\Brelvo\\XEL2\\Forms\\";
  std::string GridsRegKey = "\\Software\\Brelvo\\XEL2\\Grids\\";
  // Empty: the boot log is "XelBoot.log"; else "XelBoot_" + LogSuffix + ".log".
  std::string LogSuffix;
  std::string ClientIniFile = "xel2clnt.ini";
  std::string HelpDir = "\\Help\\";
  std::string HelpFileName;
  // True: the client start preparation installs no instance message and shutdown hook.
  bool SkipInstanceHook = false;
  // Set by InitBootLog; empty before.
  std::string BootLogDir;
};

// The one instance of the process.
ClientEnv& ClientEnvironment();

// Back to the built-in values (the start of the process; tests).
void ResetClientEnvironment();

// The updater's own values: AppName and AppCaption "ClientUpdater", ClientIniFile
// "Xel2Clnt.ini", RegKey "\Software\Brelvo\" + AppName + "\". Nothing else changes.
void ApplyUpdaterEnvironment();

}  // namespace xel2
