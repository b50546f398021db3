// Imported .reg files in the encodings they arrive in: UTF-16 as Registry
// Editor exports it, UTF-8 with or without a byte order mark, and UTF-16 that
// is cut short or broken.
#include "config_stores/registry_text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vltr::reg::decodeRegFileText;

// The UTF-16 bytes of code units, in the byte order asked for.
std::string utf16(const std::vector<char16_t> &units, bool littleEndian) {
  // Each code unit becomes two bytes, low then high when little-endian and high then low
  // otherwise. For example, 0x20AC gives AC 20 little-endian and 20 AC big-endian.
  std::string bytes;
  for (char16_t unit : units) {
    // The mask keeps the low byte and the shift keeps the high one. char16_t is unsigned, so the
    // shift brings in zeros.
    char low = static_cast<char>(unit & 0xFF);
    char high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}

// These are the two byte order marks the decoder reads to choose the byte order of what follows.
// Each UTF-16 case below starts with one of them.
const std::string kLeMark = "\xFF\xFE";
const std::string kBeMark = "\xFE\xFF";

TEST(RegistryTextEncoding, ConvertsOrKeepsEachForm) {
  struct Case {
    const char *what;
    std::string bytes;
    std::string text;
  };
  // The expected texts are UTF-8. U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC. The pair D83D
  // DE00 joins into U+1F600, written as F0 9F 98 80. Without a mark, bytes pass unchanged even
  // when they are not valid UTF-8, and so does an FF FE that is not at the start.
  const std::vector<Case> cases = {
      {"UTF-16 LE header with CRLF, as Registry Editor writes it",
       kLeMark + utf16({'R', 'e', 'g', '\r', '\n'}, true), "Reg\r\n"},
      {"UTF-16 LE two- and three-byte characters", kLeMark + utf16({0x00E9, 0x20AC}, true),
       "\xC3\xA9\xE2\x82\xAC"},
      {"UTF-16 LE surrogate pair", kLeMark + utf16({0xD83D, 0xDE00}, true), "\xF0\x9F\x98\x80"},
      {"UTF-16 LE NUL stays a byte", kLeMark + utf16({'a', 0, 'b'}, true), std::string("a\0b", 3)},
      {"UTF-16 BE", kBeMark + utf16({'A', 0x00E9}, false), "A\xC3\xA9"},
      {"UTF-16 mark alone", kLeMark, ""},
      {"UTF-8 mark removed", "\xEF\xBB\xBFWindows", "Windows"},
      {"no mark: bytes as they are", "caf\xE9 \xFF\xFE", "caf\xE9 \xFF\xFE"},
      {"empty", "", ""},
  };
  // SCOPED_TRACE puts the case's description into any failure message. The ASSERT ends the whole
  // test at the first case that fails to decode.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto text = decodeRegFileText(c.bytes, &error);
    ASSERT_TRUE(text.has_value()) << error;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(RegistryTextEncoding, BrokenUtf16IsRefusedWithItsPlace) {
  struct Case {
    const char *what;
    std::string bytes;
    std::string error;
  };
  // Byte places count from the start of the file, mark included. The mark fills bytes 0-1 and 'a'
  // fills bytes 2-3, so a trailing 0xD83D sits at byte 4. In the BE case, 'a' and 'b' fill bytes
  // 2-5, so the low surrogate starts at byte 6. The odd case has 2+2+1 = 5 bytes.
  const std::vector<Case> cases = {
      {"odd byte count", kLeMark + utf16({'a'}, true) + "b", "odd number of bytes"},
      {"high surrogate at the end", kLeMark + utf16({'a', 0xD83D}, true),
       "lone high surrogate at byte 4"},
      {"high surrogate before a plain unit", kLeMark + utf16({0xD83D, 'a'}, true),
       "lone high surrogate at byte 2"},
      {"low surrogate first", kBeMark + utf16({'a', 'b', 0xDE00}, false),
       "lone low surrogate at byte 6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(decodeRegFileText(c.bytes, &error).has_value());
    // Only a substring of the error is checked, so the message may carry other words around the
    // reason and the place.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

} // namespace
