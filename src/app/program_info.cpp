/*
 * Builds the text a program prints for "--help" and "--version", and answers those questions
 * before anything else runs. The help text is built in layers. HangingLines wraps text into lines
 * of at most kLineWidth characters after a head. SwitchLines and FileLines put a head of their own
 * on each entry through it. UsageText joins the pieces. The version text reads the executable's
 * version resource through TFileVersionInfo.
 */
#include "app/program_info.h"

#include <algorithm>
#include <string_view>

#include "platform/paths.h"
#include "util/file_version_info.h"

namespace xel2 {

namespace {

constexpr size_t kLineWidth = 79;

// text broken at blanks into lines of at most kLineWidth characters (a longer word stays
// whole), the first after head, the others after as many blanks as head is wide.
std::string HangingLines(const std::string& head, std::string_view text) {
  // Later lines are indented as wide as head, so wrapped text stays aligned under the first word.
  const std::string indent(head.size(), ' ');
  std::string lines;
  std::string line = head;
  // True while the line holds only head or indent. The first word then joins it with no blank, so
  // head must carry its own trailing spacing.
  bool empty = true;
  for (size_t start = 0; start < text.size();) {
    // find gives npos when no blank is left; clamping to the size makes the last word run to the
    // end of text.
    const size_t blank = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, blank - start);
    // A line breaks only once it holds a word. A word too long for any line still goes on one,
    // alone after the indent. The first word after head never breaks, even when head plus word
    // exceed the width.
    if (!empty && line.size() + 1 + word.size() > kLineWidth) {
      lines += line + "\n";
      line = indent;
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
    // Two blanks in a row yield an empty word, so the extra blank is kept. A trailing blank makes
    // start equal the size and ends the loop.
    start = blank + 1;
  }
  // The last line is always written; with empty text the result is head and a newline.
  return lines + line + "\n";
}

// The switches in a column as wide as the widest of them, each meaning beside its switch.
std::string SwitchLines(const std::vector<std::pair<std::string, std::string>>& switches) {
  size_t width = 0;
  // Example: switches "/A" and "/LONG" give width 5. "/A" then gets 5 blanks and "/LONG" 2, so
  // both meanings start at column 9.
  for (const auto& [name, meaning] : switches) width = std::max(width, name.size());
  std::string lines;
  for (const auto& [name, meaning] : switches) {
    lines += HangingLines("  " + name + std::string(width - name.size() + 2, ' '), meaning);
  }
  return lines;
}

// A file's path on a line of its own (paths are long), what it holds below it.
std::string FileLines(const std::string& path, std::string_view meaning) {
  return "  " + path + "\n" + HangingLines("      ", meaning);
}

std::string FourNumbers(const TFileVersionInfo& info) {
  const std::string version = info.GetVerStr(true);
  // An empty version string means the resource has no version.
  return version.empty() ? "0.0.0.0" : version;
}

}  // namespace

TInfoRequest FindInfoRequest(int argc, const char* const* argv) {
  // Starts at 1 to skip the program name. The first match wins: "--version --help" answers
  // Version.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return TInfoRequest::Help;
    if (argument == "--version") return TInfoRequest::Version;
  }
  return TInfoRequest::None;
}

std::string UsageText(const TProgramUsage& usage, const std::string& programDir) {
  // The two built-in questions are appended after the program's own switches on a copy, so usage
  // stays as given.
  std::vector<std::pair<std::string, std::string>> switches = usage.Switches;
  switches.emplace_back("--help, -h", "print this text and exit");
  switches.emplace_back("--version", "print the version and exit");
  // The folder is written as a shell expression for the reader; it is not expanded here.
  const std::string logDir = "${XDG_DATA_HOME:-~/.local/share}/" + usage.AppName + "/ClientLog/";
  // An empty head starts the purpose at column 0, and each later line too.
  return "Usage: " + usage.Program + " [switches]\n" + HangingLines("", usage.Purpose) + "\n" +
         "Switches (names ignore case; a value follows the first \":\"):\n" +
         SwitchLines(switches) + "\nFiles:\n" +
         FileLines(programDir + "Xel2Clnt.ini",
                   "the connection settings (another file with /INI:<path>)") +
         FileLines("${XDG_CONFIG_HOME:-~/.config}/Brelvo/user.reg", "the settings of this user") +
         FileLines(logDir + "XelBoot.log", "the boot log (XelBoot_<prefix>.log with /PREFIX:)");
}

std::string FileVersionOf(const std::string& executable) {
  TFileVersionInfo info;
  info.Init(executable);
  return FourNumbers(info);
}

std::string VersionText(const std::string& program, const std::string& executable) {
  TFileVersionInfo info;
  info.Init(executable);
  std::string text = program + " " + FourNumbers(info) + "\n";
  const std::string description = info.GetStrValue("FileDescription");
  // The description line is left out when the resource has no description.
  if (!description.empty()) text += description + "\n";
  return text;
}

bool AnswerInfoRequest(int argc, const char* const* argv, const TProgramUsage& usage,
                       std::ostream& out) {
  switch (FindInfoRequest(argc, argv)) {
    case TInfoRequest::None:
      return false;
    case TInfoRequest::Help:
      out << UsageText(usage, platform::ProgramDir());
      break;
    case TInfoRequest::Version:
      out << VersionText(usage.Program, platform::ProgramPath());
      break;
  }
  // Flushed only when something was written; None returns before any output.
  out.flush();
  return true;
}

}  // namespace xel2
