// Fuzzes the decoding of imported .reg files: any bytes are decoded without
// reading past them; a text without a byte order mark comes back unchanged;
// converted UTF-16 is valid UTF-8 that encodes back to exactly the units it
// came from; and whatever decodes is then parsed as an import would be.
#include "config_stores/registry_file.h"
#include "config_stores/registry_text_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Decodes one UTF-8 sequence at pos (advancing it); false on malformed UTF-8.
bool nextCodePoint(std::string_view text, std::size_t &pos, std::uint32_t &codePoint) {
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  std::uint8_t lead = byte(pos);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || pos + length > text.size())
    return false;
  codePoint = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80)
      return false;
    codePoint = (codePoint << 6) | (byte(pos + i) & 0x3F);
  }
  static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return false;
  pos += length;
  return true;
}

// The UTF-16 bytes of valid UTF-8 text; aborts on invalid UTF-8.
std::string toUtf16(std::string_view text, bool littleEndian) {
  std::string out;
  auto unit = [&](std::uint32_t value) {
    char high = static_cast<char>(value >> 8);
    char low = static_cast<char>(value & 0xFF);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    std::uint32_t codePoint = 0;
    if (!nextCodePoint(text, pos, codePoint))
      std::abort(); // converted UTF-16 must be valid UTF-8
    if (codePoint < 0x10000) {
      unit(codePoint);
      continue;
    }
    codePoint -= 0x10000;
    unit(0xD800 + (codePoint >> 10));
    unit(0xDC00 + (codePoint & 0x3FF));
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::string error;
  auto text = vltr::reg::decodeRegFileText(bytes, &error);
  bool littleEndian = bytes.starts_with("\xFF\xFE");
  bool bigEndian = bytes.starts_with("\xFE\xFF");
  if (!text) {
    if (error.empty() || !(littleEndian || bigEndian))
      std::abort(); // only UTF-16 can be refused, and always with a reason
    return 0;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    if (*text != bytes.substr(3))
      std::abort();
  } else if (littleEndian || bigEndian) {
    if (toUtf16(*text, littleEndian) != bytes.substr(2))
      std::abort();
  } else if (*text != bytes) {
    std::abort();
  }
  vltr::reg::ParseResult parsed = vltr::reg::parseRegText(*text);
  if (!parsed.ok && (parsed.errorLine == 0 || parsed.error.empty()))
    std::abort();
  return 0;
}
