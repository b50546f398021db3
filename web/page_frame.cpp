// The shared frame of the report pages; see page_frame.h.
#include "web/page_frame.h"

#include "alerting/alert_time.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"
#include "system/sysinfo.h"
#include "web/html_text.h"
#include "web/request.h"
#include "web/sessions.h"
#include "web/template_fill.h"

#include <sstream>

namespace vltr::web {

namespace {} // namespace

PageFrame StartPageFrame(const PageRequest &request, const char *pageName, const char *title,
                         FrameRefresh refresh) {
  PageFrame frame;
  frame.pageName = pageName;
  frame.title = title;
  frame.server = PageServerName();
  frame.longDate = alerting::FormatLongDate();
  frame.token = PageToken(request);
  // Only pages that show the interval pay for the settings read; the others keep the 15000
  // default.
  if (refresh == FrameRefresh::Read)
    frame.refreshMilliseconds = RefreshMilliseconds();
  return frame;
}

void WriteFramedPage(std::ostream &out, std::string_view pageTemplate, const PageFrame &frame,
                     const MarkerWriter &write) {
  std::string marker;
  std::optional<std::size_t> position = FillTemplateToNextMarker(&out, 0, pageTemplate, &marker);
  while (position) {
    // The page's own writer sees each marker first; with no writer every marker goes to the shared
    // handling below. Written skips that handling, and EndPage drops the rest of the template.
    const Marker done = write ? write(marker, out) : Marker::Shared;
    if (done == Marker::EndPage)
      return;
    if (done == Marker::Written) {
    } else if (marker == "HTML-HEADER-START") {
      // When the branding header is written, the template's own header up to HTML-HEADER-END is
      // advanced past with a null stream; a template without that end marker stops there.
      if (WritePageHeader(frame.pageName, frame.title, out)) {
        // The branding file replaces the template's own header.
        while (position && marker != "HTML-HEADER-END")
          position = FillTemplateToNextMarker(nullptr, *position, pageTemplate, &marker);
        if (!position)
          return;
      }
    } else if (marker == "HTML-HEADER-END") {
    } else if (marker == "SERVER") {
      // Text values are HTML-escaped; the version constant and the integer interval are written as
      // they are.
      out << HtmlEscape(frame.server);
    } else if (marker == "TIMENOW" || marker == "CURRENTDATETIME" || marker == "DATE-TIME") {
      out << HtmlEscape(frame.longDate);
    } else if (marker == "VERSION") {
      out << kMonitorVersion;
    } else if (marker == "SESSION" || marker == "TOKEN") {
      out << HtmlEscape(frame.token);
    } else if (marker == "UPDATEINTERVAL") {
      out << frame.refreshMilliseconds;
    } else if (marker == "HTML-FOOTER") {
      WritePageFooter(frame.pageName, out);
    }
    position = FillTemplateToNextMarker(&out, *position, pageTemplate, &marker);
  }
}

std::string FramedPage(std::string_view pageTemplate, const PageFrame &frame,
                       const MarkerWriter &write) {
  std::ostringstream page;
  WriteFramedPage(page, pageTemplate, frame, write);
  return std::move(page).str();
}

int RefreshMilliseconds() {
  const settings::Descriptor &refresh = settings::describe(settings::kWebJSRefreshTime);
  std::uint32_t seconds = settings::readNumber(settings::kWebJSRefreshTime);
  // A value too large for the page script is treated as missing.
  if (seconds > refresh.max)
    seconds = refresh.defaultNumber;
  // Seconds become milliseconds here: a stored 20 gives 20000.
  return static_cast<int>(seconds) * 1000;
}

std::string PageServerName() {
  const std::string &name = base::processState().computerName;
  // The process state's computer name wins; computerName() is asked only when it is empty.
  return name.empty() ? computerName() : name;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only the unreserved characters pass; each other byte, including each byte of a multi-byte
    // character, becomes %XY from its high and low nibble: a space (0x20) gives "%20", "/" (0x2F)
    // gives "%2F".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      encoded += c;
      continue;
    }
    encoded += '%';
    encoded += kDigits[byte >> 4];
    encoded += kDigits[byte & 0xF];
  }
  return encoded;
}

std::string PageToken(const PageRequest &request) {
  // No cookie to send means no session, and so no token.
  if (request.cookieOut == nullptr || request.cookieOut->empty())
    return "";
  return SessionToken(*request.cookieOut, request.address);
}

bool HasSessionToken(const PageRequest &request) {
  const std::string token = PageToken(request);
  // An empty token never matches, so a request without a session fails the check even if it
  // carries an empty Token.
  if (token.empty())
    return false;
  std::optional<std::string> given = PageParameter(request, "Token");
  return given && *given == token;
}

std::optional<std::string> PageParameter(const PageRequest &request, std::string_view name) {
  if (!request.parameters)
    return std::nullopt;
  return FindDecodedParameterValue(*request.parameters, name);
}

} // namespace vltr::web
