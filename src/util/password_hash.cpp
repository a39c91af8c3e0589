#include "util/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/codepage.h"
#include "util/text_utils.h"

namespace xel2 {

std::string PasswordHash(std::string_view text) {
  std::string bytes = platform::Utf8ToAnsi(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  const int done = EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  // The converted copy is the password itself; it must not linger in freed memory.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (done != 1) throw std::runtime_error("MD5 digest failed");
  return "ver3:" + HexText(digest, size, true);
}

}  // namespace xel2
