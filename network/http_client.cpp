// The HTTP client. The request is built in one piece and sent in one send;
// only the first reply piece is read, so a gateway that streams a long page
// never holds an alert for longer than the wait.
#include "network/http_client.h"

#include "foundation/vlTRLog.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr const char *kModule = "vlHTTP";
constexpr int kConnectWait = 9;
constexpr int kDefaultResponseWait = 120;
// The most characters accepted between the two spaces that enclose the status code.
constexpr std::size_t kStatusCodeLimit = 19;

void logError(const char *function, const std::string &text) {
  vlLog_Line(kLogError, kModule, function, "s", text);
}

// The value, or its default when empty, cut to limit bytes, with CR and LF
// blanked so that it stays on its own header line.
std::string headerValue(const std::string &value, const char *fallback, std::size_t limit) {
  // A userAgent longer than 259 bytes is cut to 259, and an empty one becomes kDefaultUserAgent.
  // For target and host the limit is their own size, so only CR and LF are changed.
  std::string chosen = value.empty() ? std::string(fallback) : value.substr(0, limit);
  std::replace_if(
      chosen.begin(), chosen.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return chosen;
}

const char *methodName(int method) {
  switch (method) {
  case vltr::http::kHead:
    return "HEAD";
  case vltr::http::kGet:
    return "GET";
  // Any other number, including kPost, is sent as POST.
  default:
    return "POST";
  }
}

// Copies text into *out cut to a buffer of size bytes (size - 1 of text).
void cutInto(std::string *out, const std::string &text, std::size_t size) {
  // A null out means the caller wants no copy. Otherwise, size 10 keeps at most 9 bytes, and size
  // 0 gives an empty text.
  if (out == nullptr)
    return;
  *out = size == 0 ? std::string() : text.substr(0, size - 1);
}

} // namespace

namespace vltr::http {

std::string BuildRequest(int method, const std::string &host, const std::string &target,
                         const RequestHeaders &headers, const std::string &body) {
  const std::string version = headerValue(headers.protocolVersion, kDefaultProtocolVersion, 99);
  std::string request = std::string(methodName(method)) + " " +
                        headerValue(target, "", target.size()) + " " + version + "\r\n";
  request += "Accept: */*\r\n";
  request +=
      "Accept-Language: " + headerValue(headers.acceptLanguage, kDefaultAcceptLanguage, 149) +
      "\r\n";
  request +=
      "Accept-Encoding: " + headerValue(headers.acceptEncoding, kDefaultAcceptEncoding, 149) +
      "\r\n";
  request +=
      "Accept-charset: " + headerValue(headers.acceptCharset, kDefaultAcceptCharset, 149) + "\r\n";
  request += "User-Agent: " + headerValue(headers.userAgent, kDefaultUserAgent, 259) + "\r\n";
  request += "Host: " + headerValue(host, "", host.size()) + "\r\n";
  request += "Content-type: " + headerValue(headers.contentType, kDefaultContentType, 99) + "\r\n";
  // Only POST gets a Content-Length and a body. HEAD and GET still send Content-type.
  if (method == kPost)
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "Connection: " + headerValue(headers.connection, kDefaultConnection, 149) + "\r\n";
  // The empty line ends the headers. For POST, the body follows directly after it.
  request += "\r\n";
  if (method == kPost)
    request += body;
  return request;
}

} // namespace vltr::http

int vlHTTP_ConnectEx(VLIPHANDLE *handle, const std::string &server, int port) {
  *handle = 0;
  // Port 0 means 80. A nonzero vlIP code becomes a return of 0 with a log line, and *handle is
  // reset to 0.
  int code = vlIP_Connect(handle, server, port == 0 ? 80 : port, kConnectWait);
  if (code == 0)
    return 1;
  *handle = 0;
  logError("vlHTTP_ConnectEx",
           "Unable to connect to the HTTP server as a connection to the target server " + server +
               " could not be established. Error " + std::to_string(code));
  return 0;
}

int vlHTTP_DisconnectEx(VLIPHANDLE handle) {
  if (handle == 0) {
    logError("vlHTTP_DisconnectEx", "Unable to disconnect. No HTTP connection specified");
    return 0;
  }
  int code = vlIP_Disconnect(handle);
  if (code == 0)
    return 1;
  logError("vlHTTP_DisconnectEx",
           "An error occurred whilst disconnecting from the HTTP server. Error " +
               std::to_string(code));
  return 0;
}

int vlHTTP_SendRequestWithTextReturn(VLIPHANDLE handle, int method, const std::string &host,
                                     const std::string &target,
                                     const vltr::http::RequestHeaders &headers,
                                     const std::string &body, std::string *errorText,
                                     std::size_t errorTextSize, std::string *response,
                                     std::size_t responseSize, int responseWaitSeconds,
                                     std::string *requestCopy) {
  // Every failure copies its text into *errorText (cut by cutInto), logs it, and returns 0.
  auto fail = [&](const std::string &text) {
    cutInto(errorText, text, errorTextSize);
    logError("vlHTTP_SendRequestWithTextReturn", text);
    return 0;
  };
  if (target.empty())
    return fail("Unable to retrieve HTML Page. No URL was specified");

  const std::string request = vltr::http::BuildRequest(method, host, target, headers, body);
  // Copied before sending, so the caller has the request even when the send fails.
  if (requestCopy != nullptr)
    *requestCopy = request;
  if (int code = vlIP_Send(handle, request, 1); code != 0)
    return fail("Unable to retrieve HTML Page due to error " + std::to_string(code));

  std::string reply;
  // A negative wait means the 120-second default. A wait of 0 is passed on unchanged.
  const int wait = responseWaitSeconds < 0 ? kDefaultResponseWait : responseWaitSeconds;
  // Only this one receive is made, so the reply is cut to the first piece however much the server
  // sends.
  if (int code = vlIP_ReceiveText(handle, &reply, vltr::http::kReplyPieceLimit + 1, wait);
      code != 0)
    return fail("Unable to retrieve HTTP response due to error " + std::to_string(code));
  cutInto(response, reply, responseSize);
  return 1;
}

int ReadHTTPStatusCode(std::string *response, int *code, std::string *reason,
                       std::size_t reasonSize) {
  *code = 0;
  const std::string &text = *response;
  // For "HTTP/1.1 404 Not Found\r\n...", codeStart is 8 and codeEnd is 12, giving a 3-character
  // code. The reason is "Not Found", and the response is cut at 22.
  const std::size_t codeStart = text.find(' ');
  if (codeStart == std::string::npos)
    return 0;
  const std::size_t codeEnd = text.find(' ', codeStart + 1);
  if (codeEnd == std::string::npos || codeEnd - codeStart - 1 > kStatusCodeLimit)
    return 0;
  // A code never runs on into the next line of the reply.
  if (text.find_first_of("\r\n", codeStart) < codeEnd)
    return 0;
  std::size_t lineEnd = text.find("\r\n", codeEnd);
  if (lineEnd == std::string::npos)
    lineEnd = text.size();
  cutInto(reason, text.substr(codeEnd + 1, lineEnd - codeEnd - 1), reasonSize);
  // Everything after the status line is dropped from the caller's text.
  response->resize(lineEnd);

  // The decimal value of the code's text, as far as it reads as one.
  const char *first = response->data() + codeStart + 1;
  const char *last = response->data() + codeEnd;
  int value = 0;
  // std::from_chars does not accept a leading '+', so the sign is skipped by hand.
  if (first < last && *first == '+')
    ++first;
  // A partial parse keeps its digits, so "404x" gives 404. A failed parse leaves 0, and the
  // function then returns 0.
  std::from_chars(first, last, value);
  *code = value;
  return value != 0 ? 1 : 0;
}
