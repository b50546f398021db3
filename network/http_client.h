// The HTTP client of the Alert Engine's HTTP request files: one request per
// TCP connection (through vlTRIP), built from a fixed header template, and
// the first piece of the reply read back as text. No redirects, no chunked
// or compressed bodies, no cookies: the callers only look at the status line
// and search the first part of the reply for a text.
#pragma once

#include "network/vlTRIP.h"

#include <cstddef>
#include <string>

namespace vltr::http {

enum Method : int { kHead = 1, kGet = 2, kPost = 3 };

// Header values of one request; an empty one takes the default below.
struct RequestHeaders {
  std::string contentType;
  std::string acceptLanguage;
  std::string acceptCharset;
  std::string acceptEncoding;
  std::string connection;
  std::string userAgent;
  std::string protocolVersion;
};

inline constexpr const char *kDefaultContentType = "application/x-www-form-urlencoded";
inline constexpr const char *kDefaultAcceptLanguage = "en-gb";
inline constexpr const char *kDefaultAcceptCharset = "utf-8";
inline constexpr const char *kDefaultAcceptEncoding = "gzip, deflate";
inline constexpr const char *kDefaultConnection = "Keep-Alive";
inline constexpr const char *kDefaultUserAgent = "Mozilla/4.0 (compatible; Velorin Trelli Monitor)";
inline constexpr const char *kDefaultProtocolVersion = "HTTP/1.1";

// The reply piece a request reads: at most this many bytes.
inline constexpr std::size_t kReplyPieceLimit = 999;

// The request exactly as it is sent. Header values are cut at their limits;
// a CR or LF in a value becomes a blank, so no value can add a header line.
std::string BuildRequest(int method, const std::string &host, const std::string &target,
                         const RequestHeaders &headers, const std::string &body);

} // namespace vltr::http

// Connects to server:port (80 when port is 0); 1 = connected.
int vlHTTP_ConnectEx(VLIPHANDLE *handle, const std::string &server, int port);

// Closes the connection; 1 on success. The caller clears its handle.
int vlHTTP_DisconnectEx(VLIPHANDLE handle);

// Sends one request and receives the first piece of the reply into
// *response (at most responseSize - 1 bytes). 1 = sent and a reply
// received; 0 = failure with *errorText (at most errorTextSize - 1 bytes)
// filled. A negative wait means 120 seconds. requestCopy, when given,
// receives the request as sent.
int vlHTTP_SendRequestWithTextReturn(VLIPHANDLE handle, int method, const std::string &host,
                                     const std::string &target,
                                     const vltr::http::RequestHeaders &headers,
                                     const std::string &body, std::string *errorText,
                                     std::size_t errorTextSize, std::string *response,
                                     std::size_t responseSize, int responseWaitSeconds,
                                     std::string *requestCopy);

// Reads the status code of the reply's status line; cuts *response after
// the reason phrase (at the first CR LF). 1 when a code other than 0 was read.
int ReadHTTPStatusCode(std::string *response, int *code, std::string *reason,
                       std::size_t reasonSize);
