// Reading a request file. A line's keyword is compared without regard to
// case after its leading blanks; its value is cut at the first control
// character and then at the field's limit. Placemarker values reach this
// text with their control characters already blanked, so a value can only
// ever lengthen the line it stands on.
#include "alertengine/request_files.h"

#include "foundation/ascii_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>

namespace vltr::alertengine {
namespace {

// A limit of kAny keeps the whole value, since substr with npos cuts nothing.
constexpr std::size_t kAny = std::string::npos;

// Bytes below 0x20 and DEL count as control characters, so a tab or the CR of a CRLF line ends a
// value. Bytes from 0x80 up do not count, as the char is compared unsigned.
bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// text up to its first control character.
std::string_view beforeControl(std::string_view text) {
  auto end = std::find_if(text.begin(), text.end(), isControl);
  return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

// The leading decimal number (optional sign), as the C library reads one;
// 0 when there is none.
long leadingNumber(std::string_view text) {
  // Reads leading blanks, an optional sign, then digits: "  -12abc" gives -12 and "abc" gives 0.
  // Callers therefore cannot tell a written 0 from no number at all.
  std::size_t at = 0;
  while (at < text.size() && ascii::isBlank(text[at]))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    negative = text[at++] == '-';
  long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > 1'000'000'000)
      break; // far beyond any port, code or facility
  }
  return negative ? -value : value;
}

// Names the kind in the invalid-port message; any kind other than SysLog and Smtp is named HTTP.
const char *kindName(RequestKind kind) {
  switch (kind) {
  case RequestKind::SysLog:
    return "SysLog";
  case RequestKind::Smtp:
    return "SMTP";
  default:
    return "HTTP";
  }
}

// One keyword of a kind: what it sets from its value.
struct Keyword {
  const char *name;
  // Longest value kept, in bytes, after the cut at the first control character; kAny keeps it
  // whole.
  std::size_t limit;
  std::function<void(RequestFile &, std::string)> set;
};

std::vector<Keyword> keywordsFor(RequestKind kind) {
  // text and number turn a member pointer into a setter; number stores the leading number, 0 when
  // there is none.
  auto text = [](std::string RequestFile::*field) {
    return [field](RequestFile &file, std::string value) { file.*field = std::move(value); };
  };
  auto number = [](int RequestFile::*field) {
    return [field](RequestFile &file, std::string value) {
      file.*field = static_cast<int>(leadingNumber(value));
    };
  };
  // A port outside 1..65535 sets invalid, which ends the parse: "TR-Port: 70000" is rejected and
  // "TR-Port: 8080" sets 8080. A file without the keyword keeps the default port.
  auto port = [kind](RequestFile &file, std::string value) {
    long port = leadingNumber(value);
    if (port <= 0 || port > 65535) {
      file.invalid = std::string("Invalid port found in Alert Script file. The ") + kindName(kind) +
                     " alert cannot be sent";
      return;
    }
    file.port = static_cast<int>(port);
  };
  // Every name ends in a colon and none is a prefix of another in its list, so the first
  // case-insensitive match is the only one.
  switch (kind) {
  case RequestKind::SysLog:
    return {{"TR-Server:", 259, text(&RequestFile::server)},
            {"TR-Port:", kAny, port},
            {"TR-SysLogFacility:", kAny, number(&RequestFile::facility)},
            {"TR-SysLogSeverity:", kAny, number(&RequestFile::severity)}};
  case RequestKind::Smtp:
    return {{"TR-Server:", 259, text(&RequestFile::server)},
            {"TR-Port:", kAny, port},
            {"TR-SendFrom:", 259, text(&RequestFile::sender)},
            {"TR-SendTo:", kAny,
             [](RequestFile &file, std::string value) {
               file.recipients = std::move(value);
               // Marks the recipients as given even when the value is empty; TR-URL does the same
               // for the URL.
               file.hasRecipients = true;
             }},
            {"TR-Subject:", 259, text(&RequestFile::subject)}};
  case RequestKind::Http:
    break;
  }
  return {
      {"TR-HTTPServer:", 259,
       [](RequestFile &file, std::string value) {
         if (ascii::startsWithIgnoringCase(value, "http://"))
           value.erase(0, 7);
         file.server = std::move(value);
       }},
      {"TR-Port:", kAny, port},
      {"TR-URL:", kAny,
       [](RequestFile &file, std::string value) {
         file.url = std::move(value);
         file.hasUrl = true;
       }},
      {"TR-Method:", kAny,
       [](RequestFile &file, std::string value) {
         // A prefix compare without case, so "get" and "Post" are accepted; any other value sets
         // invalid and ends the parse.
         if (ascii::startsWithIgnoringCase(value, "GET")) {
           file.post = false;
         } else if (ascii::startsWithIgnoringCase(value, "POST")) {
           file.post = true;
         } else {
           file.invalid = "Invalid method found in Alert Script file (must be GET or POST). The "
                          "HTTP alert cannot be sent";
         }
       }},
      {"TR-Param:", kAny,
       [](RequestFile &file, std::string value) { file.params.push_back(std::move(value)); }},
      {"TR-HTTPResult:", 259,
       [](RequestFile &file, std::string value) {
         long code = leadingNumber(value);
         // A leading number of 0 is accepted only when the value begins with "0": "200 OK" sets
         // 200, "0" sets 0, and "OK" is invalid.
         if (code == 0 && !value.starts_with("0")) {
           file.invalid = "Invalid HTTP Result code found in Alert Script file. The HTTP alert "
                          "cannot be sent";
           return;
         }
         file.expectedResult = static_cast<int>(code);
       }},
      {"TR-SuccessText:", 259, text(&RequestFile::successText)},
      {"TR-ErrorText:", 259, text(&RequestFile::errorText)},
      {"TR-ContentType:", 99, text(&RequestFile::contentType)},
      {"TR-AcceptLanguage:", 149, text(&RequestFile::acceptLanguage)},
      {"TR-AcceptCharset:", 149, text(&RequestFile::acceptCharset)},
      {"TR-AcceptEncoding:", 149, text(&RequestFile::acceptEncoding)},
      {"TR-Agent:", 259, text(&RequestFile::agent)},
      {"TR-HTTPVer:", 99, text(&RequestFile::httpVersion)},
      {"TR-Connection:", 99, text(&RequestFile::connection)},
  };
}

// Port kept until a TR-Port line sets another.
int defaultPort(RequestKind kind) {
  switch (kind) {
  case RequestKind::SysLog:
    return 514;
  case RequestKind::Smtp:
    return 25;
  default:
    return 80;
  }
}

} // namespace

RequestFile ParseRequestFile(RequestKind kind, std::string_view text) {
  RequestFile file;
  file.port = defaultPort(kind);
  const std::vector<Keyword> keywords = keywordsFor(kind);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline is still read; the newline is not part of the line, but a CR
    // before it is.
    std::string_view line = text.substr(at, end == std::string_view::npos ? kAny : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;

    std::size_t first = 0;
    while (first < line.size() && ascii::isBlank(line[first]))
      ++first;
    line.remove_prefix(first);
    // A # marks a comment only after the leading blanks are skipped.
    if (line.starts_with("#"))
      continue;
    auto keyword = std::find_if(keywords.begin(), keywords.end(), [&](const Keyword &k) {
      return ascii::startsWithIgnoringCase(line, k.name);
    });
    // For SysLog and SMTP, an unknown line becomes message text, cut at its first control
    // character, so a blank line adds an empty entry. HTTP drops such lines.
    if (keyword == keywords.end()) {
      if (kind != RequestKind::Http)
        file.messageLines.emplace_back(beforeControl(line));
      continue;
    }
    // Only spaces are skipped after the keyword, so a tab after the colon cuts the value to empty.
    std::string_view value = line.substr(std::char_traits<char>::length(keyword->name));
    while (!value.empty() && value.front() == ' ')
      value.remove_prefix(1);
    value = beforeControl(value);
    // The value is cut at a control character first, then to the field limit: a 300-byte server
    // name keeps 259 bytes.
    keyword->set(file, std::string(value.substr(0, keyword->limit)));
    // The first invalid value ends the parse, and later lines are not read.
    if (!file.invalid.empty())
      return file;
  }
  return file;
}

std::string SysLogMessage(const RequestFile &file) {
  std::string message;
  for (const std::string &line : file.messageLines)
    message += line;
  return message;
}

std::string SmtpBody(const RequestFile &file) {
  std::string body;
  for (std::size_t i = 0; i < file.messageLines.size(); ++i)
    body += (i == 0 ? "" : "\r\n") + file.messageLines[i];
  return body;
}

std::string PercentEncode(std::string_view text) {
  std::string encoded;
  for (char c : text) {
    // Only these five characters are encoded, in lowercase hex: a space becomes %20 and & becomes
    // %26. An = sign and all other characters pass unchanged.
    if (c == ' ' || c == '%' || c == '&' || c == '+' || c == '?') {
      // Room for the percent sign, two hex digits and the terminator.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
      encoded += hex;
    } else {
      encoded += c;
    }
  }
  return encoded;
}

std::string ParameterString(const std::vector<std::string> &params) {
  std::string joined;
  for (const std::string &param : params) {
    // Each parameter is preceded by &: {"a=b c", "d"} gives "&a=b%20c&d".
    joined += '&';
    joined += PercentEncode(param);
  }
  return joined;
}

} // namespace vltr::alertengine
