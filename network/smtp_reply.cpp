// Reading whole SMTP replies and the extensions of an EHLO reply.
#include "network/smtp_reply.h"

#include <cctype>
#include <sstream>
#include <string_view>

namespace vltr::smtp {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The upper-case words of a line, split at blanks.
std::vector<std::string> upperWords(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    for (char &c : word)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(word);
  }
  return words;
}

} // namespace

ReplyStatus TakeReply(std::string &buffer, Reply *reply) {
  Reply taken;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = buffer.find('\n', at);
    if (end == std::string::npos) {
      // An unfinished line may still be a good one; only its length can be
      // judged (its last byte may be the CR of its end).
      if (buffer.size() - at > kMaxReplyLineBytes + 1)
        return ReplyStatus::TooLong;
      if (buffer.size() > kMaxReplyBytes)
        return ReplyStatus::TooLong;
      return ReplyStatus::NeedMore;
    }
    std::size_t lineEnd = end > at && buffer[end - 1] == '\r' ? end - 1 : end;
    std::string line = buffer.substr(at, lineEnd - at);
    if (lineEnd - at > kMaxReplyLineBytes || end + 1 > kMaxReplyBytes ||
        taken.lines.size() >= kMaxReplyLines)
      return ReplyStatus::TooLong;
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
      return ReplyStatus::Malformed;
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!taken.lines.empty() && code != taken.code)
      return ReplyStatus::Malformed;
    taken.code = code;
    char separator = line.size() > 3 ? line[3] : ' ';
    if (separator != ' ' && separator != '-')
      return ReplyStatus::Malformed;
    taken.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
    at = end + 1;
    if (separator == ' ') {
      taken.raw = buffer.substr(0, at);
      buffer.erase(0, at);
      *reply = std::move(taken);
      return ReplyStatus::Complete;
    }
  }
}

ReplyStatus TakePlainReply(std::string &buffer, std::string *reply) {
  Reply taken;
  switch (TakeReply(buffer, &taken)) {
  case ReplyStatus::Complete:
    *reply = std::move(taken.raw);
    return ReplyStatus::Complete;
  case ReplyStatus::NeedMore: {
    // An unfinished line that already is no reply line will not become one.
    const std::size_t lineStart =
        buffer.rfind('\n') == std::string::npos ? 0 : buffer.rfind('\n') + 1;
    const std::string_view line = std::string_view(buffer).substr(lineStart);
    bool possible = true;
    for (std::size_t i = 0; i < line.size() && i < 3; ++i)
      possible = possible && isDigit(line[i]);
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-' && line[3] != '\r')
      possible = false;
    if (possible)
      return ReplyStatus::NeedMore;
    break;
  }
  case ReplyStatus::Malformed:
  case ReplyStatus::TooLong:
    break;
  }
  *reply = buffer.substr(0, kPlainReplyBytes);
  buffer.erase(0, reply->size());
  return ReplyStatus::Complete;
}

Extensions ParseEhloReply(const Reply &reply) {
  Extensions found;
  // The first line greets; each later line names one extension.
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    std::vector<std::string> words = upperWords(reply.lines[i]);
    if (words.empty())
      continue;
    if (words[0] == "STARTTLS")
      found.startTls = true;
    else if (words[0] == "8BITMIME")
      found.eightBitMime = true;
    else if (words[0] == "AUTH" || words[0].rfind("AUTH=", 0) == 0) {
      // "AUTH=LOGIN PLAIN" is an old form some servers still send.
      if (words[0].size() > 5)
        words.push_back(words[0].substr(5));
      for (const std::string &mechanism : words) {
        found.authPlain = found.authPlain || mechanism == "PLAIN";
        found.authLogin = found.authLogin || mechanism == "LOGIN";
      }
    }
  }
  return found;
}

} // namespace vltr::smtp
