// Building the text of one e-mail; see smtp_message.h for the rules.
#include "network/smtp_message.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vltr::smtp {

namespace {

// SMTP's limit for a line, line end excluded (RFC 5321 4.5.3.1.6).
constexpr std::size_t kMaxSmtpLine = 998;
// Quoted-printable's line limit, counting the "=" of a soft break.
constexpr std::size_t kMaxQuotedPrintableLine = 76;
// Longest RFC 2047 encoded word, prefix and "?=" included.
constexpr std::size_t kMaxEncodedWord = 75;

// The lines of a text, split at CR LF, lone CR or lone LF.
std::vector<std::string> linesOf(const std::string &text) {
  // Starts with one empty line, so empty text gives one line and a trailing line end gives a
  // trailing empty line: "a\r\nb\r\n" gives "a", "b", ""; CR LF counts as one break.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      lines.emplace_back();
      continue;
    }
    lines.back() += c;
  }
  return lines;
}

bool hasLongLine(const std::string &text) {
  for (const std::string &line : linesOf(text))
    if (line.size() > kMaxSmtpLine)
      return true;
  return false;
}

// Line breaks inside a header value would start a header of their own.
std::string oneLine(const std::string &value, const char *replacement) {
  std::string result;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\r' && value[i] != '\n') {
      result += value[i];
      continue;
    }
    // A run of CR and LF collapses into one replacement: "a\r\n\r\nb" with ", " gives "a, b".
    while (i + 1 < value.size() && (value[i + 1] == '\r' || value[i + 1] == '\n'))
      ++i;
    result += replacement;
  }
  return result;
}

// Length of the UTF-8 sequence that begins with lead (1 for anything else).
std::size_t sequenceLength(unsigned char lead) {
  // Leads F0-F4 give 4 bytes, E0-EF 3, C2-DF 2; continuation bytes, C0, C1 and F5-FF give 1, which
  // IsUtf8 treats as invalid.
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  if (lead >= 0xE0)
    return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2)
    return 2;
  return 1;
}

} // namespace

std::string RfcDate(std::time_t now) {
  static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is seconds east of UTC, taken here in minutes: 3600 gives "+0100", and -16200 gives
  // -270 and "-0430".
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0)
    offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                days[local.tm_wday % 7], local.tm_mday, months[local.tm_mon % 12],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60,
                offset % 60);
  return text;
}

std::string Transparent(const std::string &text) {
  std::string result;
  result.reserve(text.size() + text.size() / 32 + 8);
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Every CR LF, lone CR or lone LF becomes CR LF, and a dot at a line start, the text's first
    // line included, is doubled: ".x" becomes "..x".
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      result += "\r\n";
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.')
      result += '.';
    result += c;
    lineStart = false;
  }
  return result;
}

std::string QuotedPrintable(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::vector<std::string> lines = linesOf(text);
  std::string result;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string &line = lines[n];
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      // Blanks at a line end would be lost in transport; so they are encoded.
      const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
      std::string token = literal ? std::string(1, static_cast<char>(c))
                                  : std::string{'=', hex[c >> 4], hex[c & 0xf]};
      // Room is kept for the "=" of a soft break, unless this is the line's end.
      std::size_t limit = last ? kMaxQuotedPrintableLine : kMaxQuotedPrintableLine - 1;
      if (width + token.size() > limit) {
        result += "=\r\n";
        width = 0;
      }
      result += token;
      width += token.size();
    }
    // No line end follows the last line, so the result ends in CR LF exactly when the input ended
    // in a line end.
    if (n + 1 < lines.size())
      result += "\r\n";
  }
  return result;
}

std::string Base64(const std::string &bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string result;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
    result += alphabet[(value >> 18) & 63];
    result += alphabet[(value >> 12) & 63];
    result += alphabet[(value >> 6) & 63];
    result += alphabet[value & 63];
  }
  // One or two leftover bytes give two or three characters padded with "=" to four: "Ma" gives
  // "TWE=".
  if (i < bytes.size()) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    result += alphabet[(value >> 18) & 63];
    result += alphabet[(value >> 12) & 63];
    result += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
    result += '=';
  }
  return result;
}

std::string EncodedSubject(const std::string &subject, const std::string &charset) {
  if (IsAscii(subject))
    return subject;
  const std::string prefix = "=?" + charset + "?B?";
  // Every word holds whole characters: a reader decodes each word alone.
  const std::size_t chunk = (kMaxEncodedWord - prefix.size() - 2) / 4 * 3;
  const bool utf8 = charset == "UTF-8";
  std::string result;
  std::size_t at = 0;
  while (at < subject.size()) {
    std::size_t end = at;
    // Grows the word by whole UTF-8 sequences, or by single bytes for any other charset, until the
    // next one would pass chunk.
    while (end < subject.size()) {
      std::size_t next =
          end + (utf8 ? sequenceLength(static_cast<unsigned char>(subject[end])) : 1);
      if (next - at > chunk)
        break;
      end = next;
    }
    if (end == at)
      end = at + 1; // a broken sequence longer than a word: never stall
    // A sequence cut off at the subject's end could reach past it; this clamps the last word.
    end = std::min(end, subject.size());
    // Later words start a folded continuation line, so the Subject header spans several lines.
    if (!result.empty())
      result += "\r\n ";
    result += prefix + Base64(subject.substr(at, end - at)) + "?=";
    at = end;
  }
  return result;
}

bool IsAscii(const std::string &text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

bool IsUtf8(const std::string &text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = sequenceLength(lead);
    // A lead that sequenceLength gives 1 for, or a sequence running past the end, is invalid.
    if (length == 1 || i + length > text.size())
      return false;
    unsigned char second = static_cast<unsigned char>(text[i + 1]);
    // Overlong forms, surrogates and code points above U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
      return false;
    // Each following byte must be a continuation byte, 10xxxxxx.
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    i += length;
  }
  return true;
}

std::string BareAddress(const std::string &sender) {
  // Only leading blanks go, and brackets only when they enclose the whole rest: "  <a@b>" gives
  // "a@b", while "Name <a@b>" stays as is and fails IsMailAddress.
  std::size_t first = sender.find_first_not_of(' ');
  if (first == std::string::npos)
    return std::string();
  std::string address = sender.substr(first);
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
    address = address.substr(1, address.size() - 2);
  return address;
}

bool IsMailAddress(const std::string &text) {
  // The last "@" splits it and needs text on both sides; a blank, angle bracket or control byte
  // anywhere refuses it.
  std::size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == text.size())
    return false;
  for (char c : text)
    if (c == ' ' || c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20)
      return false;
  return true;
}

BuiltMessage BuildMessage(const MessageParts &parts, bool serverTakes8Bit, std::time_t now,
                          const std::string &uniqueId, const std::string &localHost) {
  BuiltMessage built;
  const bool asciiBody = IsAscii(parts.body);
  const bool asciiSubject = IsAscii(parts.subject);
  // One charset labels both subject and body: either one failing IsUtf8 makes both windows-1252.
  // Pure ASCII passes IsUtf8.
  const std::string charset =
      IsUtf8(parts.subject) && IsUtf8(parts.body) ? "UTF-8" : "windows-1252";

  const std::string sender = BareAddress(parts.sender);
  const bool senderIsAddress = IsMailAddress(sender);
  // The Message-ID host is the sender's domain, else the local host name, else "localhost".
  const std::string idHost = senderIsAddress ? sender.substr(sender.rfind('@') + 1)
                                             : (localHost.empty() ? "localhost" : localHost);

  built.subjectLine = "Subject: " + EncodedSubject(oneLine(parts.subject, " "), charset);
  std::string header =
      "To: " + oneLine(parts.recipients, ", ") + "\r\n" + built.subjectLine + "\r\n";
  if (senderIsAddress)
    header += "From: " + sender + "\r\n";
  header += "Date: " + RfcDate(now) + "\r\n";
  // Line breaks are removed from the host so it cannot add a header line.
  header += "Message-ID: <" + uniqueId + "@" + oneLine(idHost, "") + ">\r\n";

  std::string body = parts.body;
  // MIME headers appear only for a non-ASCII subject or body; a non-ASCII subject over an ASCII
  // body declares 7bit.
  if (!asciiBody || !asciiSubject) {
    std::string encoding = "7bit";
    if (!asciiBody) {
      // 8bit needs the server's 8BITMIME and no body line over 998 bytes; anything else is encoded
      // as quoted-printable.
      built.eightBit = serverTakes8Bit && !hasLongLine(parts.body);
      encoding = built.eightBit ? "8bit" : "quoted-printable";
      if (!built.eightBit)
        body = QuotedPrintable(parts.body);
    }
    header += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + charset +
              "\r\nContent-Transfer-Encoding: " + encoding + "\r\n";
  }
  // Transparency runs over header and body together; the terminating ".\r\n" is added after it so
  // its dot is not doubled, and the body's added CR LF puts that dot on a line of its own.
  built.data = Transparent(header + "\r\n" + body + "\r\n\r\n") + ".\r\n";
  return built;
}

} // namespace vltr::smtp
