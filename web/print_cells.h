// The cells and texts of the print queue pages, apart from the spooler and
// the pages, so each can be checked on its own: the action tables, a job's
// row, a printer's block and summary row, the port list. Every name from
// the spooler or a request is HTML-escaped in text and URL-encoded in links,
// and every action link carries the session's token.
#pragma once

#include "spooler/spooler.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vltr::web {

// A job action of the pages: its control code and texts ("%s" the document,
// then the printer).
struct JobActionTexts {
  const char *name;
  std::uint32_t control;
  const char *success;
  const char *failureLog; // followed by the printer
  const char *failure;    // in red
};
// A printer action: its command (and line state for the line changes).
struct PrinterActionTexts {
  const char *name;
  std::uint32_t command;
  std::uint32_t lineState;
  const char *success;
  const char *failureLog;
  const char *failure;
};

// The action of that name, ignoring case; null for any other.
const JobActionTexts *FindJobAction(const std::string &name);
const PrinterActionTexts *FindPrinterAction(const std::string &name);

// The format with each "%s" replaced by the next value, HTML-escaped.
std::string FormatPageText(const char *format, std::initializer_list<std::string> values);

// A decimal job id; 0 for a missing, empty or invalid one.
std::uint32_t ParseJobId(const std::optional<std::string> &text);

// "? of ?" without a total, "? of N" when more were printed than the total,
// else "P of N".
std::string PrintedText(std::uint32_t printed, std::uint32_t total);
// The position, " - " and the priority: "Low" for 1, "High" for 99.
std::string PositionText(std::uint32_t position, std::uint32_t priority);

// Where a job's action links go: the page, the query that follows the
// job's own values (already encoded) and the session's token.
struct JobLinkBase {
  std::string page;
  std::string query;
  std::string token;
};
// The link of one job action.
std::string JobActionLink(const spooler::JobInfo &job, const char *action, const JobLinkBase &base);
// A job's row: with the printer column and the printed count for the print
// queue page (8 cells), without them under a printer's block (6 cells).
std::string JobRow(const spooler::JobInfo &job, const JobLinkBase &links, bool printQueuePage);

// The check boxes of the printer status page, for its links.
struct PrinterLinkState {
  bool showQueue = false;
  bool autoRefresh = false;
  std::string token;
};
// One printer's block on the printer status page.
std::string PrinterDetail(const spooler::PrinterInfo &printer, const PrinterLinkState &state);
// The queue table under a printer's block, and its end (with the no-jobs
// row when the queue is empty).
std::string QueueTableStart();
std::string QueueTableEnd(bool empty);

// A printer's summary row: in pass 1 only printers whose short status has
// a colour, in pass 2 only the others (green); empty otherwise.
std::string PrinterSummaryCells(int pass, const spooler::PrinterInfo &printer);

// The port selection list with the placeholder first and chosen selected.
std::string PortList(const std::vector<std::string> &ports, const std::string &chosen);

} // namespace vltr::web
