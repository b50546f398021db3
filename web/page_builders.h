// The page builders the router dispatches to. Each composes its complete
// page into the request and returns 1, or returns 0 (logged) when the page
// cannot be made; the router then answers with the not-found page.
#pragma once

#include "web/page_request.h"

#include <mutex>
#include <string>

namespace vltr::web {

// Home page: the reports of every monitor listed in vlTRWebServer.ini.
int BuildHome(PageRequest &request);
// Current status: the monitoring thread's printer section.
int BuildHTMLStatusFile(PageRequest &request);
// Recent errors and alerts: the page start and the errors data file.
int BuildCompleteHTMLErrorFile(PageRequest &request);
// Configuration check, with its test alert.
int BuildHTMLConfigCheck(PageRequest &request);

// The virtual session route: the command page (rexec_page.h), or the
// disabled page when EnableRExecSessions is 0.
int BuildVirtualSessionPage(PageRequest &request);
int BuildHTMLRExecDisabledFile(PageRequest &request);

// Print queue pages and their printer and job actions.
int BuildHTMLPrintQFile(PageRequest &request);
int BuildHTMLPrintersFile(PageRequest &request);
int BuildHTMLPrinterSummaryFile(PageRequest &request);
int BuildHTMLPrinterRedirectFile(PageRequest &request);

// The errors data file: HTML target directory, "PrintQErrors.htm".
std::string ErrorsDataFilePath();
// Rebuilds the errors data file from the stored alert records, under the
// error-page lock; 0 (logged) when it cannot be written.
int BuildHTMLErrorFile();
// The lock of the errors data file and the errors page.
std::mutex &ErrorPageLock();

} // namespace vltr::web
