// Turning an imported .reg file into the UTF-8 text the parser reads. A
// conversion error names the byte offset in the file, as a line number would
// mean little before the text is decoded.
#include "config_stores/registry_text_encoding.h"

#include <cstdint>

namespace vltr::reg {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// Appends one code point as UTF-8.
void appendUtf8(std::uint32_t codePoint, std::string &out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Converts UTF-16 code units (after the mark) to UTF-8.
std::optional<std::string> utf16ToUtf8(std::string_view units, bool littleEndian,
                                       std::string *error) {
  // Offsets in messages count from the start of the file, mark included.
  constexpr std::size_t kMarkSize = 2;
  if (units.size() % 2 != 0) {
    *error = "UTF-16 text with an odd number of bytes (the file is cut short)";
    return std::nullopt;
  }
  auto unitAt = [&](std::size_t at) {
    auto first = static_cast<std::uint8_t>(units[at]);
    auto second = static_cast<std::uint8_t>(units[at + 1]);
    return static_cast<std::uint16_t>(littleEndian ? first | (second << 8) : (first << 8) | second);
  };
  std::string out;
  out.reserve(units.size() / 2);
  for (std::size_t at = 0; at < units.size(); at += 2) {
    std::uint32_t unit = unitAt(at);
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      *error = "UTF-16 text with a lone low surrogate at byte " + std::to_string(at + kMarkSize);
      return std::nullopt;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = at + 2 < units.size() ? unitAt(at + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        *error = "UTF-16 text with a lone high surrogate at byte " + std::to_string(at + kMarkSize);
        return std::nullopt;
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    appendUtf8(unit, out);
  }
  return out;
}

} // namespace

std::optional<std::string> decodeRegFileText(std::string_view bytes, std::string *error) {
  if (bytes.starts_with(kUtf8Mark))
    return std::string(bytes.substr(kUtf8Mark.size()));
  if (bytes.starts_with(kUtf16LeMark))
    return utf16ToUtf8(bytes.substr(kUtf16LeMark.size()), true, error);
  if (bytes.starts_with(kUtf16BeMark))
    return utf16ToUtf8(bytes.substr(kUtf16BeMark.size()), false, error);
  return std::string(bytes);
}

} // namespace vltr::reg
