#include "appserver/base64_text.h"

#include <immintrin.h>
#include <openssl/evp.h>

#include "platform/cpu_features.h"

namespace xel2::appserver {
namespace {

// Encodes 24 bytes into 32 characters per round while at least 28 bytes are left (each round
// reads 4 bytes beyond its 24); answers how many bytes it took.
__attribute__((target("avx2"))) size_t EncodeBlocksAvx2(const uint8_t* in, size_t size, char* out) {
  // Each group of three bytes s0 s1 s2 spread over four: s1 s0 s2 s1, so that each output
  // character's six bits lie in one 16-bit half, where one multiplication moves them.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // The offset from a six-bit value to its character, by the value's range: 0-25 'A',
  // 26-51 'a', 52-61 '0', 62 '+', 63 '/'.
  const __m256i offsets =
      _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,  //
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  size_t done = 0;
  while (size - done >= 28) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12));
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_set_m128i(high, low), spread);
    const __m256i first = _mm256_mulhi_epu16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0fc0fc00)),
                                             _mm256_set1_epi32(0x04000040));
    const __m256i second = _mm256_mullo_epi16(
        _mm256_and_si256(bytes, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(first, second);
    // 0 for 0-25 (then 13 below), 1-12 for 52-63; 26-51 give 0 and stay 0.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i capital = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    range = _mm256_or_si256(range, _mm256_and_si256(capital, _mm256_set1_epi8(13)));
    const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
    out += 32;
    done += 24;
  }
  return done;
}

}  // namespace

size_t Base64Size(size_t byteCount) {
  return 4 * ((byteCount + 2) / 3);
}

void AppendBase64(const TBytes& bytes, std::string& text) {
  const size_t start = text.size();
  // EVP_EncodeBlock ends its output with a NUL, which the resize drops again.
  text.resize(start + Base64Size(bytes.size()) + 1);
  char* out = text.data() + start;
  const size_t fast = platform::HasAvx2() ? EncodeBlocksAvx2(bytes.data(), bytes.size(), out) : 0;
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + fast / 3 * 4),
                                      bytes.data() + fast, static_cast<int>(bytes.size() - fast));
  text.resize(start + fast / 3 * 4 + static_cast<size_t>(written));
}

}  // namespace xel2::appserver
