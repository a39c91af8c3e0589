/*
 * Tests ParseOptions, which turns an argument vector into TServerOptions. The tests cover the
 * defaults, both the "--name value" and "--name=value" spellings, repeatable and comma-separated
 * lists, the HTTP connection limits, and the CORBA face options. Every unusable command line
 * throws EOptionError rather than yielding partial options.
 */
#include "appserver/options.h"

#include <gtest/gtest.h>

namespace xel2::appserver {
namespace {

TEST(Options, DefaultsServeTheLoopback) {
  // An empty argument list yields the defaults checked below.
  const TServerOptions options = ParseOptions({});
  EXPECT_EQ(options.Host, "127.0.0.1");
  EXPECT_EQ(options.Path, "/");
  EXPECT_EQ(options.PackLevel, 1);
  EXPECT_TRUE(options.JobActions.empty());
  EXPECT_FALSE(options.AllJobs);
  EXPECT_EQ(options.FailPartSizeFile, 0);
  // CorbaPort is -1 when no --corba-port is given.
  EXPECT_EQ(options.CorbaPort, -1);
}

TEST(Options, ValuesComeInBothSpellings) {
  // Both spellings are mixed here. The two --jobs values append, the comma list first, and the two
  // --inject-name values collect in order; backslashes pass through as given.
  const TServerOptions options = ParseOptions({"--port",
                                               "0",
                                               "--path=/xel2",
                                               "--release",
                                               "/srv/r",
                                               "--jobs",
                                               "compare_files,get_file",
                                               "--jobs=authentication",
                                               "--fail-action",
                                               "authentication",
                                               "--fail-format",
                                               "xel",
                                               "--fail-code=-2147467260",
                                               "--fail-ignorable",
                                               "--fail-part-size",
                                               "2",
                                               "--inject-name",
                                               "..\\x.txt",
                                               "--inject-name",
                                               "\\\\host\\share\\y",
                                               "--pack-level=9"});
  EXPECT_EQ(options.Port, 0);
  EXPECT_EQ(options.Path, "/xel2");
  EXPECT_EQ(options.ReleaseDir, "/srv/r");
  EXPECT_EQ(options.JobActions,
            (std::vector<std::string>{"compare_files", "get_file", "authentication"}));
  EXPECT_EQ(options.FailActions, std::vector<std::string>{"authentication"});
  EXPECT_EQ(options.FailFormat, TErrorFormat::kXelText);
  // The negative fail code is given in the = spelling, as one argument, and fits a 32-bit int.
  EXPECT_EQ(options.FailCode, -2147467260);
  EXPECT_TRUE(options.FailIgnorable);
  EXPECT_EQ(options.FailPartSizeFile, 2);
  EXPECT_EQ(options.InjectNames, (std::vector<std::string>{"..\\x.txt", "\\\\host\\share\\y"}));
  EXPECT_EQ(options.PackLevel, 9);
  // The value "all" sets AllJobs instead of adding an entry named all.
  EXPECT_TRUE(ParseOptions({"--jobs", "all"}).AllJobs);
}

TEST(Options, TheLimitsOfTheHttpFaceAreSetInBytesAndSeconds) {
  // --keep-alive-timeout lands in IdleTimeout. --max-inflated-bytes lands on the options
  // themselves rather than in HttpLimits.
  const TServerOptions options = ParseOptions(
      {"--threads=4", "--max-connections", "300", "--max-header-bytes=4096",
       "--max-body-bytes=1000000", "--max-inflated-bytes=2000000", "--max-buffered-bytes=9000000",
       "--read-timeout=3", "--request-timeout=7", "--keep-alive-timeout=5", "--write-timeout=9"});
  const TConnectionLimits& limits = options.HttpLimits;
  EXPECT_EQ(limits.Threads, 4);
  EXPECT_EQ(limits.MaxConnections, 300u);
  EXPECT_EQ(limits.Frame.MaxHeaderBytes, 4096u);
  EXPECT_EQ(limits.Frame.MaxBodyBytes, 1000000u);
  EXPECT_EQ(options.MaxInflatedBytes, 2000000u);
  EXPECT_EQ(limits.MaxBufferedBytes, 9000000u);
  EXPECT_EQ(limits.ReadTimeout, std::chrono::seconds(3));
  EXPECT_EQ(limits.RequestTimeout, std::chrono::seconds(7));
  EXPECT_EQ(limits.IdleTimeout, std::chrono::seconds(5));
  EXPECT_EQ(limits.WriteTimeout, std::chrono::seconds(9));
}

TEST(Options, TheCorbaFaceIsAskedForWithItsPortAndItsTlsFilesComeTogether) {
  const TServerOptions options =
      ParseOptions({"--corba-port", "0", "--corba-host=127.0.0.2", "--corba-ssl-cert", "s.crt",
                    "--corba-ssl-key", "s.key", "--corba-ssl-ca", "ca.crt"});
  EXPECT_EQ(options.CorbaPort, 0);
  EXPECT_EQ(options.CorbaHost, "127.0.0.2");
  EXPECT_EQ(options.CorbaSslCert, "s.crt");
  EXPECT_EQ(options.CorbaSslKey, "s.key");
  EXPECT_EQ(options.CorbaSslCA, "ca.crt");
}

TEST(Options, UnusableCommandLinesAreRefused) {
  // Refused here: an unknown option; an argument without dashes; a missing value; a port of 65536
  // or -1, or one with trailing letters; a path without a leading slash; pack level 10; a value
  // for --help; an empty job entry or list; zero counts and sizes; 255 header bytes; a write
  // timeout of 86401. On the CORBA side, a TLS cert without both key and CA is refused, and so are
  // the TLS files given without --corba-port.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"release"},
      {"--port"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port", "80x"},
      {"--path", "xel2"},
      {"--pack-level", "10"},
      {"--help=yes"},
      {"--jobs", "a,,b"},
      {"--jobs", ""},
      {"--fail-format", "html"},
      {"--fail-part-size", "0"},
      {"--threads", "0"},
      {"--max-connections", "0"},
      {"--max-header-bytes", "255"},
      {"--max-body-bytes", "0"},
      {"--read-timeout", "0"},
      {"--write-timeout", "86401"},
      {"--corba-port", "65536"},
      {"--corba-port", "0", "--corba-ssl-cert", "s.crt"},
      {"--corba-port", "0", "--corba-ssl-cert", "s.crt", "--corba-ssl-key", "s.key"},
      {"--corba-ssl-cert", "s.crt", "--corba-ssl-key", "s.key", "--corba-ssl-ca", "ca.crt"},
  };
  for (const auto& args : cases) {
    // The trace shows the first one or two arguments of the failing case.
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_THROW(ParseOptions(args), EOptionError);
  }
}

}  // namespace
}  // namespace xel2::appserver
