/*
 * Checks that AppendBase64 writes the same text as OpenSSL's EVP_EncodeBlock for random bytes of
 * every length from 0 to 99 and of 100000. It also checks that AppendBase64 appends after text
 * already present in the string.
 */
#include "appserver/base64_text.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace xel2::appserver {
namespace {

std::string OpenSslBase64(const TBytes& bytes) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. The resize to the
  // returned count drops it.
  std::string text(Base64Size(bytes.size()) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(written));
  return text;
}

TEST(Base64TextTest, EqualsOpenSslForEveryByteValueAtEveryLength) {
  // A fixed seed makes a failing length repeat the same bytes on each run.
  std::mt19937 random(3);
  // Lengths around the 24-byte rounds and the bytes they read ahead, and a whole piece.
  std::vector<size_t> lengths;
  for (size_t n = 0; n < 100; ++n) lengths.push_back(n);
  lengths.push_back(100000);
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    TBytes bytes(length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    std::string text = "head";
    AppendBase64(bytes, text);
    EXPECT_EQ(text, "head" + OpenSslBase64(bytes));
  }
}

}  // namespace
}  // namespace xel2::appserver
