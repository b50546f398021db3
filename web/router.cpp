// The router; see router.h. Pages are built per request in memory and sent
// from there. The wait for the client's close is left to vlTRIP's closing
// thread, so the worker is free for the next connection at once.
#include "web/router.h"

#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"
#include "web/access_list.h"
#include "web/image_files.h"
#include "web/logon.h"
#include "web/page_builders.h"
#include "web/request.h"
#include "web/responses.h"
#include "web/web_state.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRWebSvr";
constexpr const char *kFunction = "ProcessWebClientMessage";
// Seconds a refused client gets to read its error page before the close.
constexpr int kRefusalCloseSeconds = 3;
constexpr const char *kHomePageFailure =
    "Unable to generate the Trelli Monitor home page in response to a client browser request";

const PageRoute kRoutes[] = {
    {"/PrintQErrors.htm", 16, false, BuildCompleteHTMLErrorFile, "Recent Error Page"},
    {"/PrintQErrors.vlp", 16, false, BuildCompleteHTMLErrorFile, "Recent Error Page"},
    {"/RecErrors.vlp", 14, false, BuildCompleteHTMLErrorFile, "Recent Error Page"},
    {"/PrintQStatus.htm", 16, false, BuildHTMLStatusFile, "current status HTML Page"},
    {"/PrintQStatus.vlp", 16, false, BuildHTMLStatusFile, "current status HTML Page"},
    {"/RecStatus.vlp", 14, false, BuildHTMLStatusFile, "current status HTML Page"},
    {"/TRRExec.htm", 12, false, BuildVirtualSessionPage, "Virtual Session page"},
    {"/TRRExec.vlp", 12, false, BuildVirtualSessionPage, "Virtual Session page"},
    {"/TRConfigCheck.htm", 18, false, BuildHTMLConfigCheck, "Config. Settings Page"},
    {"/TRConfigCheck.vlp", 18, false, BuildHTMLConfigCheck, "Config. Settings Page"},
    {"/PrintQPrintQ.vlp", 16, false, BuildHTMLPrintQFile, "Current Print Queue Summary Page"},
    {"/PrintQPrinters.vlp", 18, false, BuildHTMLPrintersFile, "Current Printers Page"},
    {"/PrintQPrinterSummary.vlp", 24, false, BuildHTMLPrinterSummaryFile,
     "Current Printer Summary Page"},
    {"/PrintQRedirect.vlp", 19, false, BuildHTMLPrinterRedirectFile, "Printer Redirect Page"},
};

const PageRoute kProtectedRoutes[] = {
    {"/TRRExec.htm", 12, false, nullptr, ""},
    {"/TRRExec.vlp", 12, false, nullptr, ""},
    {"/PrintQPrinterSummary.vlp", 24, false, nullptr, ""},
    {"/PrintQPrinters.vlp", 18, false, nullptr, ""},
    {"/PrintQPrintQ.vlp", 16, false, nullptr, ""},
    {"/PrintQRedirect.vlp", 19, false, nullptr, ""},
};

// The first `count` characters of page and route match, ignoring case.
bool matchesOver(std::string_view page, std::string_view route, std::size_t count) {
  if (page.size() < count || route.size() < count)
    return false;
  return ascii::equalIgnoringCase(page.substr(0, count), route.substr(0, count));
}

bool matchesWhole(std::string_view page, std::string_view route) {
  return page.size() == route.size() && matchesOver(page, route, route.size());
}

void logLine(int level, const std::string &text) {
  vlLog_Line(level, kModule, kFunction, "s", text);
}

// Runs the builder of a route; false (logged) when the page was not made.
bool buildPage(const PageRoute &route, PageRequest &request) {
  if (route.builder != nullptr && route.builder(request) == 1)
    return true;
  logLine(kLogWarning, "Unable to generate the " + std::string(route.description) +
                           " in response to a client browser request");
  return false;
}

bool buildHomePage(PageRequest &request) {
  if (BuildHome(request) == 1)
    return true;
  logLine(kLogWarning, kHomePageFailure);
  return false;
}

// The name a worker's page had when pages went through a file of their own
// (HTML target directory, "PRQ", process id, "_", thread id, ".htm"): the
// line of a page that could not be sent still names it.
std::string pageName() {
  return base::processState().settings.htmlTargetDirectory + "/PRQ" +
         std::to_string(static_cast<long>(getpid())) + "_" +
         std::to_string(static_cast<long>(syscall(SYS_gettid))) + ".htm";
}

} // namespace

const PageRoute *FindPageRoute(std::string_view page) {
  for (const PageRoute &route : kRoutes)
    if (route.wholePath ? matchesWhole(page, route.path)
                        : matchesOver(page, route.path, route.compared))
      return &route;
  return nullptr;
}

bool IsProtectedPage(std::string_view page) {
  for (const PageRoute &route : kProtectedRoutes)
    if (matchesOver(page, route.path, route.compared))
      return true;
  return false;
}

void RouteWebRequest(VLIPHANDLE connection, const std::string &address, std::string request) {
  const WebSettings &settings = webState().settings;
  // The parameters stay encoded until each is looked up on its own, so a
  // value holding "&" or "=" cannot cut or forge another parameter.
  DecodedRequest decoded = DecodeRequestType(request);
  DecodeURLText(decoded.page);
  if (decoded.cookie)
    DecodeURLText(*decoded.cookie);
  if (decoded.method == kMethodNone) {
    logLine(kLogError, "Inbound request could not be decoded. The request will be ignored");
    vlIP_CloseLater(connection, settings.closeSeconds);
    return;
  }
  if (decoded.method == kMethodHead) {
    SendHTTPError(connection, kErrorHeadNotImplemented);
    vlIP_CloseLater(connection, kRefusalCloseSeconds);
    return;
  }
  if (decoded.page.empty()) {
    logLine(kLogError, "No target page retrieved for inbound request. The request will be ignored");
    vlIP_CloseLater(connection, settings.closeSeconds);
    return;
  }
  const std::string &page = decoded.page;
  runtime::PublishActivity(runtime::kActivityWebServer,
                           "Client " + address + " requesting URL/file: " + page);

  if (matchesOver(page, kImagesPrefix, kImagesPrefix.size())) {
    ServeImage(connection, page);
    vlIP_CloseLater(connection, settings.closeSeconds);
    return;
  }
  if (CheckWebAccessFromClient(kAccessCheck, address) != 1) {
    logLine(kLogError, "Access from the client at IP address " + address + " is forbidden");
    SendHTTPError(connection, kErrorForbidden);
    vlIP_CloseLater(connection, kRefusalCloseSeconds);
    return;
  }

  std::string cookieOut;
  PageRequest pageRequest{decoded.parameters, address, &cookieOut, false, {}};
  bool notFound = false;
  bool redirect = false;

  if (page == "/" || matchesWhole(page, "/TRHome.htm")) {
    notFound = !buildHomePage(pageRequest);
  } else if (matchesOver(page, "/TRLogout.htm", 13)) {
    // Without the session's token the session stays: no Set-Cookie then.
    if (LogOffSession(decoded.parameters, decoded.cookie, address))
      cookieOut = SessionCookie("");
    notFound = !buildHomePage(pageRequest);
  } else if (matchesOver(page, "/TRLogon.vlp", 12)) {
    pageRequest.page = BuildLogon(decoded.parameters);
  } else {
    const std::uint32_t mode = settings.logonMode;
    bool needsLogon = mode == 1 || (mode != 3 && IsProtectedPage(page));
    if (!needsLogon) {
      AssignAnonymousSession(decoded.cookie, address, &cookieOut);
    } else if (!WebLogon(decoded.parameters, decoded.cookie, address, &cookieOut, 1)) {
      redirect = true;
    }
    if (!redirect) {
      const PageRoute *route = FindPageRoute(page);
      pageRequest.autoRefresh =
          decoded.parameters && matchesOver(*decoded.parameters, "AutoRefresh=On", 14);
      notFound = route == nullptr || !buildPage(*route, pageRequest);
    }
  }

  if (notFound) {
    SendHTTPError(connection, kErrorNotFound);
  } else if (redirect) {
    std::string second;
    if (settings.logonMode == 2 && matchesOver(page, "/TRRExec", 8) && IsProtectedPage(page))
      second = page.substr(0, 12);
    else if (decoded.parameters)
      second = RemoveHTTPHeader(*decoded.parameters, "hPassword");
    SendHTTPRedirect(connection, "TRLogon.vlp", page, second, cookieOut);
  } else if (SendWebPageBytes(connection, pageRequest.page, cookieOut) != 1) {
    logLine(kLogWarning, "Unable to send the HTML file " + pageName() + " to the client browser");
  }
  vlIP_CloseLater(connection, settings.closeSeconds);
}

} // namespace vltr::web
