// Decoding of an inbound HTTP/1.0 request: URL decoding, the method, page,
// parameter text and session cookie, and the lookups on parameter texts.
//
// Every routine takes the text by value or view and reads only within it;
// a request holds at most what the worker accepted, and nothing here grows
// with anything but its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vltr::web {

enum RequestMethod : int { kMethodNone = 0, kMethodHead = 1, kMethodGet = 2, kMethodPost = 3 };

inline constexpr const char *kSessionCookieName = "ckVelorinPrintQSession";

struct DecodedRequest {
  int method = kMethodNone;
  std::string page;                      // the request path, without its query
  std::optional<std::string> parameters; // query, with a POST body joined to it (still encoded)
  std::optional<std::string> cookie;     // "ckVelorinPrintQSession=ID", or the whole Cookie value
};

// Turns every "+" into a blank, then every "%" and two hexadecimal digits
// into that byte. A "%" without two digits after it stays as it is.
void DecodeURLText(std::string &text);

// Decodes a URL-decoded request; the method is kMethodNone (logged) for a
// request this server does not take.
vltr::web::DecodedRequest DecodeRequestType(std::string_view request);

// The value of the first "NAME=" anywhere in the parameter text (ignoring
// case), up to the next "&"; a trailing "?" (from the query and body join)
// is dropped. Absent when the name does not occur.
std::optional<std::string> FindParameterValue(std::string_view parameters, std::string_view name);

// The value of NAME in parameter text that is still URL-encoded, decoded:
// the text is split into its parameters first, so a value may hold "&",
// "=" or "?" (a printer named "A&B", a command line "make && ls").
std::optional<std::string> FindDecodedParameterValue(std::string_view parameters,
                                                     std::string_view name);

// The parameter text without the first NAME parameter, keeping the others
// separated by one "&".
std::string RemoveHTTPHeader(std::string_view parameters, std::string_view name);

} // namespace vltr::web
