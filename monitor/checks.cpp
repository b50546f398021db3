// The error conditions, paused, off-line and queue length checks: what each
// reads from the spooler and the texts of its alerts. The fault state they
// share is in fault_state.cpp.
#include "monitor/checks.h"

#include "monitor/fault_state.h"
#include "monitor/status_describers.h"

#include <strings.h>

namespace vltr::monitor {

namespace {

// The fields hold, in order, the finding used when the printer cannot be reached, then the plain,
// failed and successful alert texts, whose %s places are filled elsewhere.
const FaultAlertTexts kErrorTexts = {
    kNoStatusAccessFinding,
    "A monitored error condition has been detected on printer %s. %s ...",
    "Automatic response failed. A monitored error condition has been detected on printer %s. %s. "
    "%s but the problem persists. Further investigation is now required ...",
    "Automatic response was successful. A monitored error condition was previously detected on "
    "printer %s. %s. %s ...",
};

const FaultAlertTexts kPausedTexts = {
    "The printer cannot be accessed at the present time - paused status information is "
    "unavailable",
    "A monitored condition has been detected on printer %s. %s ...",
    "Automatic response failed. A monitored condition has been detected on printer %s. %s. %s but "
    "the problem persists. Further investigation is now required ...",
    "Automatic response was successful. A monitored condition was previously detected on printer "
    "%s. %s. %s ...",
};

// The off-line texts reuse the paused alert wording and differ only in the finding for an
// unreachable printer.
const FaultAlertTexts kOfflineTexts = {
    "The printer cannot be accessed at the present time - off-line status information is "
    "unavailable",
    kPausedTexts.plain,
    kPausedTexts.failed,
    kPausedTexts.successful,
};

// Without a handle the queue cannot be read at all, which is this check's
// retrieval failure.
const FaultAlertTexts kQueueTexts = {
    "Unable to retrieve status information for the printer",
    "An error has been detected on printer %s. %s ...",
    "Automatic response failed. An error has been detected on printer %s. %s. %s but the problem "
    "persists. Further investigation is now required ...",
    "Automatic response was successful. An error was previously detected on printer %s. %s. %s "
    "...",
};

// A failed read of the printer info is treated as a fault, with a text saying the status is
// unavailable.
Finding readErrorState(spooler::Printer &printer) {
  spooler::PrinterInfo info;
  if (printer.readInfo(&info) != spooler::SPOOLER_OK)
    return {"The status of the printer cannot be determined at the present time - the "
            "information is currently unavailable",
            true};
  std::vector<spooler::JobInfo> jobs;
  const bool jobsRead = printer.readJobs(&jobs) == spooler::SPOOLER_OK;
  Finding finding;
  std::string font, cell;
  // A null job list makes the describer work from the printer status alone when the jobs could not
  // be read.
  int error = DescribePrinterStatus(kDescribeLong, 0, info, jobsRead ? &jobs : nullptr,
                                    &finding.text, &font, &cell);
  // Jobs are examined only when the printer itself reported no error. Each job that counts, with
  // paused jobs excluded, adds its description until one reports an error.
  if (!error && jobsRead) {
    for (const spooler::JobInfo &job : jobs) {
      if (!IsCountableJob(job, false))
        continue;
      DescribeJobStatus(job.status, &finding.text, &font, &cell, &error, kJobCheckMode);
      if (error)
        break;
    }
  }
  // The comparison ignores case, so an empty text, "OK" or "ok" all become the same healthy
  // wording; fault still follows the error code alone.
  if (finding.text.empty() || strcasecmp(finding.text.c_str(), "OK") == 0)
    finding.text = "OK - no errors are currently being reported";
  finding.fault = error != 0;
  return finding;
}

Finding readPausedState(spooler::Printer &printer) {
  spooler::PrinterInfo info;
  if (printer.readInfo(&info) != spooler::SPOOLER_OK)
    return {"The paused status of the printer cannot be determined at the present time - the "
            "information is currently unavailable",
            true};
  // Only the printer's paused flag matters here; a paused job does not trip this check.
  if (info.status & spooler::PRINTER_STATUS_PAUSED)
    return {"The printer is currently paused", true};
  // An empty Finding means no fault and no text.
  return {};
}

Finding readOfflineState(spooler::Printer &printer) {
  const char *unavailable = "The off-line status of the printer cannot be determined at the "
                            "present time - the information is currently unavailable";
  spooler::PrinterInfo info;
  if (printer.readInfo(&info) != spooler::SPOOLER_OK)
    return {unavailable, true};
  const Finding offline = {"The print queue is currently off-line", true};
  // The printer's own off-line flag is tested before the jobs are read, so a failed job read
  // becomes an unavailable fault only when the printer itself is not off-line.
  if (info.status & spooler::PRINTER_STATUS_OFFLINE)
    return offline;
  std::vector<spooler::JobInfo> jobs;
  if (printer.readJobs(&jobs) != spooler::SPOOLER_OK)
    return {unavailable, true};
  // A single job carrying the off-line flag is enough to report the whole queue as off-line.
  for (const spooler::JobInfo &job : jobs)
    if (job.status & spooler::JOB_STATUS_OFFLINE)
      return offline;
  return {};
}

Finding readQueueLength(spooler::Printer &printer, const CheckRecord &check) {
  spooler::PrinterInfo info;
  std::vector<spooler::JobInfo> jobs;
  // If either read fails, the queue's finding for an unreachable printer is returned as a fault.
  if (printer.readInfo(&info) != spooler::SPOOLER_OK ||
      printer.readJobs(&jobs) != spooler::SPOOLER_OK)
    return {kQueueTexts.noHandleFinding, true};
  Finding finding;
  // totalJobs counts every job, while countableJobs skips finished jobs and, unless includePaused
  // is set, paused ones.
  finding.totalJobs = static_cast<int>(jobs.size());
  for (const spooler::JobInfo &job : jobs)
    if (IsCountableJob(job, check.includePaused))
      ++finding.countableJobs;
  // The fault needs strictly more jobs than the threshold. With a threshold of 5, five jobs pass,
  // and six give "Print queue length (5) exceeded. There are currently 6 job(s) in the print
  // queue".
  if (finding.countableJobs > check.threshold) {
    finding.fault = true;
    finding.text = "Print queue length (" + std::to_string(check.threshold) +
                   ") exceeded. There are currently " + std::to_string(finding.countableJobs) +
                   " job(s) in the print queue";
  }
  return finding;
}

} // namespace

bool IsCountableJob(const spooler::JobInfo &job, bool includePaused) {
  // Deleted, deleting and printed jobs never count, whatever includePaused says.
  if (job.status &
      (spooler::JOB_STATUS_DELETED | spooler::JOB_STATUS_DELETING | spooler::JOB_STATUS_PRINTED))
    return false;
  return includePaused || (job.status & spooler::JOB_STATUS_PAUSED) == 0;
}

int CheckPrinterStatus(spooler::Printer *printer, const std::string &printerName,
                       CheckRecord &check, std::uint32_t now) {
  // Each check hands HandleFaultFinding its texts and a reader that captures the printer pointer;
  // the pointer must stay valid while HandleFaultFinding runs.
  return HandleFaultFinding(printer, printerName, check, now,
                            {&kErrorTexts, [printer] { return readErrorState(*printer); }});
}

int CheckPrinterPaused(spooler::Printer *printer, const std::string &printerName,
                       CheckRecord &check, std::uint32_t now) {
  return HandleFaultFinding(printer, printerName, check, now,
                            {&kPausedTexts, [printer] { return readPausedState(*printer); }});
}

int CheckPrinterOffline(spooler::Printer *printer, const std::string &printerName,
                        CheckRecord &check, std::uint32_t now) {
  return HandleFaultFinding(printer, printerName, check, now,
                            {&kOfflineTexts, [printer] { return readOfflineState(*printer); }});
}

int CheckPrinterQueueLength(spooler::Printer *printer, const std::string &printerName,
                            CheckRecord &check, std::uint32_t now) {
  // This reader captures the check by reference, so its threshold and includePaused are read when
  // the reader runs. This is the only check that sets the third field to true.
  return HandleFaultFinding(
      printer, printerName, check, now,
      {&kQueueTexts, [printer, &check] { return readQueueLength(*printer, check); }, true});
}

int RunPrinterCheck(spooler::Printer *printer, const std::string &printerName, CheckRecord &check,
                    std::uint32_t now) {
  // DocumentSize and PageCount share CheckPrinterQueueJobSize, in size or page mode.
  switch (check.type) {
  case CheckType::ErrorConditions:
    return CheckPrinterStatus(printer, printerName, check, now);
  case CheckType::Paused:
    return CheckPrinterPaused(printer, printerName, check, now);
  case CheckType::Offline:
    return CheckPrinterOffline(printer, printerName, check, now);
  case CheckType::QueueLength:
    return CheckPrinterQueueLength(printer, printerName, check, now);
  case CheckType::DocumentSize:
    return CheckPrinterQueueJobSize(kSizeMode, printer, printerName, check, now);
  case CheckType::PageCount:
    return CheckPrinterQueueJobSize(kPagesMode, printer, printerName, check, now);
  }
  // A value outside the listed types does nothing and returns 0.
  return 0;
}

} // namespace vltr::monitor
