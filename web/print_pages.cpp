// The print queue pages: the print queue summary, the printer status page,
// the printer summary and the redirect page, and the printer and job
// actions they offer. The actions go through the same control operations
// as the automatic responses. Every spooler name is escaped where it is
// written into a page and encoded where it is written into a link; an
// action runs only when the request carries its session's token, only on a
// printer the pages list (a monitored one), and a redirect only to a port
// of the page's own list.
#include "web/page_builders.h"

#include "foundation/vlTRLog.h"
#include "monitor/printer_config.h"
#include "monitor/printer_control.h"
#include "monitor/status_describers.h"
#include "web/html_text.h"
#include "web/page_frame.h"
#include "web/print_cells.h"
#include "web/sessions.h"
#include "web/template_fill.h"

#include <algorithm>
#include <strings.h>

namespace vltr::web {

namespace {

// The module name under which every log line of these pages is written.
constexpr const char *kModule = "vlTRPrintQHTML";
// An opening tag only: each writer of kRed closes it with "</font>".
constexpr const char *kRed = "<font color=\"#D3302C\">";
// Must equal the text of PortList's first option, which is what the form submits when no port was
// chosen.
constexpr const char *kPortPlaceholder = "------ Please select a port ------";

// Every line written here is at error level, under this file's module.
void logLine(const char *function, const std::string &text) {
  vlLog_Line(kLogError, kModule, function, "s", text);
}

// A missing parameter or any value other than a case-insensitive "ON" counts as off.
bool isOn(const std::optional<std::string> &value) {
  return value && strcasecmp(value->c_str(), "ON") == 0;
}

// Gives the values isOn accepts, so a box's state survives the round trip through a link.
std::string onOff(bool on) {
  return on ? "ON" : "OFF";
}

// The monitored printers among the spooler's local printers, in its order,
// read with all their jobs in one snapshot (two spooler requests for the
// whole page, not three per printer); false (logged, with the red text in
// *failure) when they cannot be listed.
bool monitoredPrinters(const char *function, std::shared_ptr<spooler::Snapshot> *snapshot,
                       std::vector<spooler::PrinterInfo> *printers, std::string *failure) {
  *snapshot = std::make_shared<spooler::Snapshot>();
  // One snapshot serves the whole page. outputQueue later opens each printer from it instead of
  // asking the spooler again.
  int error = spooler::currentSpooler().takeSnapshot(snapshot->get());
  if (error != spooler::SPOOLER_OK) {
    logLine(function, "Unable to enumerate available printers. Error " + std::to_string(error));
    *failure = "Unable to list available printers at the present time ...";
    return false;
  }
  // Cleared first so a caller's vector holds only this call's printers. Network printers are
  // dropped even when monitored.
  printers->clear();
  for (const spooler::PrinterInfo &printer : (*snapshot)->printers)
    if ((printer.attributes & spooler::PRINTER_ATTRIBUTE_NETWORK) == 0 &&
        monitor::IsPrinterMonitored(printer.name))
      printers->push_back(printer);
  return true;
}

// The frame of a print page; false (logged) when the session named by the
// cookie has gone.
bool startPage(const char *function, PageRequest &request, const char *pageName, const char *title,
               PageFrame *frame) {
  // A request without an outgoing cookie is checked with an empty one. A touch that fails means no
  // page is built at all.
  std::string cookie = request.cookieOut != nullptr ? *request.cookieOut : "";
  if (!ManageWebSessions(kSessionTouch, &cookie, request.address)) {
    logLine(function, "Internal Error - session details missing for session " + cookie +
                          ". The user is not be logged on. Processing cannot continue with this "
                          "page");
    return false;
  }
  *frame = StartPageFrame(request, pageName, title, FrameRefresh::Read);
  return true;
}

// The value "ON" is what isOn tests for when the form is submitted.
std::string checkBox(const char *name, bool on) {
  std::string box = std::string("<input type=\"checkbox\" name=\"") + name +
                    "\" onclick=checkClicked() value=\"ON\"";
  return box + (on ? " Checked>" : ">");
}

// The message of an action refused for want of its session's token; the
// refusal is logged.
std::string refusedText(const PageRequest &request, const char *function, const char *what) {
  // The message is fixed text with nothing from the request in it, so it needs no escaping. The
  // refusal log carries the client's address.
  LogTokenRefusal(kModule, function, what, request.address);
  return std::string(kRed) +
         "The action was not carried out: the request did not come from a page of this "
         "session. Please use the links of the page ...</font>";
}

// Every printer or job action a page takes is logged with the client that
// asked for it: what, on which printer or job, and how it ended.
void logAction(const char *function, const PageRequest &request, const std::string &what,
               const std::string &outcome) {
  // The what text may hold spooler and request names unescaped; it goes only to the log.
  vlLog_Line(kLogProgress, kModule, function, "ssssss", "Page action ", what,
             " from the client at IP address ", request.address, ": ", outcome);
}

// The reason is appended straight after the address, so each reason starts with a space, as the
// callers' texts do.
void logRefusal(const char *function, const PageRequest &request, const std::string &what,
                const char *reason) {
  vlLog_Line(kLogWarning, kModule, function, "sssss", "Page action ", what,
             " from the client at IP address ", request.address, reason);
}

// Pages act only on the printers they list, the monitored ones: a request
// that names another printer is refused (logged; the red text returned for
// the page), whatever the spooler would allow. Empty for a monitored printer.
std::string refuseUnmonitored(const char *function, const PageRequest &request,
                              const std::string &what, const std::string &printer) {
  // Checked per action, after the action name has been recognised and before anything is sent to
  // the spooler or monitor.
  if (monitor::IsPrinterMonitored(printer))
    return "";
  logRefusal(function, request, what, " refused: the printer is not monitored");
  return kRed +
         FormatPageText("The printer %s is not monitored on this server. The action was not "
                        "carried out ...",
                        {printer}) +
         "</font>";
}

// For PausePrint, job 12, "report" on P1, this gives "PausePrint on the job 12 (report) of the
// printer P1".
std::string jobActionWhat(const JobActionTexts &texts, std::uint32_t jobId,
                          const std::string &printer, const std::string &document) {
  return std::string(texts.name) + " on the job " + std::to_string(jobId) + " (" + document +
         ") of the printer " + printer;
}

// Runs a job action of a page and writes its message; nothing for an
// unknown action.
void runJobAction(const char *function, const PageRequest &request, const std::string &action,
                  std::uint32_t jobId, const std::string &printer, const std::string &document,
                  std::ostream &page) {
  // An unknown name writes nothing and logs nothing. The page callers check the name before
  // getting here.
  const JobActionTexts *texts = FindJobAction(action);
  if (texts == nullptr)
    return;
  const std::string what = jobActionWhat(*texts, jobId, printer, document);
  // The order is lookup, then the monitored check, then the change, so a refused printer never
  // reaches ChangePrintJob.
  if (const std::string refused = refuseUnmonitored(function, request, what, printer);
      !refused.empty()) {
    page << refused;
    return;
  }
  // Success and failure are both logged with the client's address. The failure also gets an error
  // line from the table's failure-log text.
  if (monitor::ChangePrintJob(nullptr, printer, document, jobId, texts->control)) {
    logAction(function, request, what, "carried out");
    page << FormatPageText(texts->success, {document, printer});
    return;
  }
  logLine(function, std::string(texts->failureLog) + printer);
  logAction(function, request, what, "failed");
  // The failure text names only the document, escaped, in red.
  page << kRed << FormatPageText(texts->failure, {document}) << "</font>";
}

// The printer-action twin of runJobAction. The table supplies both command and line state, with 0
// for the plain spooler commands.
void runPrinterAction(const char *function, const PageRequest &request, const std::string &action,
                      const std::string &printer, std::ostream &page) {
  const PrinterActionTexts *texts = FindPrinterAction(action);
  if (texts == nullptr)
    return;
  const std::string what = std::string(texts->name) + " on the printer " + printer;
  if (const std::string refused = refuseUnmonitored(function, request, what, printer);
      !refused.empty()) {
    page << refused;
    return;
  }
  // The same operation the monitor uses, given the command and the line state from the table.
  if (monitor::ChangePrinter(nullptr, printer, texts->command, texts->lineState)) {
    logAction(function, request, what, "carried out");
    page << FormatPageText(texts->success, {printer});
    return;
  }
  logLine(function, std::string(texts->failureLog) + printer);
  logAction(function, request, what, "failed");
  page << kRed << FormatPageText(texts->failure, {printer}) << "</font>";
}

// The ports the redirect page offers (the spooler's ports); false (logged)
// when they cannot be listed.
bool offeredPorts(std::vector<std::string> *ports) {
  // Used both to fill the redirect page's list and to check a submitted port against it. The log
  // names "OutputPortList" as the function.
  int error = spooler::currentSpooler().enumPorts(ports);
  if (error == spooler::SPOOLER_OK)
    return true;
  vlLog_Line(kLogError, kModule, "OutputPortList", "sl",
             "Unable to enumerate local printer ports. Error", static_cast<long>(error));
  return false;
}

// One printer's queue rows (print queue page, or under a printer's block on
// the printer status page); the number of jobs, or -1 (logged) when the
// queue cannot be read.
int outputQueue(std::ostream &out, const std::shared_ptr<spooler::Snapshot> &snapshot,
                const std::string &printerName, const JobLinkBase &links, bool withPrinterColumn) {
  // A printer that cannot be opened, described or read writes no rows and returns -1. Rows are
  // written only after all three reads succeed.
  const char *function = "OutputQueueInfo";
  std::unique_ptr<spooler::Printer> printer;
  if (spooler::currentSpooler().openPrinter(printerName, 0, snapshot, &printer) !=
      spooler::SPOOLER_OK) {
    logLine(function, "Unable to open the printer " + printerName);
    return -1;
  }
  spooler::PrinterInfo info;
  if (printer->readInfo(&info) != spooler::SPOOLER_OK) {
    logLine(function, "Unable to retrieve printer information for printer " + printerName);
    return -1;
  }
  std::vector<spooler::JobInfo> jobs;
  if (printer->readJobs(&jobs) != spooler::SPOOLER_OK) {
    logLine(function, "Unable to retrieve print queue information for printer " + printerName);
    return -1;
  }
  // withPrinterColumn picks the 8-cell rows of the print queue page or the 6-cell rows under a
  // printer block.
  for (const spooler::JobInfo &job : jobs)
    out << JobRow(job, links, withPrinterColumn);
  return static_cast<int>(jobs.size());
}

// Spans the whole table so messages sit under all columns: 8 on the print queue page.
std::string wideRow(const std::string &html, int columns) {
  return "<tr><td colspan=\"" + std::to_string(columns) + "\" align=\"center\">" + html +
         "</td></tr>\n";
}

} // namespace

// Returns 0 with no page when the session has gone, and 1 once request.page has been built from
// the "printq" template.
int BuildHTMLPrintQFile(PageRequest &request) {
  const char *function = "BuildHTMLPrintQFile";
  PageFrame frame;
  if (!startPage(function, request, "PRINTQPRINTQ", "Trelli Print Monitor - Print Queue Status",
                 &frame))
    return 0;
  // The printer filter from the form. Empty shows every monitored printer, and it is carried in
  // each job link so the view stays filtered.
  const std::string filter = PageParameter(request, "hPrinter").value_or("");
  // A link carries ON only when the box is ticked now: any AutoRefresh
  // parameter counting as ON would tick the box at the first click of an
  // action link, which always carries one.
  const bool autoRefresh = isOn(PageParameter(request, "AutoRefresh"));
  // Called once per template marker. Markers not handled here return Shared and are left to the
  // frame.
  request.page = FramedPage(
      EmbeddedPageTemplate("printq"), frame, [&](const std::string &marker, std::ostream &page) {
        if (marker == "Printer") {
          page << "<input type=\"text\" name=\"hPrinter\" size=\"27\"";
          if (!filter.empty())
            page << " value=\"" << HtmlEscape(filter) << "\"";
          page << ">";
        } else if (marker == "AutoRefresh") {
          page << checkBox("AutoRefresh", autoRefresh);
        } else if (marker == "Message") {
          std::optional<std::string> action = PageParameter(request, "Action");
          std::optional<std::string> printer = PageParameter(request, "Printer");
          // Parse failures become 0, which makes the job-action branch below be skipped.
          const std::uint32_t jobId = ParseJobId(PageParameter(request, "JobId"));
          // Without an Action the default line is shown. With an unknown action, a zero job id or
          // no printer, the message stays empty.
          if (!action) {
            page << "The current Print Queue on this server is displayed below ...";
          } else if (jobId != 0 && printer && FindJobAction(*action) != nullptr) {
            // The token check comes after the action is recognised, so only real actions are
            // refused and logged.
            if (!HasSessionToken(request))
              page << refusedText(request, function, "A job action");
            else
              runJobAction(function, request, *action, jobId, *printer,
                           PageParameter(request, "Document").value_or(""), page);
          }
        } else if (marker == "DATA") {
          std::shared_ptr<spooler::Snapshot> snapshot;
          std::vector<spooler::PrinterInfo> printers;
          std::string failure;
          // The failure row spans the 8 columns of the queue table.
          if (!monitoredPrinters(function, &snapshot, &printers, &failure)) {
            page << wideRow(kRed + failure + "</font>", 8);
            return Marker::Written;
          }
          // The query keeps the filter and refresh state so the page after an action shows the
          // same view. The token comes from the frame of this page.
          JobLinkBase links{"PRINTQPrintQ.vlp",
                            "&hPrinter=" + UrlEncode(filter) + "&AutoRefresh=" + onOff(autoRefresh),
                            frame.token};
          int jobs = 0;
          // A queue that cannot be read counts as 0 rather than lowering the total. Queues of 3
          // and 0 jobs plus an unreadable one give jobs = 3.
          for (const spooler::PrinterInfo &printer : printers)
            if (filter.empty() || spooler::sameName(filter, printer.name))
              jobs += std::max(outputQueue(page, snapshot, printer.name, links, true), 0);
          // No monitored printers takes precedence. A filter matching no printer also leaves jobs
          // at 0, and so shows the no-jobs line.
          if (printers.empty())
            page << wideRow(
                std::string(kRed) +
                    "No printers are currently being monitored on this server ...</font>",
                8);
          else if (jobs == 0)
            page << wideRow("There are no jobs currently queued (for the selected printer) to be "
                            "printed on this server ...",
                            8);
        } else {
          return Marker::Shared;
        }
        return Marker::Written;
      });
  return 1;
}

// Builds the printer status page. As on the queue page, returns 0 when the session has gone and 1
// otherwise.
int BuildHTMLPrintersFile(PageRequest &request) {
  const char *function = "BuildHTMLPrintersFile";
  PageFrame frame;
  if (!startPage(function, request, "PRINTQPRINTERS", "Trelli Print Monitor - Printer Status",
                 &frame))
    return 0;
  const bool showQueue = isOn(PageParameter(request, "ShowPrintQ"));
  const bool autoRefresh = isOn(PageParameter(request, "AutoRefresh"));
  request.page = FramedPage(
      EmbeddedPageTemplate("printers"), frame, [&](const std::string &marker, std::ostream &page) {
        if (marker == "ShowPrintQueue") {
          page << checkBox("ShowPrintQ", showQueue);
        } else if (marker == "AutoRefresh") {
          page << checkBox("AutoRefresh", autoRefresh);
        } else if (marker == "Message") {
          std::optional<std::string> action = PageParameter(request, "Action");
          std::optional<std::string> printer = PageParameter(request, "Printer");
          // A refresh, or a request lacking the action or the printer, only redisplays.
          if (PageParameter(request, "btnRefresh") || !action || !printer)
            return Marker::Written;
          // A printer action needs only the printer. A job action also needs a non-zero job id, so
          // "ViewPrintQ" and malformed job links fall through silently.
          const bool known = FindPrinterAction(*action) != nullptr ||
                             (FindJobAction(*action) != nullptr &&
                              ParseJobId(PageParameter(request, "JobId")) != 0);
          if (!known)
            return Marker::Written;
          // Refused before dispatch. Printer actions are tried first, since the two tables share
          // no name.
          if (!HasSessionToken(request))
            page << refusedText(request, function, "A printer or job action");
          else if (FindPrinterAction(*action) != nullptr)
            runPrinterAction(function, request, *action, *printer, page);
          else
            runJobAction(function, request, *action, ParseJobId(PageParameter(request, "JobId")),
                         *printer, PageParameter(request, "Document").value_or(""), page);
        } else if (marker == "DATA") {
          std::shared_ptr<spooler::Snapshot> snapshot;
          std::vector<spooler::PrinterInfo> printers;
          std::string failure;
          if (!monitoredPrinters(function, &snapshot, &printers, &failure)) {
            page << "<p align=\"center\">" << kRed << failure << "</font></p>\n";
            return Marker::Written;
          }
          if (printers.empty())
            page << "<p align=\"center\">" << kRed
                 << "No printers are currently being monitored on this server ...</font></p>\n";
          // The check-box state and token are shared by the detail links and the job links, so
          // every link returns to the same view.
          const PrinterLinkState state{showQueue, autoRefresh, frame.token};
          JobLinkBase links{"PRINTQPrinters.vlp",
                            "&ShowPrintQ=" + onOff(showQueue) +
                                "&AutoRefresh=" + onOff(autoRefresh),
                            frame.token};
          // Each printer gets its block. The queue table follows only when ShowPrintQ is ticked.
          for (const spooler::PrinterInfo &printer : printers) {
            page << PrinterDetail(printer, state);
            if (!showQueue)
              continue;
            page << QueueTableStart();
            const int jobs = outputQueue(page, snapshot, printer.name, links, false);
            // Only an empty readable queue shows the no-jobs row. An unreadable one (-1) leaves
            // the table without rows.
            page << QueueTableEnd(jobs == 0);
          }
        } else {
          return Marker::Shared;
        }
        return Marker::Written;
      });
  return 1;
}

// Builds the printer summary. It offers no actions, so it needs no token check.
int BuildHTMLPrinterSummaryFile(PageRequest &request) {
  const char *function = "BuildHTMLPrinterSummaryFile";
  PageFrame frame;
  if (!startPage(function, request, "PRINTQPRINTERSUMMARY",
                 "Trelli Print Monitor - Printer Summary", &frame))
    return 0;
  request.page =
      FramedPage(EmbeddedPageTemplate("printer_summary"), frame,
                 [&](const std::string &marker, std::ostream &page) {
                   if (marker == "AutoRefresh") {
                     page << checkBox("AutoRefresh", isOn(PageParameter(request, "AutoRefresh")));
                     return Marker::Written;
                   }
                   if (marker != "DATA")
                     return Marker::Shared;
                   std::shared_ptr<spooler::Snapshot> snapshot;
                   std::vector<spooler::PrinterInfo> printers;
                   std::string failure;
                   if (!monitoredPrinters(function, &snapshot, &printers, &failure)) {
                     page << "<p align=\"center\">" << kRed << failure << "</font></p>\n";
                   } else if (printers.empty()) {
                     page << "<p align=\"center\">" << kRed
                          << "No printers/print queues are currently being monitored on this "
                             "server ...</font></p>\n";
                   } else {
                     page << "<div align=\"center\"><table border=\"0\" cellpadding=\"3\" "
                             "cellspacing=\"1\" width=\"600\">\n";
                     // Two passes put printers with a coloured (reported) status first, then the
                     // green ones. Each pass keeps the spooler's order.
                     for (int pass = 1; pass <= 2; ++pass)
                       for (const spooler::PrinterInfo &printer : printers)
                         page << PrinterSummaryCells(pass, printer);
                     page << "</table></div>\n";
                   }
                   return Marker::Written;
                 });
  return 1;
}

// Checks for parameters and a printer before touching the session, so a request without a printer
// builds no page.
int BuildHTMLPrinterRedirectFile(PageRequest &request) {
  const char *function = "BuildHTMLPrinterRedirectFile";
  if (!request.parameters) {
    logLine(function, "Internal Error - no inbound parameters available. The user may not be "
                      "logged on. Processing cannot continue with this page");
    return 0;
  }
  std::optional<std::string> printer = PageParameter(request, "Printer");
  if (!printer) {
    logLine(function,
            "Local printer has not been specified. Processing cannot continue with this page");
    return 0;
  }
  PageFrame frame;
  if (!startPage(function, request, "PRINTQREDIRECT", "Trelli Print Monitor - Redirect Print Queue",
                 &frame))
    return 0;
  // The port chosen in the form. Empty on the first visit, before the form is submitted.
  const std::string port = PageParameter(request, "Port").value_or("");
  request.page = FramedPage(
      EmbeddedPageTemplate("redirect"), frame, [&](const std::string &marker, std::ostream &page) {
        if (marker == "HIDDENLOCALPRINTER") {
          page << "<input type=\"hidden\" name=\"Printer\" size=\"20\" value=\""
               << HtmlEscape(*printer) << "\">";
        } else if (marker == "MESSAGETEXT") {
          // Nothing to do when no real port was chosen; the placeholder is the list's first
          // option.
          if (port.empty() || port == kPortPlaceholder)
            return Marker::Written;
          // The checks run in a fixed order before the redirect: token, monitored printer, then
          // port membership.
          if (!HasSessionToken(request)) {
            page << "<p align=\"center\">" << refusedText(request, function, "A printer redirect")
                 << "</p>\n";
            return Marker::Written;
          }
          const std::string what = "Redirect of the printer " + *printer + " to the port " + port;
          if (const std::string refused = refuseUnmonitored(function, request, what, *printer);
              !refused.empty()) {
            page << "<p align=\"center\">" << refused << "</p>\n";
            return Marker::Written;
          }
          // Only to a port of the list below: a text of the client's own
          // choosing (a file, another host's socket) would send the prints
          // wherever the request says.
          std::vector<std::string> ports;
          // When the ports cannot be listed, no submitted port can be checked, so the redirect is
          // not attempted.
          if (!offeredPorts(&ports)) {
            page << "<p align=\"center\">" << kRed << "Unable to redirect queued prints on "
                 << HtmlEscape(*printer) << " to port " << HtmlEscape(port) << " ...</font></p>\n";
            return Marker::Written;
          }
          // An exact, case-sensitive match against the spooler's list, unlike PortList's
          // case-insensitive selection.
          if (std::find(ports.begin(), ports.end(), port) == ports.end()) {
            logRefusal(function, request, what, " refused: the port is not one the page offers");
            page << "<p align=\"center\">" << kRed << "Unable to redirect queued prints on "
                 << HtmlEscape(*printer) << " to port " << HtmlEscape(port)
                 << ": it is not one of the ports listed below ...</font></p>\n";
            return Marker::Written;
          }
          // On success, the page's remaining markup, footer and closing tags are written here. The
          // handler returns EndPage instead of Written.
          if (monitor::RedirectPrinter(*printer, port)) {
            logAction(function, request, what, "carried out");
            page << "<p align=\"center\"><b>Printer " << HtmlEscape(*printer)
                 << " has been redirected to port " << HtmlEscape(port) << "<br></b></p>\n"
                 << "<p align=\"center\"><font face=\"Arial\" size=\"2\"><a "
                    "href=\"PrintQPrinters.vlp\">Click here</a> to view the current Printer "
                    "status</font></p>\n</form>\n<p align=\"center\"><img border=\"0\" "
                    "src=\"images/Line2.jpg\" width=\"600\" height=\"3\" alt=\"\"></p>\n";
            WritePageFooter(frame.pageName, page);
            page << "</BODY></HTML>\n";
            return Marker::EndPage;
          }
          logAction(function, request, what, "failed");
          page << "<p align=\"center\">" << kRed << "Unable to redirect queued prints on "
               << HtmlEscape(*printer) << " to port " << HtmlEscape(port) << " ...</font></p>\n";
        } else if (marker == "PRINTERQUEUE") {
          // The printer name comes from the request, so it is escaped here like everywhere else on
          // the page.
          page << HtmlEscape(*printer);
        } else if (marker == "PORTLIST") {
          std::vector<std::string> ports;
          // A failure here is already logged by offeredPorts. The list then offers only the
          // placeholder.
          offeredPorts(&ports);
          page << PortList(ports, port);
        } else {
          return Marker::Shared;
        }
        return Marker::Written;
      });
  return 1;
}

} // namespace vltr::web
