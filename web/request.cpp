// Request decoding; see request.h. The request line ends at " HTTP/" or at
// the end of its line, so a request without a version cannot pull its
// headers into the page path.
#include "web/request.h"

#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"

#include <algorithm>
#include <charconv>

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRSharedHTML";

// True when text at position begins with prefix, ignoring case.
bool startsWithAt(std::string_view text, std::size_t position, std::string_view prefix) {
  return position <= text.size() && ascii::startsWithIgnoringCase(text.substr(position), prefix);
}

std::size_t skipBlanks(std::string_view text, std::size_t position) {
  while (position < text.size() && ascii::isBlank(text[position]))
    ++position;
  return position;
}

// The end of the header block: just after the first CR LF CR LF, or the end.
std::size_t headerEnd(std::string_view text, std::size_t from) {
  std::size_t blank = text.find("\r\n\r\n", from);
  return blank == std::string_view::npos ? text.size() : blank + 4;
}

// A header's value: blanks skipped, up to the end of its line.
std::string_view headerValue(std::string_view headers, std::string_view name) {
  std::size_t at = ascii::findIgnoringCase(headers, name);
  if (at == std::string_view::npos)
    return {};
  std::size_t start = skipBlanks(headers, at + name.size());
  std::size_t end = headers.find("\r\n", start);
  return headers.substr(start, (end == std::string_view::npos ? headers.size() : end) - start);
}

// The leading decimal of text; 0 when there is none, clamped to what fits.
std::size_t leadingNumber(std::string_view text) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range)
    return SIZE_MAX;
  return error == std::errc() ? value : 0;
}

} // namespace

void DecodeURLText(std::string &text) {
  std::replace(text.begin(), text.end(), '+', ' ');
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size(); ++in) {
    if (text[in] == '%' && in + 2 < text.size()) {
      int high = ascii::hexDigit(text[in + 1]);
      int low = ascii::hexDigit(text[in + 2]);
      if (high >= 0 && low >= 0) {
        text[out++] = static_cast<char>(high * 16 + low);
        in += 2;
        continue;
      }
    }
    text[out++] = text[in];
  }
  text.resize(out);
}

vltr::web::DecodedRequest DecodeRequestType(std::string_view request) {
  DecodedRequest decoded;
  // The request is a C text to its peers: it ends at its first NUL.
  request = request.substr(0, request.find('\0'));

  std::size_t position = skipBlanks(request, 0);
  static constexpr struct {
    std::string_view name;
    int method;
  } kMethods[] = {{"GET", kMethodGet}, {"HEAD", kMethodHead}, {"POST", kMethodPost}};
  for (const auto &method : kMethods) {
    if (startsWithAt(request, position, method.name)) {
      decoded.method = method.method;
      position += method.name.size();
      break;
    }
  }
  if (decoded.method == kMethodNone) {
    vlLog_Line(kLogError, kModule, "DecodeRequestType", "s",
               "The inbound HTTP request type is not supported by this version of the Web Server");
    return decoded;
  }
  position = skipBlanks(request, position);

  // The target runs to " HTTP/", or to the end of the request line.
  std::size_t lineEnd = request.find_first_of("\r\n", position);
  if (lineEnd == std::string_view::npos)
    lineEnd = request.size();
  std::size_t version = ascii::findIgnoringCase(request.substr(0, lineEnd), " HTTP/", position);
  std::size_t targetEnd = version == std::string_view::npos ? lineEnd : version;
  std::string_view target = request.substr(position, targetEnd - position);
  std::size_t question = target.find('?');
  std::string_view page = target.substr(0, question);
  if (question != std::string_view::npos)
    decoded.parameters = std::string(target.substr(question + 1));

  if (startsWithAt(page, 0, "http://") || startsWithAt(page, 0, "//")) {
    std::size_t images = page.find("/images");
    if (images != std::string_view::npos)
      page.remove_prefix(images);
    else
      page.remove_prefix(page.rfind('/'));
  }
  decoded.page = std::string(page);

  std::size_t headersStart = targetEnd;
  std::size_t headersEnd = headerEnd(request, headersStart);
  std::string_view headers = request.substr(headersStart, headersEnd - headersStart);

  if (ascii::findIgnoringCase(headers, "Cookie:") != std::string_view::npos) {
    std::string_view value = headerValue(headers, "Cookie:");
    std::size_t entry = ascii::findIgnoringCase(value, kSessionCookieName);
    if (entry != std::string_view::npos) {
      value.remove_prefix(entry);
      value = value.substr(0, value.find(';'));
    }
    decoded.cookie = std::string(value);
  }

  if (decoded.method == kMethodPost) {
    std::size_t length = leadingNumber(headerValue(headers, "Content-Length:"));
    if (length > 0 && headersEnd <= request.size()) {
      std::string_view body = request.substr(headersEnd);
      body = body.substr(0, std::min(length, body.size()));
      if (!decoded.parameters) {
        decoded.parameters = std::string(body);
      } else {
        bool hasQuestion = decoded.parameters->find('?') != std::string::npos;
        *decoded.parameters += hasQuestion ? "&" : "?&";
        *decoded.parameters += body;
      }
    }
  }
  return decoded;
}

std::optional<std::string> FindParameterValue(std::string_view parameters, std::string_view name) {
  if (name.empty())
    return std::nullopt;
  for (std::size_t at = ascii::findIgnoringCase(parameters, name); at != std::string_view::npos;
       at = ascii::findIgnoringCase(parameters, name, at + 1)) {
    std::size_t equals = at + name.size();
    if (equals >= parameters.size() || parameters[equals] != '=')
      continue;
    std::string_view value = parameters.substr(equals + 1);
    value = value.substr(0, value.find('&'));
    if (!value.empty() && value.back() == '?')
      value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> FindDecodedParameterValue(std::string_view parameters,
                                                     std::string_view name) {
  std::optional<std::string> value = FindParameterValue(parameters, name);
  if (value)
    DecodeURLText(*value);
  return value;
}

std::string RemoveHTTPHeader(std::string_view parameters, std::string_view name) {
  std::string named = std::string(name) + "=";
  std::string separated = "&" + named;
  for (std::size_t at = 0; at < parameters.size(); ++at) {
    bool withSeparator = startsWithAt(parameters, at, separated);
    if (!withSeparator && !startsWithAt(parameters, at, named))
      continue;
    std::string result(parameters.substr(0, at));
    std::size_t valueEnd = parameters.find('&', at + (withSeparator ? separated : named).size());
    std::string_view rest =
        valueEnd == std::string_view::npos ? std::string_view() : parameters.substr(valueEnd + 1);
    if (withSeparator && !rest.empty())
      result += "&";
    result += rest;
    return result;
  }
  return std::string(parameters);
}

} // namespace vltr::web
