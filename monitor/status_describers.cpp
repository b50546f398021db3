// Status describers: one table of printer faults, one of job errors.
#include "monitor/status_describers.h"

namespace vltr::monitor {

using namespace spooler;

namespace {

// Each entry pairs a printer status bit with its long text, used by the checks, and its short
// text, used by the pages.
struct PrinterFault {
  std::uint32_t bit;
  const char *longText;
  const char *shortText;
};

// First match wins, so the order is part of the meaning.
constexpr PrinterFault kPrinterFaults[] = {
    {PRINTER_STATUS_ERROR, "An error has been detected on the printer!", "Printer Error detected."},
    {PRINTER_STATUS_PAPER_JAM, "A paper jam has occurred. Printing has stopped", "Paper jam!"},
    {PRINTER_STATUS_PAPER_OUT, "The printer is currently out of paper", "Out of paper!"},
    {PRINTER_STATUS_PAPER_PROBLEM, "A paper feed problem has occurred. Printing has stopped",
     "Paper feed problem!"},
    {PRINTER_STATUS_OUTPUT_BIN_FULL, "The printer's output tray is full. Printing has stopped",
     "Output tray full!"},
    {PRINTER_STATUS_NOT_AVAILABLE, "The printer is currently unavailable",
     "Printer is unavailable"},
    {PRINTER_STATUS_NO_TONER, "The printer is out of toner. Printing has stopped", "Out of toner!"},
    {PRINTER_STATUS_OUT_OF_MEMORY, "The printer is out of memory. Printing has stopped",
     "Out of memory!"},
    {PRINTER_STATUS_DOOR_OPEN, "One or more doors/covers are open. Printing has stopped",
     "Door open!"},
};

// These HTML attributes mark error cells red with white text, and paused cells yellow.
const char *kErrorCell = "bgcolor=#D3302C";
const char *kErrorFont = "color=#FFFFFF";
const char *kPausedCell = "bgcolor=#FFFF00";

// The job error text, or null when the bits hold no job error.
const char *jobErrorText(std::uint32_t status) {
  // Tests run in a fixed order, so when several bits are set the first one wins. For example,
  // ERROR together with OFFLINE gives "Printer Error detected.".
  if (status & JOB_STATUS_BLOCKED_DEVQ)
    return "Driver cannot complete job";
  if (status & JOB_STATUS_ERROR)
    return "Printer Error detected.";
  if (status & JOB_STATUS_PAPEROUT)
    return "The printer is Out of Paper";
  if (status & JOB_STATUS_USER_INTERVENTION)
    return "User Intervention Req'd";
  if (status & JOB_STATUS_OFFLINE)
    return "The printer is Off-line";
  return nullptr;
}

} // namespace

void DescribeJobStatus(std::uint32_t status, std::string *text, std::string *fontAttribute,
                       std::string *cellAttribute, int *error, int mode) {
  // On every path the text is overwritten, and the attributes stay empty unless an error or a
  // paused job sets them.
  fontAttribute->clear();
  cellAttribute->clear();
  if (const char *errorText = jobErrorText(status)) {
    *text = errorText;
    *cellAttribute = kErrorCell;
    *fontAttribute = kErrorFont;
    *error = 1;
    return;
  }
  *error = 0;
  // Check mode cares only whether a job has an error, so its state is not described.
  if (mode == kJobCheckMode) {
    *text = "OK";
    return;
  }
  if (status & JOB_STATUS_DELETED)
    *text = "Deleted";
  else if (status & JOB_STATUS_DELETING)
    *text = "Being deleted";
  else if (status & JOB_STATUS_PAUSED) {
    *text = "Paused";
    *cellAttribute = kPausedCell;
  } else if (status & JOB_STATUS_PRINTED)
    *text = "Printed";
  else if (status & JOB_STATUS_PRINTING)
    *text = "Printing";
  else if (status & JOB_STATUS_RESTART)
    *text = "Restarting";
  else if (status & JOB_STATUS_SPOOLING)
    *text = "Spooling";
  else
    *text = "OK";
}

int DescribePrinterStatus(int mode, int paused, const spooler::PrinterInfo &info,
                          const std::vector<spooler::JobInfo> *jobs, std::string *text,
                          std::string *fontAttribute, std::string *cellAttribute) {
  // Any mode other than kDescribeLong gives the short texts.
  const bool longTexts = mode == kDescribeLong;
  const char *okText = longTexts ? "OK - no issues are currently being reported" : "Printer OK";
  fontAttribute->clear();
  cellAttribute->clear();
  // The first matching fault in table order is reported with 1 at once. Jobs, pause and the queue
  // line-state suffix are then never looked at.
  for (const PrinterFault &fault : kPrinterFaults) {
    if ((info.status & fault.bit) == 0)
      continue;
    *text = longTexts ? fault.longText : fault.shortText;
    *cellAttribute = kErrorCell;
    *fontAttribute = kErrorFont;
    return 1;
  }
  bool isPaused = false;
  // When paused is 1 but the spooler's paused bit is clear, the text is set later by the no-error
  // branch.
  if (paused != 1)
    *text = okText;
  else if (info.status & PRINTER_STATUS_PAUSED)
    isPaused = true;

  int jobError = 0;
  // Each job overwrites the text and attributes. The scan stops at the first job error, so that
  // job's text stays. Null jobs skip the scan.
  if (jobs != nullptr) {
    for (const spooler::JobInfo &job : *jobs) {
      DescribeJobStatus(job.status, text, fontAttribute, cellAttribute, &jobError, kJobCheckMode);
      if (jobError)
        break;
    }
  }
  // This resets the "OK" and the empty attributes that the last error-free job left behind.
  if (!jobError && !isPaused) {
    *text = okText;
    fontAttribute->clear();
    cellAttribute->clear();
  }
  // A paused printer replaces even a job error's text, yet the return value still reports the job
  // error.
  if (isPaused) {
    *text = longTexts ? "The printer is currently paused" : "Printer Paused";
    *cellAttribute = kPausedCell;
    *fontAttribute = "bgcolor=#000000";
  }
  // There is no Windows NT 4 here, so the queue's line state is always told.
  *text +=
      (info.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) ? " (Queue Off-line)" : " (Queue On-line)";
  // Only a job error gives 1 here; a paused or offline queue gives 0.
  return jobError ? 1 : 0;
}

} // namespace vltr::monitor
