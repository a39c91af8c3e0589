/*
 * Makes a full set of keys and certificates on the first call to SharedTestCertificates, by
 * running the openssl command through RunTool inside one TempDir, and hands out their paths.
 * CertificateMaker wraps the single openssl calls and writes only below that folder.
 * CertificateStore owns both the folder and the TestCertificates it fills, so the files last as
 * long as the store. Each CA must exist before anything it signs, and each key before Protect or
 * Concatenate reads it. A failing command throws out of the store's constructor.
 */
#include "support/test_certificates.h"

#include <memory>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace xel2::testing {

namespace {

// An absolute path, because Command does not search PATH.
constexpr char kOpenSsl[] = "/usr/bin/openssl";
constexpr char kClientSubject[] = "xel2-test-client";

class CertificateMaker {
 public:
  explicit CertificateMaker(const TempDir& dir) : dir_(dir) {}

  // Each call goes through RunTool, so a failing openssl run throws with its output, and no run
  // lasts longer than kToolTimeout.
  void Run(std::vector<std::string> arguments) { RunTool({kOpenSsl, std::move(arguments)}); }

  // A self-signed CA certificate and its key.
  void MakeCa(const std::string& name) {
    // -nodes leaves the key unencrypted. The CA:TRUE and keyCertSign extensions let the
    // certificate sign others, so MakeSigned can name it as ca.
    Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", dir_ / (name + ".key"), "-out", dir_ / (name + ".pem"), "-days", "2", "-subj",
         "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"});
  }

  // A key and a certificate for it signed by the CA named ca, with the given extensions, valid
  // from now for days days (a negative count: it ended before it began, so it has expired).
  void MakeSigned(const std::string& name, const std::string& subject,
                  const std::string& extensions, const std::string& ca = "ca",
                  const std::string& days = "2") {
    // x509 -req takes the extensions from the file named by -extfile; callers put one extension on
    // each line.
    const std::string extFile = dir_.WriteFile(name + ".ext", extensions);
    Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         dir_ / (name + ".key"), "-out", dir_ / (name + ".csr"), "-subj", "/CN=" + subject});
    // -CAcreateserial creates the CA's serial file when it is missing, so one CA can sign several
    // certificates in turn.
    Run({"x509", "-req", "-in", dir_ / (name + ".csr"), "-CA", dir_ / (ca + ".pem"), "-CAkey",
         dir_ / (ca + ".key"), "-CAcreateserial", "-out", dir_ / (name + ".pem"), "-days", days,
         "-extfile", extFile});
  }

  // A key and a certificate for 127.0.0.1 that signs itself, so no CA vouches for it.
  void MakeSelfSigned(const std::string& name) {
    Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", dir_ / (name + ".key"), "-out", dir_ / (name + ".pem"), "-days", "2", "-subj",
         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-addext",
         "extendedKeyUsage=serverAuth"});
  }

  // Writes key again, encrypted with AES-256 under kClientKeyPassword, as protectedKey; both names
  // are relative to the folder.
  void Protect(const std::string& key, const std::string& protectedKey) {
    Run({"pkey", "-in", dir_ / key, "-out", dir_ / protectedKey, "-aes256", "-passout",
         std::string("pass:") + kClientKeyPassword});
  }

  // A folder named name holding a copy of the CA certificate ca, found by its subject's hash.
  std::string HashedCaFolder(const std::string& ca, const std::string& name) {
    // The copy goes in first so the folder holds only this CA; rehash then adds the entry named by
    // the subject hash, which is how a lookup finds it.
    dir_.WriteFile(name + "/" + ca + ".pem", dir_.ReadFile(ca + ".pem"));
    Run({"rehash", dir_ / name});
    return dir_ / name;
  }

  // Joins two files of the folder into a third, e.g. the client certificate and then its key, so
  // one PEM file carries both; answers the new file's full path.
  std::string Concatenate(const std::string& first, const std::string& second,
                          const std::string& name) {
    return dir_.WriteFile(name, dir_.ReadFile(first) + dir_.ReadFile(second));
  }

 private:
  const TempDir& dir_;
};

// dir is declared before files, so it is built first; the constructor body then creates every file
// in it through the maker.
struct CertificateStore {
  TempDir dir;
  TestCertificates files;

  CertificateStore() {
    CertificateMaker maker(dir);
    maker.MakeCa("ca");
    maker.MakeCa("other-ca");
    maker.MakeSigned("server", "127.0.0.1",
                     "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n");
    maker.MakeSigned("other-server", "127.0.0.1",
                     "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n", "other-ca");
    maker.MakeSigned("wrong-name-server", "elsewhere.invalid",
                     "subjectAltName=DNS:elsewhere.invalid\nextendedKeyUsage=serverAuth\n");
    // A days count of -1 puts the certificate's end before its start, so it is already expired
    // when made.
    maker.MakeSigned("expired-server", "127.0.0.1",
                     "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n", "ca", "-1");
    maker.MakeSelfSigned("self-signed-server");
    maker.MakeSigned("client", kClientSubject, "extendedKeyUsage=clientAuth\n");
    maker.Protect("client.key", "client-protected.key");
    files.CaCert = dir / "ca.pem";
    files.OtherCaCert = dir / "other-ca.pem";
    files.OtherCaDir = maker.HashedCaFolder("other-ca", "other-ca-folder");
    files.ServerCert = dir / "server.pem";
    files.ServerKey = dir / "server.key";
    files.OtherServerCert = dir / "other-server.pem";
    files.OtherServerKey = dir / "other-server.key";
    files.WrongNameServerCert = dir / "wrong-name-server.pem";
    files.WrongNameServerKey = dir / "wrong-name-server.key";
    files.ExpiredServerCert = dir / "expired-server.pem";
    files.ExpiredServerKey = dir / "expired-server.key";
    files.SelfSignedServerCert = dir / "self-signed-server.pem";
    files.SelfSignedServerKey = dir / "self-signed-server.key";
    files.ClientCert = dir / "client.pem";
    files.ClientKey = dir / "client.key";
    files.ClientProtectedKey = dir / "client-protected.key";
    // The certificate comes first and the key second, in one file.
    files.ClientCertWithKey = maker.Concatenate("client.pem", "client.key", "client-with-key.pem");
    files.ClientCertWithProtectedKey =
        maker.Concatenate("client.pem", "client-protected.key", "client-with-protected-key.pem");
    files.ClientSubject = kClientSubject;
  }
};

}  // namespace

// A function-local static is built once, on the first call, with thread-safe initialisation. If
// the constructor throws, the next call tries again. The unique_ptr destroys the store at program
// exit, and the TempDir then removes the files.
const TestCertificates& SharedTestCertificates() {
  static const std::unique_ptr<CertificateStore> store = std::make_unique<CertificateStore>();
  return store->files;
}

}  // namespace xel2::testing
