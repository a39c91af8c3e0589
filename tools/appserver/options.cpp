/*
 * Turns the command line into TServerOptions and produces the --help text from one table. Each
 * TOptionSpec row has a name, a value placeholder, a help text and a setter. ParseOptions finds a
 * row by name, collects its value and calls the setter, which checks the value's range or form and
 * throws EOptionError if it is bad. After every argument has been read, the TLS options are
 * checked against each other and against --corba-port. HelpText lists the same rows in the same
 * order, so every option it shows is one that can be parsed.
 */
#include "appserver/options.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "util/convert.h"

namespace xel2::appserver {

namespace {

using TSetter = std::function<void(TServerOptions&, const std::string& value)>;

struct TOptionSpec {
  std::string_view Name;
  std::string_view Value;  // "" for a flag
  std::string_view Help;
  // Receives the option's value, which is empty for flags. It writes the field or throws
  // EOptionError. When an option is given twice, scalar fields keep the last value and list fields
  // keep appending.
  TSetter Set;
};

// Both bounds are inclusive. For example, "--port 70000" is rejected with "--port: expected a
// number from 0 to 65535, got "70000"". Any text that TryStrToInt rejects gets the same message.
int IntInRange(std::string_view option, const std::string& value, int low, int high) {
  int number = 0;
  if (!TryStrToInt(value, number) || number < low || number > high) {
    throw EOptionError("--" + std::string(option) + ": expected a number from " + IntToStr(low) +
                       " to " + IntToStr(high) + ", got \"" + value + "\"");
  }
  return number;
}

// The sizes an option may set: what one int holds, 2 GiB less a byte.
constexpr int kMaxBytes = INT32_MAX;

// Accepts 1 to 86400 whole seconds, which are converted to milliseconds. For example, "10" becomes
// 10000 ms.
std::chrono::milliseconds Seconds(std::string_view option, const std::string& value) {
  return std::chrono::seconds(IntInRange(option, value, 1, 24 * 3600));
}

// Splits value at commas and appends the pieces, so repeating the option adds to the list. Because
// the loop runs while start <= size, a trailing comma produces an empty last item and is rejected.
// "a,b" yields a and b, while "a,,b", ",a" and an empty value all throw.
void AppendList(std::vector<std::string>& list, std::string_view option, const std::string& value) {
  size_t start = 0;
  while (start <= value.size()) {
    const size_t comma = std::min(value.find(',', start), value.size());
    if (comma == start) throw EOptionError("--" + std::string(option) + ": empty list item");
    list.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
}

// Built on first use, and a function-local static is initialised only once. The order of the rows
// is the order of --help.
const std::vector<TOptionSpec>& Specs() {
  static const std::vector<TOptionSpec> specs = {
      {"help", "", "Print this text and exit.", [](auto& o, auto&) { o.Help = true; }},
      {"version", "", "Print the version and exit.", [](auto& o, auto&) { o.Version = true; }},
      {"host", "ADDR", "Address to listen on (default 127.0.0.1, the loopback).",
       [](auto& o, auto& v) { o.Host = v; }},
      {"port", "N",
       "Port to listen on (default 8080); 0 picks a free port. The address bound is printed "
       "on standard output as \"listening on http://HOST:PORT/PATH\".",
       [](auto& o, auto& v) { o.Port = IntInRange("port", v, 0, 65535); }},
      {"path", "PATH",
       "The one URL path that takes the POST requests (default /). Other paths answer 404.",
       [](auto& o, auto& v) {
         // Only the leading slash is checked. The rest of the path is stored as given.
         if (!v.starts_with('/')) throw EOptionError("--path: must begin with \"/\"");
         o.Path = v;
       }},
      {"threads", "N",
       "Worker threads of the HTTP server (default 8). A worker is taken only by a request "
       "that has arrived whole; kept-alive and slow connections wait without one.",
       [](auto& o, auto& v) { o.HttpLimits.Threads = IntInRange("threads", v, 1, 256); }},
      {"max-connections", "N",
       "Open HTTP connections at most (default 1024, and never more than the descriptors "
       "allow); one more is answered 503 and closed.",
       [](auto& o, auto& v) {
         o.HttpLimits.MaxConnections = IntInRange("max-connections", v, 1, 1000000);
       }},
      {"max-header-bytes", "BYTES",
       "The longest request line and headers together (default 16384); longer ones are "
       "answered 431.",
       [](auto& o, auto& v) {
         // The lower bound of 256 bytes stops a header limit so small that no request line could
         // fit.
         o.HttpLimits.Frame.MaxHeaderBytes = IntInRange("max-header-bytes", v, 256, kMaxBytes);
       }},
      {"max-body-bytes", "BYTES",
       "The longest request body (default 67108864); a longer Content-Length is answered 413 "
       "before the body is read.",
       [](auto& o, auto& v) {
         // kMaxBytes, which is INT32_MAX, is the upper bound for every size option here.
         o.HttpLimits.Frame.MaxBodyBytes = IntInRange("max-body-bytes", v, 1, kMaxBytes);
       }},
      {"max-inflated-bytes", "BYTES",
       "The most bytes a packed (\"gzipv2\") request body may inflate to (default "
       "268435456); beyond it the request is answered 413.",
       [](auto& o, auto& v) {
         o.MaxInflatedBytes = IntInRange("max-inflated-bytes", v, 1, kMaxBytes);
       }},
      {"max-buffered-bytes", "BYTES",
       "The request bytes held for all connections together until they are answered "
       "(default 536870912); the request that would pass it is answered 503.",
       [](auto& o, auto& v) {
         o.HttpLimits.MaxBufferedBytes = IntInRange("max-buffered-bytes", v, 1, kMaxBytes);
       }},
      {"read-timeout", "SECONDS",
       "A client that sends no byte of a begun request for this long is answered 408 "
       "(default 10).",
       [](auto& o, auto& v) { o.HttpLimits.ReadTimeout = Seconds("read-timeout", v); }},
      {"request-timeout", "SECONDS",
       "One request's line, headers and body must all arrive within this time, however "
       "slowly they trickle in; otherwise 408 (default 30).",
       [](auto& o, auto& v) { o.HttpLimits.RequestTimeout = Seconds("request-timeout", v); }},
      {"keep-alive-timeout", "SECONDS",
       "A kept-alive connection with no new request for this long is closed (default 15).",
       [](auto& o, auto& v) { o.HttpLimits.IdleTimeout = Seconds("keep-alive-timeout", v); }},
      {"write-timeout", "SECONDS",
       "A client that takes no byte of its answer for this long is disconnected and the "
       "request logged (default 30).",
       [](auto& o, auto& v) { o.HttpLimits.WriteTimeout = Seconds("write-timeout", v); }},
      {"corba-port", "N",
       "Also serve the CORBA face on port N (0 picks a free port); without this option there "
       "is none. The objects SessionProvider, TransactEngine and DataSetProvider are then "
       "reached as corbaloc:iiop:1.2@HOST:PORT/<name> (corbaloc:ssliop:... over TLS), and "
       "the address is printed on standard output, after the HTTP line, as \"corba listening "
       "on corbaloc:iiop:1.2@HOST:PORT/\".",
       [](auto& o, auto& v) { o.CorbaPort = IntInRange("corba-port", v, 0, 65535); }},
      {"corba-host", "ADDR", "Address of the CORBA face (default 127.0.0.1, the loopback).",
       [](auto& o, auto& v) { o.CorbaHost = v; }},
      {"corba-ssl-cert", "FILE",
       "The CORBA face speaks TLS only, with this server certificate (PEM). Needs "
       "--corba-ssl-key and --corba-ssl-ca as well.",
       [](auto& o, auto& v) { o.CorbaSslCert = v; }},
      {"corba-ssl-key", "FILE", "The private key of --corba-ssl-cert (PEM, not encrypted).",
       [](auto& o, auto& v) { o.CorbaSslKey = v; }},
      {"corba-ssl-ca", "FILE",
       "The authorities (PEM) a CORBA client's certificate must be signed by; a client "
       "without such a certificate is refused.",
       [](auto& o, auto& v) { o.CorbaSslCA = v; }},
      {"log", "FILE",
       "Append the request log to FILE (default: standard error). One line per request: "
       "time, peer, method, session, task tag/action, request and answer sizes, status. "
       "Task bodies are never logged. A log renamed or removed (rotated) goes on in a new "
       "FILE within a second.",
       [](auto& o, auto& v) { o.LogFile = v; }},
      {"config", "FILE",
       "Configuration file (INI). Section [CLIENTUPDATE]: release_folder, resource_list_file, "
       "client_update_type_default, client_share_folder, client_pathes_list, "
       "update_server_ini_file, client_updater_params_file (file names relative to the "
       "configuration's folder; the *_file keys send the file's text). Section [USERS]: "
       "name=ver3:<32 hex digits>, the password digest of each further user (the user "
       "\"nobody\" with the empty password always exists). Section [ACCOUNTS]: "
       "name=account1;account2 makes authentication of that user offer those accounts, one "
       "of which the client then logs in with. Section [SESSION]: budget_caption.",
       [](auto& o, auto& v) { o.ConfigFile = v; }},
      {"release", "DIR",
       "Release folder whose files compare_files and get_file serve (overrides "
       "release_folder). Required, by this option or the configuration. Only files inside "
       "it are ever read.",
       [](auto& o, auto& v) { o.ReleaseDir = v; }},
      {"resource-list", "FILE",
       "Resource list XML (RESOURCELIST/RESOURCE/ITEM) sent as client_resource_description "
       "and used for the masks of compare_files (overrides resource_list_file). Without one "
       "the client's built-in list is used and none is sent.",
       [](auto& o, auto& v) { o.ResourceListFile = v; }},
      {"pack-level", "N",
       "zlib level (0-9, default 1) of answers packed as \"gzipv2\" when the task has "
       "zip_result=\"1\" and the answer is longer than 8192 bytes.",
       [](auto& o, auto& v) { o.PackLevel = IntInRange("pack-level", v, 0, 9); }},
      {"max-piece", "BYTES",
       "The most bytes one get_file piece carries, whatever max_size asks (default 4194304).",
       [](auto& o, auto& v) { o.MaxPiece = IntInRange("max-piece", v, 1, 64 * 1024 * 1024); }},
      {"jobs", "ACTIONS",
       "Jobs mode: tasks with these actions (comma-separated, or \"all\") answer \"job "
       "started:N\" to job_process; job_get_status then reports progress and job_fetch "
       "gives the result.",
       [](auto& o, auto& v) {
         // Only the exact value "all" switches to all actions. A list such as "all,x" is read as
         // action names.
         if (v == "all") {
           o.AllJobs = true;
         } else {
           // Repeated --jobs options add up, and once AllJobs is set a later list does not clear
           // it.
           AppendList(o.JobActions, "jobs", v);
         }
       }},
      {"job-steps", "N",
       "Status polls a job takes until it reports completion (default 2; 0 completes at once).",
       [](auto& o, auto& v) { o.JobSteps = IntInRange("job-steps", v, 0, 1000); }},
      {"fail-action", "ACTIONS",
       "Fault injection: tasks with these actions (comma-separated, e.g. authentication) "
       "answer a server error.",
       [](auto& o, auto& v) { AppendList(o.FailActions, "fail-action", v); }},
      {"fail-code", "CODE",
       "Code of the injected error (default 1099; -2147467260 reads as a lost connection).",
       [](auto& o, auto& v) { o.FailCode = IntInRange("fail-code", v, INT32_MIN, INT32_MAX); }},
      {"fail-format", "FORMAT",
       "Form of the injected error: \"error\" (error: + ERROR document, the default) or "
       "\"xel\" (XEL- + code + text).",
       [](auto& o, auto& v) {
         // The comparison is exact and case-sensitive. Any other spelling throws.
         if (v == "error") {
           o.FailFormat = TErrorFormat::kErrorXml;
         } else if (v == "xel") {
           o.FailFormat = TErrorFormat::kXelText;
         } else {
           throw EOptionError("--fail-format: expected \"error\" or \"xel\", got \"" + v + "\"");
         }
       }},
      {"fail-ignorable", "",
       "The injected error is ignorable (IGNORE_PARAMS); a task sent again with an "
       "ignore_exception of its code passes.",
       [](auto& o, auto&) { o.FailIgnorable = true; }},
      {"fail-times", "N",
       "Inject the error only into the first N matching tasks (default 0: every one).",
       [](auto& o, auto& v) { o.FailTimes = IntInRange("fail-times", v, 0, INT32_MAX); }},
      {"fail-part-size", "N",
       "Fault injection: the first piece of the N-th file fetched (counting get_file "
       "requests at offset 0, from 1, over the server's life) says a part_size one larger "
       "than the bytes it carries.",
       [](auto& o, auto& v) {
         // Accepts 1 or more, so the "never" setting of 0 exists only as the default.
         o.FailPartSizeFile = IntInRange("fail-part-size", v, 1, INT32_MAX);
       }},
      {"inject-name", "NAME",
       "Fault injection: every compare_files answer also asks the client to copy NAME (e.g. "
       "\"..\\outside.txt\"); may be repeated. get_file still refuses such a name.",
       [](auto& o, auto& v) { o.InjectNames.push_back(v); }},
  };
  return specs;
}

// A linear, case-sensitive match on the whole name. A prefix of an option name finds nothing.
const TOptionSpec* FindSpec(std::string_view name) {
  for (const TOptionSpec& spec : Specs()) {
    if (spec.Name == name) return &spec;
  }
  return nullptr;
}

// Breaks text into lines of at most width characters (counting bytes, which is exact for the
// ASCII help texts), each indented.
std::string Wrapped(std::string_view text, size_t width, std::string_view indent) {
  // Greedy word wrap that splits only at single blanks. The first word of a line is placed even
  // when it is longer than width, so an overlong word is never broken.
  std::string out;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    const size_t blank = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, blank - start);
    // The +1 counts the blank that joins word to line. For example, with width 74 and a line of 70
    // bytes, a 4-byte word would need 75 and starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += std::string(indent) + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    // After the last word, blank equals the size, so start moves one past the end and the loop
    // stops.
    start = blank + 1;
  }
  // Writes out the partial line still pending when the text ends. An empty text produces no line
  // at all.
  if (!line.empty()) out += std::string(indent) + line + "\n";
  return out;
}

}  // namespace

const char* EOptionError::ClassName() const noexcept {
  return "EOptionError";
}

// Arguments are handled strictly left to right. The cross-checks on the TLS options come only
// after the last one, so the order in which those options appear does not matter.
TServerOptions ParseOptions(const std::vector<std::string>& args) {
  TServerOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // There are no positional arguments and no single-dash short forms, so every argument must
    // start with "--".
    if (!arg.starts_with("--")) throw EOptionError("unexpected argument \"" + arg + "\"");
    const size_t equals = arg.find('=');
    // The name runs up to the first '='. "--port=0" gives "port", and "--port" gives the whole
    // rest of the argument.
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const TOptionSpec* spec = FindSpec(name);
    if (!spec) throw EOptionError("unknown option \"--" + name + "\"");
    std::string value;
    // Flags accept no "=value" at all, not even "--help=".
    if (spec->Value.empty()) {
      if (equals != std::string::npos) throw EOptionError("--" + name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      // An option that needs a value but is the last argument fails, and the message names the
      // placeholder, such as "(N)".
      throw EOptionError("--" + name + " needs a value (" + std::string(spec->Value) + ")");
    }
    spec->Set(options, value);
  }
  // Each test is a bool that adds as 0 or 1, so sslFiles counts how many of the three files were
  // given.
  const int sslFiles =
      !options.CorbaSslCert.empty() + !options.CorbaSslKey.empty() + !options.CorbaSslCA.empty();
  if (sslFiles != 0 && sslFiles != 3) {
    throw EOptionError("--corba-ssl-cert, --corba-ssl-key and --corba-ssl-ca go together");
  }
  // CorbaPort keeps its default of -1 unless --corba-port was given, since that option accepts
  // only 0 to 65535.
  if (sslFiles != 0 && options.CorbaPort < 0) {
    throw EOptionError("--corba-ssl-cert: there is no CORBA face without --corba-port");
  }
  return options;
}

// Each option name is indented by two spaces and its help is wrapped to 74 bytes under a six-space
// indent, so help lines are at most 80 bytes long.
std::string HelpText() {
  std::string text =
      "Usage: xel2-appserver --release DIR [options]\n"
      "\n"
      "The reference XEL2 application server: answers the updater's login, CLIENTUPDATE,\n"
      "job and metadata requests (form or binary POSTs to one URL) from a release folder.\n"
      "Stops in order on SIGTERM or SIGHUP.\n"
      "\n"
      "Options:\n";
  for (const TOptionSpec& spec : Specs()) {
    text += "  --" + std::string(spec.Name);
    if (!spec.Value.empty()) text += " " + std::string(spec.Value);
    text += "\n" + Wrapped(spec.Help, 74, "      ");
  }
  text +=
      "\n"
      "Server errors (answered as error: + ERROR document, HTTP status 200):\n"
      "  8 unknown session, 1000 internal, 1001 malformed request, 1002 task not XML,\n"
      "  1003 wrong TRUST_CODE, 1004 unknown task, 1005 login refused, 1006 file name\n"
      "  refused, 1007 no such file, 1008 wrong piece request, 1009 unknown job,\n"
      "  1010 job not complete, 1011 not configured, 1099 injected.\n";
  return text;
}

}  // namespace xel2::appserver
