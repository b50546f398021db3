// The counting, reported and quiet states of a printer check, and the alert
// that leaves counting. The document size and page checks do not count and
// keep their own passes (checks_job_size.cpp).
#include "monitor/fault_state.h"

#include "alerting/alert_records.h"
#include "monitor/monitor_state.h"
#include "runtime/process_state.h"

namespace vltr::monitor {

// Placeholders are filled left to right; surplus values are dropped and surplus "%s" stay literal,
// so "on %s: %s" with {"P1"} gives "on P1: %s". A lone '%' is copied as it stands.
std::string FormatAlertText(const char *pattern, std::initializer_list<std::string> values) {
  std::string text;
  auto next = values.begin();
  for (const char *at = pattern; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's' && next != values.end()) {
      text += *next++;
      // Steps past the 's' as well, so the loop's own increment lands just after the placeholder.
      ++at;
      continue;
    }
    text += *at;
  }
  return text;
}

int HandleFaultFinding(spooler::Printer *printer, const std::string &printerName,
                       CheckRecord &check, std::uint32_t now, const FaultCheck &how) {
  Finding finding;
  std::string result;
  // Without a handle the finding is a fault at once: there is no counting and no response, and
  // control goes straight to the alert.
  if (printer == nullptr) {
    finding.text = how.texts->noHandleFinding;
    finding.fault = true;
  } else {
    finding = how.read();
    if (!finding.fault) {
      check.consecutiveCount = 0;
      // Zero makes IsCheckDue true at once, so a cleared check runs in every pass again.
      check.lastReportTick = 0;
      ClearLastRebootedFor(check.typeName());
    } else {
      // The response and the alert come on the (count before action + 1)-th
      // consecutive finding.
      if (check.countBeforeAction >= check.consecutiveCount + 1) {
        // With countBeforeAction 2, the count goes from 0 to 1, then from 1 to 2, and the third
        // consecutive finding falls through to the response.
        ++check.consecutiveCount;
        return 0;
      }
      // The queue length check keeps its count and report tick here; they change only if the fault
      // survives to the alert below.
      if (!how.queueLength) {
        check.consecutiveCount = 0;
        check.lastReportTick = now;
      }
      const ResponseOutcome outcome = monitorState().respond(
          printer, finding.text, 0, std::nullopt, std::nullopt, printerName, check, &result);
      // The response has raised its own alert, so none is added here and the check counts as
      // faulted.
      if (outcome == ResponseOutcome::FailedReported)
        return 1;
      // The printer is read again to learn whether the response cleared the fault; for any other
      // outcome the result is dropped, so the plain text is used.
      if (outcome == ResponseOutcome::Done)
        finding = how.read();
      else
        result.clear();
    }
  }

  if (!finding.text.empty())
    check.statusText = finding.text;
  // -1 stands for a finding text, such as a read failure, in place of a job count.
  if (how.queueLength)
    check.currentValue = finding.text.empty() ? finding.countableJobs : -1;

  const std::optional<std::string> secondDetail =
      how.queueLength ? std::optional<std::string>(std::to_string(finding.totalJobs))
                      : std::nullopt;
  if (finding.fault) {
    check.consecutiveCount = 0;
    check.lastReportTick = now;
    std::string message =
        result.empty() ? FormatAlertText(how.texts->plain, {printerName, finding.text})
                       : FormatAlertText(how.texts->failed, {printerName, finding.text, result});
    alerting::NotifyError(alerting::kErrorTypeMonitor, check.alertLevel, check.actionCode,
                          "Printer Error", printerName, message, printerName, secondDetail);
    check.statusText = finding.text;
    return 1;
  }
  if (!result.empty() && base::processState().settings.notifyRunningActions != 0) {
    std::string message =
        FormatAlertText(how.texts->successful, {printerName, finding.text, result});
    alerting::NotifyError(alerting::kErrorTypeMonitor, check.alertLevel, check.actionCode,
                          "Printer Error", printerName, message, printerName, std::nullopt,
                          std::nullopt, 1);
  }
  return 0;
}

} // namespace vltr::monitor
