// The router: decodes an HTTP request, serves images, applies the IP access
// list and the logon rules, calls the page builder for the path and sends
// the page, the logon redirect or an error page.
#pragma once

#include "network/vlTRIP.h"
#include "web/page_request.h"

#include <string>
#include <string_view>

namespace vltr::web {

// One route: the path compared over `compared` characters ignoring case
// (the whole path when wholePath), its builder and the description of its
// failure line. A route without a builder answers as a failed one.
struct PageRoute {
  std::string_view path;
  std::size_t compared;
  bool wholePath;
  PageBuilder builder;
  std::string_view description;
};

// The route for a path, or null when none matches. Routes that need a
// session are found here too; the logon rules apply before dispatch.
const PageRoute *FindPageRoute(std::string_view page);

// True for the pages that need a logon in logon mode 2.
bool IsProtectedPage(std::string_view page);

// Answers one complete HTTP request and closes the connection.
void RouteWebRequest(VLIPHANDLE connection, const std::string &address, std::string request);

} // namespace vltr::web
