// ASCII text rules: only A-Z fold, so neighbours of the letters in the code
// table and bytes of other scripts stay apart; blanks are space and tab
// only; hex digits are exactly 0-9, a-f and A-F.
#include "foundation/ascii_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace ascii = vltr::ascii;

TEST(AsciiText, OnlyAsciiLettersCompareWithoutCase) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"Content-Length", "content-LENGTH", true},
      {"AZ", "az", true},
      {"abc", "abcd", false},
      {"", " ", false},
      // One bit apart from a letter's other case, but not letters.
      {"@", "`", false},
      {"[", "{", false},
      {"^", "~", false},
      {"0", "\x10", false},
      // Latin-1 A with diaeresis and its lower case; UTF-8 lead bytes.
      {"\xC4", "\xE4", false},
      {"\xC3\x84", "\xC3\xA4", false},
      {"Printer\xC4", "printer\xC4", true},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(ascii::equalIgnoringCase(c.a, c.b), c.equal);
    EXPECT_EQ(ascii::equalIgnoringCase(c.b, c.a), c.equal);
    EXPECT_EQ(ascii::lowerCase(c.a) == ascii::lowerCase(c.b), c.equal);
  }
  EXPECT_EQ(ascii::lowerCase("MiXeD @[`{ \xC4\xD6"), "mixed @[`{ \xC4\xD6");
  EXPECT_EQ(ascii::lowerCase(""), "");
}

TEST(AsciiText, PrefixesAndSearches) {
  EXPECT_TRUE(ascii::startsWithIgnoringCase("GET / HTTP/1.0", "get"));
  EXPECT_TRUE(ascii::startsWithIgnoringCase("POST", "post"));
  EXPECT_TRUE(ascii::startsWithIgnoringCase("anything", ""));
  EXPECT_FALSE(ascii::startsWithIgnoringCase("PO", "post"));
  EXPECT_FALSE(ascii::startsWithIgnoringCase("", "a"));
  EXPECT_FALSE(ascii::startsWithIgnoringCase("@ET", "`et"));

  struct Case {
    std::string text;
    std::string needle;
    std::size_t from;
    std::size_t found;
  };
  constexpr std::size_t npos = std::string_view::npos;
  const std::vector<Case> cases = {
      {"Host: a\r\ncontent-length: 5\r\n", "Content-Length: ", 0, 9},
      {"xxCOOKIE:", "cookie:", 0, 2},
      // The last possible place, and one byte too short for it.
      {"abcDEF", "def", 0, 3},
      {"abcDE", "def", 0, npos},
      // A search from a later position skips an earlier match.
      {"name=1&NAME=2", "name", 0, 0},
      {"name=1&NAME=2", "name", 1, 7},
      {"name=1&NAME=2", "name", 8, npos},
      {"name", "name", 99, npos},
      // Empty text and empty needle find nothing.
      {"", "a", 0, npos},
      {"abc", "", 0, npos},
      {"", "", 0, npos},
      {"\xE4rger", "\xC4rger", 0, npos},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + " / " + c.needle + " from " + std::to_string(c.from));
    EXPECT_EQ(ascii::findIgnoringCase(c.text, c.needle, c.from), c.found);
    if (c.from == 0) {
      EXPECT_EQ(ascii::containsIgnoringCase(c.text, c.needle), c.found != npos);
    }
  }
}

TEST(AsciiText, BlanksAreSpaceAndTabOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {" ", ""},
      {" \t \t", ""},
      {"  key = value\t", "key = value"},
      {"a", "a"},
      {" a b ", "a b"},
      // Line ends, vertical tabs, form feeds and NBSP are content, not blanks.
      {"\r\n", "\r\n"},
      {" value\r", "value\r"},
      {"\v\f", "\v\f"},
      {"\xA0x\xA0", "\xA0x\xA0"},
      {std::string("\0 ", 2), std::string("\0", 1)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(ascii::trim(c.text), c.trimmed);
  }
  EXPECT_TRUE(ascii::isBlank(' '));
  EXPECT_TRUE(ascii::isBlank('\t'));
  for (char c : {'\r', '\n', '\v', '\f', '\0', 'x', '\xA0'})
    EXPECT_FALSE(ascii::isBlank(c)) << static_cast<int>(c);

  EXPECT_TRUE(ascii::hasLineBreak("a\rb"));
  EXPECT_TRUE(ascii::hasLineBreak("a\n"));
  EXPECT_FALSE(ascii::hasLineBreak(""));
  EXPECT_FALSE(ascii::hasLineBreak("a\tb\v"));
}

TEST(AsciiText, HexDigitsOfEitherCaseAndNothingElse) {
  const std::string digits = "0123456789abcdefABCDEF";
  const std::vector<int> values = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                   11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(ascii::hexDigit(digits[i]), values[i]) << digits[i];
  // The neighbours of each range, written out.
  for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xB0', '\xC1', '\xE1'})
    EXPECT_EQ(ascii::hexDigit(c), -1) << c;
}

} // namespace
