// The text of an e-mail as the SMTP client sends it: transparency, the
// encodings of non-ASCII text and the header lines.
#include "network/smtp_message.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace vltr::smtp;

namespace {

// Reads quoted-printable back, soft breaks removed (to check round trips).
std::string decodeQuotedPrintable(const std::string &text) {
  // "=" followed by CRLF is a soft break and is dropped. Any other "=" takes the next two
  // characters as a hexadecimal byte, so this decoder expects well-formed input.
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      result += text[i];
      continue;
    }
    if (text.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
      continue;
    }
    result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return result;
}

// Each alphabet character adds 6 bits, and a byte is emitted whenever 8 or more bits are pending.
// Padding and any other character are skipped. For example, "QQ==" gives 16, then 16<<6|16 = 1040
// with 12 bits; 4 bits remain, and 1040>>4 & 0xff = 65, which is 'A'.
std::string decodeBase64(const std::string &text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string result;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    std::size_t digit = alphabet.find(c);
    if (digit == std::string::npos)
      continue;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      result += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return result;
}

// Every line start doubles one dot; bare LF and bare CR both become CRLF; a dot inside a line is
// untouched. For "..", only the first dot is doubled, giving three dots.
TEST(SmtpMessage, TransparencyDoublesLeadingDotsAndEndsLinesWithCrLf) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\n.\r\nb", "a\r\n..\r\nb"},
      {".first", "..first"},
      {"a\n.\nQUIT\n", "a\r\n..\r\nQUIT\r\n"},
      {"a\r.x", "a\r\n..x"},
      {"a.b\r\n c", "a.b\r\n c"},
      {"..", "..."},
      {"", ""},
  };
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(Transparent(text), expected) << text;
}

// Each text must decode back exactly, and every encoded line must be at most 76 characters, must
// not end in a space, and must be ASCII. The texts cover "=", a trailing blank, a tab, long runs,
// high bytes, CRLF, a 76-character line ending in "=", NUL and DEL.
TEST(SmtpMessage, QuotedPrintableRoundTripsWithShortLines) {
  const std::vector<std::string> texts = {"Drucker gestört",
                                          "a = b",
                                          "blank at the end ",
                                          "tab\tinside",
                                          std::string(200, 'x'),
                                          std::string(50, '\xc3') + std::string(50, '\xa9'),
                                          "line one\r\nline two ü\r\n",
                                          std::string(75, 'y') + "=",
                                          std::string("\0\x7f", 2)};
  for (const std::string &text : texts) {
    SCOPED_TRACE(text);
    std::string encoded = QuotedPrintable(text);
    EXPECT_EQ(decodeQuotedPrintable(encoded), text);
    // Walks the encoded text line by line between CRLFs. On the last line, end is the size, so at
    // passes the size and the loop stops.
    for (std::size_t at = 0, end; at < encoded.size(); at = end + 2) {
      end = encoded.find("\r\n", at);
      if (end == std::string::npos)
        end = encoded.size();
      EXPECT_LE(end - at, 76u) << encoded;
      EXPECT_NE(encoded[end - 1], ' ');
    }
    EXPECT_TRUE(IsAscii(encoded));
  }
  // Non-ASCII bytes become =XX, "=" becomes =3D and the final space becomes =20, while the inner
  // spaces stay as they are.
  EXPECT_EQ(QuotedPrintable("Grüße = 1 "), "Gr=C3=BC=C3=9Fe =3D 1=20");
}

TEST(SmtpMessage, NonAsciiSubjectBecomesWholeEncodedWords) {
  EXPECT_EQ(EncodedSubject("Paper jam", "UTF-8"), "Paper jam");
  EXPECT_EQ(EncodedSubject("Störung", "UTF-8"), "=?UTF-8?B?U3TDtnJ1bmc=?=");
  // 60 two-byte characters need several words; none may split a character.
  std::string longSubject;
  for (int i = 0; i < 60; ++i)
    longSubject += "ü";
  // Every word between the folds, which are CRLF plus a space, must fit in 75 characters and start
  // with the charset's prefix. A UTF-8 word must decode on its own to valid UTF-8. For both
  // charsets, the joined bytes equal the input bytes unchanged.
  for (const std::string charset : {"UTF-8", "windows-1252"}) {
    std::string encoded = EncodedSubject(longSubject, charset);
    std::string decoded;
    std::string prefix = "=?" + charset + "?B?";
    for (std::size_t at = 0; at < encoded.size();) {
      std::size_t end = encoded.find("?=", at);
      ASSERT_NE(end, std::string::npos);
      std::string word = encoded.substr(at, end + 2 - at);
      EXPECT_LE(word.size(), 75u);
      ASSERT_EQ(word.rfind(prefix, 0), 0u) << word;
      std::string part = decodeBase64(word.substr(prefix.size(), word.size() - prefix.size() - 2));
      if (charset == "UTF-8") {
        EXPECT_TRUE(IsUtf8(part));
      }
      decoded += part;
      at = end + 2;
      if (encoded.compare(at, 3, "\r\n ") == 0)
        at += 3;
    }
    EXPECT_EQ(decoded, longSubject);
  }
}

// The rejected cases are a lone Latin-1 byte, a truncated sequence, two overlong forms, a
// surrogate, and a value above the Unicode range.
TEST(SmtpMessage, Utf8Check) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"plain", true},         {"gestört", true},
      {"\xe2\x82\xac", true},  {"\xf0\x9f\x96\xa8", true},
      {"gest\xf6rt", false},   {"\xc3", false},
      {"\xc0\xaf", false},     {"\xe0\x80\xaf", false},
      {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false},
  };
  for (const auto &[text, valid] : cases)
    EXPECT_EQ(IsUtf8(text), valid) << text;
}

TEST(SmtpMessage, DateInLocalTimeWithItsOffset) {
  // getenv's pointer may not survive setenv, so the old value is copied. The flag saved still
  // records whether TZ was set at all.
  const char *saved = std::getenv("TZ");
  std::string savedZone = saved != nullptr ? saved : "";
  const std::time_t newYear2026 = 1767225600; // Thu, 01 Jan 2026 00:00:00 UTC
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"UTC0", "Thu, 01 Jan 2026 00:00:00 +0000"},
      {"CET-1", "Thu, 01 Jan 2026 01:00:00 +0100"},
      {"NST3:30", "Wed, 31 Dec 2025 20:30:00 -0330"},
  };
  for (const auto &[zone, expected] : cases) {
    // Each zone is a POSIX TZ string. tzset() makes the new zone take effect before formatting,
    // and the original zone is restored or unset afterwards.
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(RfcDate(newYear2026), expected) << zone;
  }
  if (saved != nullptr)
    setenv("TZ", savedZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The header lines and body encoding chosen for each kind of message.
TEST(SmtpMessage, HeaderAndEncodingByContent) {
  struct Case {
    const char *name;
    MessageParts parts;
    bool server8Bit;
    std::string head; // the header after To (Date and Message-ID removed)
    std::string body; // the body as sent, before the final "\r\n\r\n.\r\n"
    bool eightBit;
  };
  // A sender that is not an address gives no From line. A line of 999 bytes forces
  // quoted-printable even for an 8-bit server. Line breaks in the subject become a space, and
  // those in the recipient list become ", ".
  const std::vector<Case> cases = {
      {"ASCII, sender not an address",
       {"a@x", "Velorin/TR", "Jam", "Body"},
       true,
       "Subject: Jam\r\n",
       "Body",
       false},
      {"ASCII, sender in angle brackets",
       {"a@x", "<m@example.org>", "Jam", "Body"},
       false,
       "Subject: Jam\r\nFrom: m@example.org\r\n",
       "Body",
       false},
      {"UTF-8 body, server takes 8 bits",
       {"a@x", "m@x.org", "Jam", "gestört"},
       true,
       "Subject: Jam\r\nFrom: m@x.org\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
       "charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n",
       "gestört",
       true},
      {"UTF-8 body, 7-bit server",
       {"a@x", "m@x.org", "Jam", "gestört"},
       false,
       "Subject: Jam\r\nFrom: m@x.org\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
       "charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "gest=C3=B6rt",
       false},
      {"UTF-8 body with a line too long for SMTP",
       {"a@x", "m@x.org", "J", std::string(999, 'x') + "ö"},
       true,
       "",
       "",
       false},
      {"ANSI body",
       {"a@x", "m@x.org", "Jam", "gest\xf6rt"},
       true,
       "Subject: Jam\r\nFrom: m@x.org\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
       "charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n",
       "gest\xf6rt",
       true},
      {"non-ASCII subject only",
       {"a@x", "m@x.org", "Störung", "Body"},
       true,
       "Subject: =?UTF-8?B?U3TDtnJ1bmc=?=\r\nFrom: m@x.org\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 7bit\r\n",
       "Body",
       false},
      {"line breaks in subject and list",
       {"a@x\nb@x", "m@x.org", "Jam\r\nBcc: c@x", "Body"},
       false,
       "Subject: Jam Bcc: c@x\r\nFrom: m@x.org\r\n",
       "Body",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The time, identifier and host name are fixed, so the Date and Message-ID lines can be
    // rebuilt exactly below.
    BuiltMessage built = BuildMessage(c.parts, c.server8Bit, 1767225600, "0123.45", "printhost");
    EXPECT_EQ(built.eightBit, c.eightBit);
    // Every message ends with a blank line and the lone-dot terminator, 7 bytes in all, which are
    // stripped before the header is split off.
    ASSERT_EQ(built.data.substr(built.data.size() - 7), "\r\n\r\n.\r\n");
    const std::string data = built.data.substr(0, built.data.size() - 7);
    std::size_t headerEnd = data.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    std::string header = data.substr(0, headerEnd + 2);
    std::string toLine = header.substr(0, header.find("\r\n") + 2);
    EXPECT_EQ(toLine,
              std::string("To: ") + (c.parts.recipients == "a@x" ? "a@x" : "a@x, b@x") + "\r\n");
    // The Message-ID host is the sender's domain without a closing bracket, or the host-name
    // argument when the sender has no "@".
    std::string host = c.parts.sender == "Velorin/TR"
                           ? "printhost"
                           : c.parts.sender.substr(c.parts.sender.find('@') + 1);
    if (host.back() == '>')
      host.pop_back();
    const std::string stamp =
        "Date: " + RfcDate(1767225600) + "\r\nMessage-ID: <0123.45@" + host + ">\r\n";
    std::size_t stampAt = header.find(stamp);
    ASSERT_NE(stampAt, std::string::npos) << header;
    header.erase(stampAt, stamp.size());
    // An empty head marks the long-line case, where only the switch to quoted-printable is
    // checked.
    if (c.head.empty()) {
      EXPECT_NE(header.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
      continue;
    }
    EXPECT_EQ(header.substr(toLine.size()), c.head);
    EXPECT_EQ(data.substr(headerEnd + 4), c.body);
  }
}

} // namespace
