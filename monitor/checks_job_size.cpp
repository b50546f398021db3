// The document size and page count checks: a response pass that runs the
// response for every job over the limit, then a report pass that alerts for
// every job still over it. They do not count findings before acting.
#include "monitor/checks.h"

#include "alerting/alert_records.h"
#include "foundation/vlTRLog.h"
#include "monitor/fault_state.h"
#include "monitor/monitor_state.h"
#include "runtime/process_state.h"

namespace vltr::monitor {

namespace {

// Function name given to the queue-read log lines, so errors from both reads share one source in
// the log.
const char *kFunction = "CheckPrinterQueueJobSize";

// Whole kilobytes, or pages with 0 counted as 1.
std::int64_t measureOf(const spooler::JobInfo &job, int mode) {
  // Size mode truncates to whole kilobytes, so a 1535-byte document measures 1 and a 1023-byte one
  // measures 0; any other mode falls through to the page count.
  if (mode == kSizeMode)
    return static_cast<std::int64_t>(job.size / 1024);
  return job.totalPages == 0 ? 1 : job.totalPages;
}

// Reads the queue; on failure returns false with the finding, logged.
bool readQueue(spooler::Printer &printer, std::vector<spooler::JobInfo> *jobs,
               std::string *finding) {
  spooler::PrinterInfo info;
  // Printer information is read before the jobs, so the finding names the first step that failed,
  // and the jobs are left unread when the information cannot be had.
  if (printer.readInfo(&info) != spooler::SPOOLER_OK)
    *finding = "The printer cannot be accessed at the present time - printer information is "
               "currently unavailable";
  else if (printer.readJobs(jobs) != spooler::SPOOLER_OK)
    *finding = "The printer cannot be accessed at the present time - unable to retrieve print "
               "queue details";
  else
    return true;
  vlLog_Line(kLogError, kMonitorLogModule, kFunction, "s", *finding);
  return false;
}

// Text handed to the response as its finding; in size mode, with measure 2048 and threshold 1024,
// it reads "The documents size of 2048 Kb exceeds the permitted limit of 1024 Kb".
std::string overLimitText(int mode, std::int64_t measure, std::int32_t threshold) {
  if (mode == kSizeMode)
    return "The documents size of " + std::to_string(measure) +
           " Kb exceeds the permitted limit of " + std::to_string(threshold) + " Kb";
  return "The documents total pages count of " + std::to_string(measure) +
         " exceeds the permitted limit of " + std::to_string(threshold);
}

std::string reportText(int mode, const spooler::JobInfo &job, const std::string &printerName,
                       std::int64_t measure, std::int32_t threshold, const std::string &result) {
  const std::string document = job.document;
  const std::string m = std::to_string(measure);
  const std::string t = std::to_string(threshold);
  if (mode == kSizeMode) {
    // A non-empty result means some response in the first pass reported Done, yet this job is
    // still over the limit in the second read, so the alert says the response failed and quotes
    // its result.
    if (!result.empty())
      return FormatAlertText(
          "Automatic response failed. The document %s being printed on %s is larger than the "
          "permitted limit. The size of this document is %s Kb - the limit is %s Kb. %s but the "
          "problem persists. Further investigation is now required ...",
          {document, printerName, m, t, result});
    return FormatAlertText("The document %s being printed on %s is larger than the permitted "
                           "limit. The size of this document is %s Kb - the limit is %s Kb",
                           {document, printerName, m, t});
  }
  if (!result.empty())
    return FormatAlertText(
        "Automatic response failed. The document %s being printed on %s contains more pages than "
        "the permitted limit. The no. pages in this document is %s pages - the limit is %s pages. "
        "%s but the problem persists. Further investigation is now required ...",
        {document, printerName, m, t, result});
  return FormatAlertText(
      "The document %s being printed on %s contains more pages than the permitted limit. The no. "
      "pages in this document is %s pages - the limit is %s pages",
      {document, printerName, m, t});
}

// currentValue ends as the largest measure among countable jobs across both passes, since it
// starts at 0 and only rises; the clamp keeps a huge size from wrapping negative in the cast.
void raiseValue(CheckRecord &check, std::int64_t measure) {
  if (measure > check.currentValue)
    check.currentValue = static_cast<std::int32_t>(std::min<std::int64_t>(measure, INT32_MAX));
}

// Both passes look at the same jobs the same way: every countable job
// raises the check's value, and those above the threshold get `over`.
template <typename Over>
void forJobsOverLimit(const std::vector<spooler::JobInfo> &jobs, CheckRecord &check, int mode,
                      Over over) {
  for (const spooler::JobInfo &job : jobs) {
    if (!IsCountableJob(job, check.includePaused))
      continue;
    const std::int64_t measure = measureOf(job, mode);
    raiseValue(check, measure);
    // The comparison is strict: with a threshold of 100 pages, a 100-page job only raises the
    // value, and a 101-page job is acted on.
    if (measure > check.threshold)
      over(job, measure);
  }
}

} // namespace

int CheckPrinterQueueJobSize(int mode, spooler::Printer *printer, const std::string &printerName,
                             CheckRecord &check, std::uint32_t now) {
  // Starts from 0 rather than the -1 the pass sets, so a queue with no countable jobs shows 0.
  check.currentValue = 0;
  std::string finding;
  std::string keptResult;
  bool retrievalFault = false;
  // Without a handle there is neither a response nor a per-job alert; the shared fault alert at
  // the end is the only report.
  if (printer == nullptr) {
    finding = kNoStatusAccessFinding;
    vlLog_Line(kLogError, kMonitorLogModule, kFunction, "s", finding);
    retrievalFault = true;
  } else {
    std::vector<spooler::JobInfo> jobs;
    std::string responseFinding;
    // A failed first read is only logged and its finding is not reported; the second read below
    // still runs and alone decides whether there is a retrieval fault.
    if (readQueue(*printer, &jobs, &responseFinding)) {
      forJobsOverLimit(jobs, check, mode, [&](const spooler::JobInfo &job, std::int64_t measure) {
        std::string result;
        const ResponseOutcome outcome =
            monitorState().respond(printer, overLimitText(mode, measure, check.threshold), job.id,
                                   job.document, job.notifyName, printerName, check, &result);
        // Only a Done outcome is kept, and each later Done replaces the earlier one, so the
        // success and failure texts quote the last successful response, cut to 259 characters.
        if (outcome == ResponseOutcome::Done)
          keptResult = result.substr(0, 259);
      });
    }

    // Emptied so the report pass sees only what the second read returns.
    jobs.clear();
    bool anyOverLimit = false;
    if (!readQueue(*printer, &jobs, &finding)) {
      retrievalFault = true;
    } else {
      // Every job still over the limit gets its own alert, and each one resets the count and
      // stamps now, which holds the check quiet until its non-notification period passes
      // (IsCheckDue).
      forJobsOverLimit(jobs, check, mode, [&](const spooler::JobInfo &job, std::int64_t measure) {
        anyOverLimit = true;
        check.consecutiveCount = 0;
        check.lastReportTick = now;
        std::string message =
            reportText(mode, job, printerName, measure, check.threshold, keptResult);
        alerting::NotifyError(alerting::kErrorTypeMonitor, check.alertLevel, check.actionCode,
                              "Print Document Size Error", printerName, message, printerName,
                              job.document, std::to_string(measure));
      });
    }
    // The success alert needs all four of these: a good second read, a kept Done result, no job
    // still over the limit, and notifyRunningActions set.
    if (!retrievalFault && !keptResult.empty() && !anyOverLimit &&
        base::processState().settings.notifyRunningActions != 0) {
      std::string message = FormatAlertText(
          mode == kSizeMode
              ? "Automatic response was successful. One or more documents being printed on %s "
                "were larger than the permitted limit. %s ..."
              : "Automatic response was successful. One or more documents being printed on %s "
                "contained more pages than the permitted limit. %s ...",
          {printerName, keptResult});
      alerting::NotifyError(alerting::kErrorTypeMonitor, check.alertLevel, check.actionCode,
                            "Printer Error", printerName, message, printerName, std::nullopt,
                            std::nullopt, 1);
    }
  }
  // Over-limit jobs alone return 0 even after alerting; only a missing handle or a failed second
  // read returns 1 and sets the status text.
  if (!retrievalFault)
    return 0;
  check.statusText = finding;
  check.consecutiveCount = 0;
  check.lastReportTick = now;
  // For printer P1 with the info-read finding, this reads "An error has been detected on printer
  // P1, whilst checking print queue information." followed by that finding and a full stop.
  std::string message = FormatAlertText(
      "An error has been detected on printer %s, whilst checking print queue information. %s.",
      {printerName, finding});
  alerting::NotifyError(alerting::kErrorTypeMonitor, check.alertLevel, check.actionCode,
                        "Printer Error", printerName, message, printerName);
  return 1;
}

} // namespace vltr::monitor
