// What every report page shares: the template filled marker by marker with
// the branding header and footer, the server name, dates, version and the
// session's token; the refresh interval; texts made safe for links; and
// the check that a state-changing request came from a page of its session.
#pragma once

#include "web/page_request.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace vltr::web {

// The values of the markers every page template may hold.
struct PageFrame {
  std::string pageName; // for the header and footer files
  std::string title;    // the header's title when no header file is copied
  std::string server;   // the computer name
  std::string longDate;
  std::string token; // the session's token, for links and forms
  int refreshMilliseconds = 15000;
};

// What a page's marker writer did with a marker.
enum class Marker {
  Written, // its value is written
  Shared,  // not the page's own: the shared value is written
  EndPage, // the page is complete: the rest of the template is not written
};
using MarkerWriter = std::function<Marker(const std::string &marker, std::ostream &out)>;

// The frame of a page: its header and footer name, its title, the computer
// name, the long date, the session's token and, for a page that shows it,
// the refresh interval (a registry read).
enum class FrameRefresh { Read, NotShown };
PageFrame StartPageFrame(const PageRequest &request, const char *pageName, const char *title,
                         FrameRefresh refresh);

// Fills the whole template: each marker by write first, the shared ones
// (header, footer, server, dates, version, session, token, interval) here.
// A copied header file replaces the template's own header.
void WriteFramedPage(std::ostream &out, std::string_view pageTemplate, const PageFrame &frame,
                     const MarkerWriter &write);
// The same, composed in memory: the page's bytes.
std::string FramedPage(std::string_view pageTemplate, const PageFrame &frame,
                       const MarkerWriter &write);

// WebJSRefreshTime in milliseconds; 0 or missing means 15 seconds.
int RefreshMilliseconds();

// The computer name the pages show.
std::string PageServerName();

// Percent-encodes everything but letters, digits and "-_.~", for a value
// placed into a link's query.
std::string UrlEncode(std::string_view text);

// The token of the session the cookie text names (made on first use), or
// empty when there is no such session.
std::string PageToken(const PageRequest &request);

// True when the request carries its session's token as "Token"; a request
// from another site's page cannot know it.
bool HasSessionToken(const PageRequest &request);

// The parameter's value, URL-decoded, when the request has parameters and
// the name.
std::optional<std::string> PageParameter(const PageRequest &request, std::string_view name);

} // namespace vltr::web
