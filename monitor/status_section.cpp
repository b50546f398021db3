// The status section writer. Rows share one pattern: a 30-pixel spacer cell,
// a 333-pixel middle cell and a 408-pixel value cell.
#include "monitor/status_section.h"

#include "monitor/monitor_loop.h"
#include "monitor/monitor_state.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"

#include <cstdio>
#include <mutex>
#include <strings.h>

namespace vltr::monitor {

namespace {

// Starts every row written by row() and wideRow(), so all body rows keep the same 30-pixel left
// column beneath the heading.
const char *kSpacer = "<td width=\"30\">&nbsp;</td>\n";

// Writes one three-column row. The middle text is inserted as it stands, so callers pass escaped()
// for any name that comes from the spooler. Fixed labels and markup such as "<b>...</b>" are
// passed unchanged.
void row(std::ostream &out, const std::string &middle, const std::string &valueCell) {
  out << "<tr>\n"
      << kSpacer << "<td valign=\"Top\" width=\"333\"><font face=\"Arial\" size=\"2\">" << middle
      << "</font></td>\n"
      << valueCell << "</tr>\n";
}

std::string plainCell(const std::string &text) {
  return "<td valign=\"Top\" width=\"408\"><font face=\"Arial\" size=\"2\">" + text +
         "</font></td>\n";
}

// Matches plainCell, but with the value in red. valueCellOf uses it for any status text that is
// not OK, No or N/A.
std::string redCell(const std::string &text) {
  return "<td valign=\"Top\" width=\"408\"><font face=\"Arial\" size=\"2\" color=\"#D3302C\">" +
         text + "</font></td>\n";
}

// A printer name or status text made safe as page text: the spooler and
// its users choose these names.
std::string escaped(const std::string &text) {
  std::string out;
  // Each of the five markup characters becomes its entity, and every other byte is copied as it
  // is. For example, "O'Brien & Co" becomes "O&#39;Brien &amp; Co".
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

void emptyRow(std::ostream &out) {
  // Both cells hold a non-breaking space. The blank rows between printers and before each table's
  // end use this.
  row(out, "&nbsp;", plainCell("&nbsp;"));
}

// A row whose text spans the middle and the last column.
void wideRow(std::ostream &out, const std::string &text) {
  // The width 741 is the two spanned columns together (333 + 408), so the text lines up with the
  // cells of row().
  out << "<tr>\n"
      << kSpacer
      << "<td colspan=\"2\" valign=\"Top\" width=\"741\"><font face=\"Arial\" size=\"2\">" << text
      << "</font></td>\n</tr>\n";
}

const char *labelOf(CheckType type) {
  switch (type) {
  case CheckType::ErrorConditions:
    return "--- Current Printer Status";
  case CheckType::QueueLength:
    return "--- Current Queue Length";
  case CheckType::DocumentSize:
    return "--- Size of largest Job in Queue";
  case CheckType::PageCount:
    return "--- Length of longest Job in Queue";
  case CheckType::Paused:
    return "--- Is Printer Paused ?";
  case CheckType::Offline:
    return "--- Is Printer Off-line ?";
  }
  // Reached only for a CheckType value outside the six cases. The check's row then has an empty
  // label.
  return "";
}

std::string valueCellOf(const CheckRecord &check) {
  // A currentValue of -1 means the check has no number. Any other value, including 0, is shown as
  // a number with a unit for size and page checks. For example, 512 on a DocumentSize check gives
  // "512 Kb".
  if (check.currentValue != -1) {
    std::string value = std::to_string(check.currentValue);
    if (check.type == CheckType::DocumentSize)
      value += " Kb";
    else if (check.type == CheckType::PageCount)
      value += " page(s)";
    return plainCell(value);
  }
  const std::string &text = check.statusText;
  // The order of these tests decides the colour. Text starting with "OK" in any case (such as "ok,
  // idle"), or exactly "No", is plain. "N/A" is replaced by the not-checked note. Any other
  // non-empty text is red.
  if (strncasecmp(text.c_str(), "OK", 2) == 0 || text == "No")
    return plainCell(escaped(text));
  if (text == "N/A")
    return plainCell("[Not Yet Checked or Disabled]");
  if (!text.empty())
    return redCell(escaped(text));
  // An empty status text means nothing was reported. The paused and offline questions then answer
  // "No", and every other check shows the running note.
  if (check.type == CheckType::Paused || check.type == CheckType::Offline)
    return plainCell("No");
  return plainCell("[Running or N/A]");
}

void writeHead(std::ostream &out, const std::string &heading, const std::string &lastChecked) {
  out << "<div align=\"center\">\n"
      << "<center>\n"
      << "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"777\">\n"
      << "<tr>\n"
      << "<td colspan=\"3\" width=\"775\">\n"
      << "<hr size=\"1\">\n"
      << "</td>\n"
      << "</tr>\n"
      << "<tr>\n";
  out << "<td colspan=\"2\"><b><i><font size=\"3\" face=\"Arial\"><img border=\"0\" "
         "src=\"images/Printer.bmp\" align=\"absmiddle\" width=\"32\" "
         "height=\"32\">&nbsp;</font></i><font size=\"3\" face=\"Arial\">"
      << heading << "<br>&nbsp;</font></b></td>\n";
  // When lastChecked is empty, the right-hand cell is left out. writeLinkBlock passes "" so its
  // heading has no time.
  if (!lastChecked.empty())
    out << "<TD align=right height=\"21\"><FONT face=Arial size=1><I>Last Checked: " << lastChecked
        << "</I></FONT></B></TD></TR>\n";
  out << "</tr>\n"
      << "<tr>\n"
      << "<TD colSpan=3 width=775><b><font face=\"Arial\" size=\"3\">&nbsp;</font></b></TD>\n"
      << "</tr>\n";
}

void writeTail(std::ostream &out) {
  // Closes the table, centre and div that writeHead opened, so each writeHead call is followed by
  // one writeTail call.
  emptyRow(out);
  out << "</table>\n"
      << "</center>\n"
      << "</div>\n";
}

void writePrinterRows(std::ostream &out, const PrinterList &printers) {
  // With no printers, the whole block is a single note row.
  if (printers.empty()) {
    wideRow(out, "No monitored Printers are currently enabled ...");
    return;
  }
  for (const PrinterRecord &printer : printers) {
    // Each printer gets a name row with an empty value cell, then one row per check in the order
    // of printer.checks, then a blank separator row.
    row(out, escaped(printer.name), plainCell("&nbsp;"));
    for (const CheckRecord &check : printer.checks)
      row(out, labelOf(check.type), valueCellOf(check));
    emptyRow(out);
  }
}

void writeLinkBlock(std::ostream &out) {
  writeHead(out, "Printer & Print Queue Activity ...", "");
  struct Link {
    const char *title;
    const char *page;
  };
  const Link links[] = {
      {"View Local Printer Summary :&nbsp;", "PrintQPrinterSummary.vlp"},
      {"View Local Printer Status :&nbsp;", "PrintQPrinters.vlp"},
      {"View Local Printer Queue Status :&nbsp;", "PrintQPrintQ.vlp"},
  };
  // Each link row uses its own 40/300/431 widths rather than the 30/333/408 of row().
  for (const Link &link : links)
    out << "<tr>\n<td width=\"40\">&nbsp;</td>\n<td align=\"right\" width=\"300\"><b><font "
           "face=\"Arial\" size=\"2\">"
        << link.title
        << "</font></b></td>\n<td width=\"431\"><font face=\"Arial\" size=\"2\"><a href=\""
        << link.page << "\">Click Here</a> for more information</font></td>\n</tr>\n";
  writeTail(out);
}

} // namespace

void SpecificMonitor(std::ostream &out) {
  runtime::PublishActivity(runtime::kActivityPrintQueueMonitor, "Generating web data");
  MonitorState &state = monitorState();
  writeHead(out, "Local Printer Status ...", state.lastPass());
  // No printers or a zero interval means nothing is monitored, so only a note appears between the
  // head and the tail.
  if (state.printerCount == 0 || state.interval == 0) {
    wideRow(out, "Not being monitored ...");
  } else {
    row(out, "<b>Printer Name/Check</b>", plainCell("<b>Most Recent Status/Value</b>"));
    emptyRow(out);
    // With try_to_lock, if another thread holds statusSectionLock, the page does not wait; it
    // shows the in-progress note. state.printers is read only while the lock is held.
    std::unique_lock lock(vltr::monitor::monitorState().statusSectionLock, std::try_to_lock);
    if (!lock.owns_lock())
      wideRow(out, "Printer monitoring in progress ...");
    else
      writePrinterRows(out, state.printers);
  }
  writeTail(out);
  // The links form a second table with their own head and tail, written after the status table is
  // closed.
  writeLinkBlock(out);
}

} // namespace vltr::monitor
