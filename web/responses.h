// The three kinds of response the web server sends: a generated page, the
// logon redirect and an error page. The server
// speaks HTTP/1.0: one request and one response per connection.
//
// No text from a request reaches a header line with a CR or LF in it: a
// header value built from request data could otherwise add headers of its
// own or end the header block early.
#pragma once

#include "network/vlTRIP.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace vltr::web {

inline constexpr const char *kPageStatusLine = "HTTP/1.0 200 0K";
inline constexpr const char *kRedirectStatusLine = "HTTP/1.0 302 Redirect";

// One error page: its code, title and message.
struct HttpError {
  int code;
  const char *title;
  const char *message;
};

extern const HttpError kErrorForbidden;
extern const HttpError kErrorNotFound;
extern const HttpError kErrorServerTooBusy;
extern const HttpError kErrorNoMemory;
extern const HttpError kErrorNoResources;
extern const HttpError kErrorHeadNotImplemented;

// "Sun, 06 Nov 1994 08:49:37 GMT" from a broken-down time (the server's local
// time, as the pages always said).
std::string FormatHTTPDate(const std::tm &time);

// The text with every CR and LF removed, for a header line.
std::string HeaderSafe(const std::string &text);

// The bytes a page is sent as: each line (at most 1998 characters, as a
// text-mode read of a page file took them) without its line end, a blank
// for an empty line, then CR LF.
std::string PageBodyFromFile(const std::string &text);

std::string GetHTTPDate();

// The header block SendHTTPHeaders sends, ending with the blank line.
std::string HTTPHeaderText(const std::string &statusLine, std::uint64_t contentLength,
                           const std::string &cookie);
// Status line, content type, Server, Date, Last-Modified, Content-Length
// (when above 0), Set-Cookie (when the cookie is not empty),
// Referrer-Policy, blank line.
void SendHTTPHeaders(VLIPHANDLE connection, const std::string &statusLine,
                     std::uint64_t contentLength, const std::string &cookie);
// Sends a page as built with its headers; 1 when the page went out.
int SendWebPageBytes(VLIPHANDLE connection, const std::string &pageBytes,
                     const std::string &cookie);
// The redirect to location?firstQuery?secondQuery (empty parts left out).
void SendHTTPRedirect(VLIPHANDLE connection, const std::string &location,
                      const std::string &firstQuery, const std::string &secondQuery,
                      const std::string &cookie);
// The error page, then the end of the response.
void SendHTTPError(VLIPHANDLE connection, const vltr::web::HttpError &error);

} // namespace vltr::web
