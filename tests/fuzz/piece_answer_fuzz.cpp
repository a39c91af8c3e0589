// Arbitrary server text through the client's reading of a file piece: the answer's root, its
// FILE text through the Base64 decoder, part_size, finished and time. None may crash, hang or
// allocate without bound; the readers fail only with the exceptions they document. The digits
// cut out of an answer before it is parsed are exactly what the answer parsed whole gives. A
// decoder kept across inputs, as one is kept across the pieces of an update, gives what a fresh
// one gives, never more bytes than the text can hold, and bytes encoded again decode to the
// same.
//
// The first byte chooses what the rest is: an answer as it came, the FILE text of an answer
// built around it (so that random text reaches the decoder as often as the parser), or text
// for the decoder alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base64_decoder.h"
#include "engine/piece_text.h"
#include "engine/server_protocol.h"
#include "util/exceptions.h"
#include "util/sys_utils.h"
#include "util/xml.h"

namespace {

using namespace xel2;

// An encoder of its own, so that the check does not lean on the code it checks.
std::string Encode(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t group = uint32_t{bytes[i]} << 16 |
                           (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

TBase64Decoder& KeptDecoder() {
  static TBase64Decoder decoder;
  return decoder;
}

// The piece's bytes as the kept decoder gives them, checked against a fresh decoder and a
// second round; empty for text that is no Base64.
std::vector<uint8_t> DecodeChecked(std::string_view text) {
  std::vector<uint8_t> kept;
  try {
    const std::span<const uint8_t> bytes = KeptDecoder().Decode(text);
    kept.assign(bytes.begin(), bytes.end());
  } catch (const EConvertError&) {
    TBase64Decoder fresh;
    try {
      fresh.Decode(text);
    } catch (const EConvertError&) {
      return {};
    }
    std::abort();
  }
  if (kept.size() > TBase64Decoder::MaxDecodedSize(text.size())) std::abort();
  TBase64Decoder fresh;
  const std::span<const uint8_t> again = fresh.Decode(text);
  if (!std::equal(again.begin(), again.end(), kept.begin(), kept.end())) std::abort();
  const std::span<const uint8_t> round = fresh.Decode(Encode(kept));
  if (!std::equal(round.begin(), round.end(), kept.begin(), kept.end())) std::abort();
  return kept;
}

// The FILE text of the answer parsed whole; nullopt when that fails or finds none.
std::optional<std::string> WholeFileText(std::string_view answer) {
  try {
    const XmlNode data = FindElementByTagName(LoadXMLRoot(answer), "FILE");
    if (data) return data.Text();
  } catch (const Exception&) {
  }
  return std::nullopt;
}

// What FetchPieces reads of one answer; the documented exceptions end it as they end a fetch.
// The digits cut out before parsing must be exactly what the answer parsed whole gives.
void ReadPiece(std::string_view answer) {
  const std::optional<std::string> whole = WholeFileText(answer);
  const TPieceText text{std::string(answer)};
  XmlNode root;
  try {
    root = LoadXMLRoot(text.Parsed());
  } catch (const Exception&) {
    if (whole) std::abort();
    return;
  }
  const XmlNode data = FindElementByTagName(root, "FILE");
  if (!data) {
    if (whole) std::abort();
    return;
  }
  std::string split;
  const std::string_view digits = text.Data(data.TextView(split));
  if (!whole || *whole != digits) std::abort();
  try {
    const std::vector<uint8_t> bytes = DecodeChecked(digits);
    try {
      static_cast<void>(ParsePartSize(root.Attribute("part_size")) ==
                        static_cast<int64_t>(bytes.size()));
    } catch (const EConvertError&) {
    }
    if (ParseFinished(root.Attribute("finished").value_or(""))) {
      DosFileTime(TextToDateTime(root.Attribute("time").value_or("")));
    }
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      ReadPiece(rest);
      break;
    case 1:
      ReadPiece("<CLIENTUPDATE part_size=\"" + std::to_string(rest.size() / 4 * 3) +
                "\" finished=\"" + (data[0] & 8 ? "true" : "false") +
                "\" time=\"2024-05-17 10:11:12.345\"><FILE>" + rest + "</FILE></CLIENTUPDATE>");
      break;
    default:
      DecodeChecked(rest);
      break;
  }
  return 0;
}
