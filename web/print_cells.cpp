// Cells and texts of the print queue pages; see print_cells.h.
#include "web/print_cells.h"

#include "monitor/printer_control.h"
#include "monitor/status_describers.h"
#include "web/html_text.h"
#include "web/page_frame.h"

#include <charconv>
#include <strings.h>

namespace vltr::web {

namespace {

// The attribute pair given to a row or block whose status describer returned no colour, so a
// printer without a reported condition is shown white on green.
constexpr const char *kGreenCell = "bgcolor=#008000";
constexpr const char *kWhiteFont = "color=#FFFFFF";
constexpr const char *kCellFont = "<font face=\"Arial\" size=\"2\"";

// Looked up by FindJobAction on the page's Action parameter. The success texts take the document
// then the printer, and the failure texts only the document. The failure-log text has the printer
// name appended by the page.
const JobActionTexts kJobActions[] = {
    {"PausePrint", spooler::JOB_CONTROL_PAUSE, "Document %s on printer %s is being paused ...",
     "Cannot pause the print job on the printer ",
     "Unable to pause the document %s at the present time ..."},
    {"ResumePrint", spooler::JOB_CONTROL_RESUME,
     "Document %s on printer %s is being queued to print ...",
     "Cannot continue/resume the print job on the printer ",
     "Unable to requeue the document %s at the present time ..."},
    {"RestartPrint", spooler::JOB_CONTROL_RESTART,
     "Document %s on printer %s is being restarted ...",
     "Cannot restart the print job on the printer ",
     "Unable to restart the printing of the document %s at the present time ..."},
    {"DeletePrint", spooler::JOB_CONTROL_DELETE,
     "Document %s on printer %s is being deleted (this may take a few moments) ...",
     "Cannot delete the print job on the printer ",
     "Unable to delete the document %s at the present time ..."},
};

// The first three entries pass a spooler printer command with line state 0. The last two both pass
// the monitor's line-state command and differ only in the line state they request.
const PrinterActionTexts kPrinterActions[] = {
    {"PausePrinter", spooler::PRINTER_CONTROL_PAUSE, 0, "Printer %s is being paused ...",
     "Cannot pause the printer ", "Unable to pause the printer %s at the present time ..."},
    {"ResumePrinter", spooler::PRINTER_CONTROL_RESUME, 0, "Printing on %s is being resumed ...",
     "Cannot continue/resume the printer ",
     "Unable to resume the printer %s at the present time ..."},
    {"DeleteAll", spooler::PRINTER_CONTROL_PURGE, 0,
     "All queued documents for printer %s are being deleted (this may take a few moments) ...",
     "Cannot pruge all jobs from the printer ",
     "Unable to delete all queued documents for the printer %s at the present time ..."},
    {"TakeOffline", monitor::kPrinterLineState, monitor::kLineOffline,
     "Printer queue %s is being taken off-line ...",
     "Unable to set the required status for the printer ",
     "Unable to take the printer queue %s off-line at the present time ..."},
    {"BringOnline", monitor::kPrinterLineState, monitor::kLineOnline,
     "Printer queue %s is being brought on-line ...",
     "Unable to set the required status for the printer ",
     "Unable to bring the printer queue %s on-line at the present time ..."},
};

// A cell with the colour attributes of a status ("bgcolor=..." on the cell,
// "color=..." on its font).
std::string cell(const std::string &html, const std::string &cellAttribute,
                 const std::string &fontAttribute, const char *width = nullptr) {
  // The width is quoted here, but the cell and font attributes are added unquoted and unescaped,
  // so callers pass only this file's constants or the describer's attributes. The html is inserted
  // as it stands, so any spooler name in it must already be escaped.
  std::string text = "<td";
  if (width != nullptr)
    text += std::string(" width=\"") + width + "\"";
  if (!cellAttribute.empty())
    text += " " + cellAttribute;
  text += ">" + std::string(kCellFont);
  if (!fontAttribute.empty())
    text += " " + fontAttribute;
  return text + ">" + html + "</font></td>";
}

// Only the href is escaped. The text goes in raw because callers pass markup, such as the printer
// image or already-escaped names.
std::string link(const std::string &href, const std::string &text) {
  return "<a href=\"" + HtmlEscape(href) + "\">" + text + "</a>";
}

// Produces the same ON/OFF values the pages test with a case-insensitive compare, so a link
// carries a box's current state back to the next page.
std::string onOff(bool on) {
  return on ? "ON" : "OFF";
}

// The token is URL-encoded because it ends up inside a query string, which the link then
// HTML-escapes as a whole.
std::string tokenQuery(const std::string &token) {
  return "&Token=" + UrlEncode(token);
}

} // namespace

// A linear, case-insensitive scan, so "pauseprint" finds PausePrint. It returns a pointer into the
// static table, valid for the whole program.
const JobActionTexts *FindJobAction(const std::string &name) {
  for (const JobActionTexts &action : kJobActions)
    if (strcasecmp(action.name, name.c_str()) == 0)
      return &action;
  return nullptr;
}

// Matches case-insensitively, so the detail block's "TakeOffLine" and "BringOnLine" links find the
// "TakeOffline" and "BringOnline" entries.
const PrinterActionTexts *FindPrinterAction(const std::string &name) {
  for (const PrinterActionTexts &action : kPrinterActions)
    if (strcasecmp(action.name, name.c_str()) == 0)
      return &action;
  return nullptr;
}

std::string FormatPageText(const char *format, std::initializer_list<std::string> values) {
  std::string text;
  auto value = values.begin();
  // Surplus values are ignored. Once the values run out, any further "%s" is copied literally.
  // Only the values are escaped, not the format, so formats must be constant.
  for (const char *at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's' && value != values.end()) {
      text += HtmlEscape(*value++);
      // Skips the 's' of the pair. With "Printer %s is being paused ..." and "P<1>", the result is
      // "Printer P&lt;1&gt; is being paused ...", given that HtmlEscape escapes angle brackets.
      ++at;
      continue;
    }
    text += *at;
  }
  return text;
}

std::uint32_t ParseJobId(const std::optional<std::string> &text) {
  if (!text || text->empty())
    return 0;
  std::uint32_t id = 0;
  // from_chars accepts only digits here: no sign, space or hex.
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), id);
  // The whole text must be consumed and fit in 32 bits. "12" gives 12, while "12a", "-3" and
  // "4294967296" (out of range) all give 0. Callers then treat 0 as no job.
  return error == std::errc() && end == text->data() + text->size() ? id : 0;
}

std::string PrintedText(std::uint32_t printed, std::uint32_t total) {
  if (total == 0)
    return "? of ?";
  // A spooler count past the total is shown as unknown rather than as a number above it. Printed
  // 12 with total 10 gives "? of 10", and printed 3 gives "3 of 10".
  if (printed > total)
    return "? of " + std::to_string(total);
  return std::to_string(printed) + " of " + std::to_string(total);
}

std::string PositionText(std::uint32_t position, std::uint32_t priority) {
  // Only 1 and 99 get words. Position 2 gives "2 - Low" at priority 1, "2 - High" at 99 and "2 -
  // 50" at 50.
  std::string level = priority == 1 ? "Low" : priority == 99 ? "High" : std::to_string(priority);
  return std::to_string(position) + " - " + level;
}

std::string JobActionLink(const spooler::JobInfo &job, const char *action,
                          const JobLinkBase &base) {
  // The document goes last: the first occurrence of a name wins, so text
  // inside a document name can never stand for another parameter.
  return base.page + "?Action=" + action + "&JobID=" + std::to_string(job.id) +
         "&Printer=" + UrlEncode(job.printer) + base.query + tokenQuery(base.token) +
         "&Document=" + UrlEncode(job.document);
}

// The status describer supplies the text and the colour attributes shared by every data cell. The
// status cell itself and the action cell are left uncoloured.
std::string JobRow(const spooler::JobInfo &job, const JobLinkBase &links, bool printQueuePage) {
  std::string text, font, cellAttribute;
  int error = 0;
  monitor::DescribeJobStatus(job.status, &text, &font, &cellAttribute, &error,
                             monitor::kJobPageMode);
  std::string row = "<tr>";
  if (printQueuePage)
    row += cell(HtmlEscape(job.printer), cellAttribute, font);
  row += cell(HtmlEscape(job.document), cellAttribute, font);
  row += cell(HtmlEscape(job.notifyName), cellAttribute, font);
  row += cell(PositionText(job.position, job.priority), cellAttribute, font);
  if (printQueuePage)
    row += cell(PrintedText(job.pagesPrinted, job.totalPages), cellAttribute, font);
  // The size is in bytes, shifted down to whole kilobytes with truncation: 1536 gives 1, and
  // anything under 1024 gives 0.
  row += cell(std::to_string(job.size >> 10), cellAttribute, font);
  row += cell(HtmlEscape(text), "", "");
  // Each of the four links names an entry of kJobActions, so FindJobAction on the next request
  // resolves all of them.
  row += cell(link(JobActionLink(job, "PausePrint", links), "Pause") + " " +
                  link(JobActionLink(job, "ResumePrint", links), "Continue") + " " +
                  link(JobActionLink(job, "RestartPrint", links), "Restart") + " " +
                  link(JobActionLink(job, "DeletePrint", links), "Delete"),
              "", "");
  return row + "</tr>\n";
}

// The long status description feeds the detail block. A printer with no colour is shown green, as
// in the summary.
std::string PrinterDetail(const spooler::PrinterInfo &printer, const PrinterLinkState &state) {
  std::string text, font, cellAttribute;
  monitor::DescribePrinterStatus(monitor::kDescribeLong, 1, printer, nullptr, &text, &font,
                                 &cellAttribute);
  if (cellAttribute.empty()) {
    cellAttribute = kGreenCell;
    font = kWhiteFont;
  }
  // The encoded name is reused in every link of the block, while the bold heading uses the escaped
  // name.
  const std::string name = UrlEncode(printer.name);
  const std::string checks =
      "&ShowPrintQ=" + onOff(state.showQueue) + "&AutoRefresh=" + onOff(state.autoRefresh);
  // Each action link repeats the check-box state and the session token, so after the action the
  // page shows the same view and passes the token check.
  auto action = [&](const char *code, const char *label) {
    return link("PRINTQPrinters.vlp?Action=" + std::string(code) + "&Printer=" + name + checks +
                    tokenQuery(state.token),
                label);
  };
  auto labelRow = [](const char *label, const std::string &html) {
    return std::string("<tr><td width=\"140\" align=\"right\">") + kCellFont + "><b>" + label +
           "</b></font></td><td>" + kCellFont + ">" + html + "</font></td></tr>\n";
  };
  // The image link's "ViewPrintQ" action is in neither table, so the status page runs nothing for
  // it and only redisplays. The rowspan of 5 covers the heading row and the four label rows.
  std::string block =
      "<div align=\"center\"><table border=\"0\" cellpadding=\"3\" cellspacing=\"0\" "
      "width=\"775\">\n<tr><td rowspan=\"5\" width=\"50\" valign=\"top\">" +
      link("PRINTQPrinters.vlp?Action=ViewPrintQ&Printer=" + name + checks,
           "<img border=\"0\" src=\"images/Printer.bmp\" width=\"32\" height=\"32\" alt=\"\">") +
      "</td>" + cell("<b>" + HtmlEscape(printer.name) + "</b>", cellAttribute, font) + "</tr>\n";
  block += labelRow("Current Status :", HtmlEscape(text));
  block += labelRow("Queue Length :", std::to_string(printer.jobCount));
  block += labelRow("Port :", HtmlEscape(printer.port));
  // A non-breaking space keeps an empty share row from collapsing.
  block += labelRow("Share Name :",
                    printer.shareName.empty() ? "&nbsp;" : HtmlEscape(printer.shareName));
  block += "<tr><td></td><td colspan=\"2\">" + std::string(kCellFont) + ">" +
           action("PausePrinter", "Pause Printing") + " | " +
           action("ResumePrinter", "Continue Printing") + " | " +
           action("DeleteAll", "Delete All Jobs") + " | " +
           action("TakeOffLine", "Take Queue Off-Line") + " | " +
           action("BringOnLine", "Bring Queue On-line") + " | " +
           link("PRINTQRedirect.vlp?Printer=" + name, "Redirect Print Queue") +
           "</font></td></tr>\n</table></div>\n";
  return block;
}

std::string QueueTableStart() {
  return "<div align=\"center\"><table class=\"queue\" border=\"0\" cellpadding=\"3\" "
         "cellspacing=\"1\" width=\"725\">\n<tr class=\"heading\"><td>Document</td><td>User</td>"
         "<td>Pos.</td><td>Size (Kb)</td><td>Status</td><td>Action</td></tr>\n";
}

// The six-column spans match the six cells of a JobRow without the printer and printed columns.
std::string QueueTableEnd(bool empty) {
  std::string end;
  if (empty)
    end += std::string("<tr><td colspan=\"6\">") + kCellFont +
           ">No documents are currently queued on this printer ...</font></td></tr>\n";
  return end + "<tr><td colspan=\"6\">&nbsp;</td></tr>\n<tr><td colspan=\"6\"><hr "
               "size=\"1\"></td></tr>\n<tr><td colspan=\"6\">&nbsp;</td></tr>\n</table></div>\n";
}

// Uses the short description (level 0), unlike the long one in PrinterDetail.
std::string PrinterSummaryCells(int pass, const spooler::PrinterInfo &printer) {
  std::string text, font, cellAttribute;
  monitor::DescribePrinterStatus(0, 1, printer, nullptr, &text, &font, &cellAttribute);
  const bool coloured = !cellAttribute.empty();
  // Pass 1 keeps only coloured printers and pass 2 only the others. For example, a coloured
  // printer in pass 2 gives false != true, and returns empty. Any pass other than 1 behaves as
  // pass 2.
  if ((pass == 1) != coloured)
    return "";
  if (!coloured) {
    cellAttribute = kGreenCell;
    font = kWhiteFont;
  }
  return "<tr>" + cell("<b>" + HtmlEscape(printer.name) + "</b>", cellAttribute, font, "33%") +
         cell(HtmlEscape(text), cellAttribute, font, "33%") +
         cell(std::to_string(printer.jobCount) + " Queued", cellAttribute, font, "34%") + "</tr>\n";
}

// The placeholder option has no value, so a browser submits its text. The redirect page compares
// against that exact text.
std::string PortList(const std::vector<std::string> &ports, const std::string &chosen) {
  std::string list = "<select size=\"1\" name=\"Port\">\n<option>------ Please select a port "
                     "------</option>\n";
  for (const std::string &port : ports) {
    list += "<option value=\"" + HtmlEscape(port) + "\"";
    // Selection ignores case, so the client's port "lpt1:" would still select "LPT1:".
    if (strcasecmp(port.c_str(), chosen.c_str()) == 0)
      list += " selected";
    list += '>';
    list += HtmlEscape(port);
    list += "</option>\n";
  }
  return list + "</select>";
}

} // namespace vltr::web
