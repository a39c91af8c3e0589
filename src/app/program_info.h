// What a program of this system says about itself when asked on its command line: "--help"
// (or "-h") a short usage, "--version" the version of its own version resource. The question is
// answered before anything else is done (no mutex, no boot log, no INI file, no user folder is
// made), so it is answered also where the program could not start. The "/" switches are the
// program's own and never taken for such a question.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace xel2 {

enum class TInfoRequest { None, Help, Version };

// The first "--help", "-h" or "--version" among the arguments after the program's name
// (argv[1] on); None when there is none.
TInfoRequest FindInfoRequest(int argc, const char* const* argv);

// What the usage of one program lists.
struct TProgramUsage {
  // The program's file name ("updater.exe").
  std::string Program;
  // One sentence: what the program does.
  std::string Purpose;
  // The switches it reads, each with what it means, in the order shown.
  std::vector<std::pair<std::string, std::string>> Switches;
  // The application name that names the folder of its boot log ("ClientUpdater").
  std::string AppName;
};

// The usage: the purpose, the switches, the questions above and where the program's files are
// (the client INI file in programDir, the settings store user.reg, the boot log). programDir
// ends with a separator.
std::string UsageText(const TProgramUsage& usage, const std::string& programDir);

// The four-number file version of executable's version resource; "0.0.0.0" when it has none.
std::string FileVersionOf(const std::string& executable);

// program + " " + FileVersionOf(executable), then, on a line of its own, the file description
// of the version resource when it has one.
std::string VersionText(const std::string& program, const std::string& executable);

// When the arguments ask (FindInfoRequest), writes UsageText or VersionText of the running
// executable to out and answers true; otherwise writes nothing and answers false.
bool AnswerInfoRequest(int argc, const char* const* argv, const TProgramUsage& usage,
                       std::ostream& out);

}  // namespace xel2
