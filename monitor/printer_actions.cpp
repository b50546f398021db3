// The automatic responses that act through the spooler: pause, resume,
// off-line, on-line, purge and redirect a printer, or pause, resume, restart
// and delete one document. Every other action code is a server response.
#include "monitor/printer_actions.h"

#include "alerting/alert_records.h"
#include "alerting/netsend.h"
#include "foundation/vlTRLog.h"
#include "monitor/action_codes.h"
#include "monitor/automatic_responses.h"
#include "monitor/fault_state.h"
#include "monitor/monitor_state.h"
#include "monitor/printer_control.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"

namespace vltr::monitor {
namespace {

// Function name on the redirect log line.
constexpr const char *kFunction = "RunSpecifiedPrinterActions";

// One row per printer-wide action; command and lineState go straight to ChangePrinter, with
// lineState 0 for pause, resume and purge.
struct PrinterActionTexts {
  const char *activity; // followed by the printer name
  std::uint32_t command;
  std::uint32_t lineState;
  const char *done;
  const char *failed; // printer, check, finding
};

// Codes 5 to 9, in code order.
constexpr PrinterActionTexts kPrinterActions[] = {
    {"Pausing the printer ", spooler::PRINTER_CONTROL_PAUSE, 0,
     "The Velorin/Trelli Monitor has automatically paused the printer in response to the error",
     "The Velorin/Trelli Monitor was unable to automatically pause the printer %s in response to "
     "the failure of check %s. The original error was %s ..."},
    {"Resuming operation of printer ", spooler::PRINTER_CONTROL_RESUME, 0,
     "The Velorin/Trelli Monitor has automatically resumed the printer in response to the error",
     "The Velorin/Trelli Monitor was unable to automatically resume the printer %s in response to "
     "the failure of check %s. The original error was %s ..."},
    {"Taking the print queue ", kPrinterLineState, kLineOffline,
     "The Velorin/Trelli Monitor has automatically taken the printer off-line in response to the "
     "error",
     "The Velorin/Trelli Monitor was unable to automatically take the printer %s off-line in "
     "response to the failure of check %s. The original error was %s ..."},
    {"Bringing the print queue ", kPrinterLineState, kLineOnline,
     "The Velorin/Trelli Monitor has automatically brought the printer on-line in response to the "
     "error",
     "The Velorin/Trelli Monitor was unable to automatically bring the printer %s on-line in "
     "response to the failure of check %s. The original error was %s ..."},
    {"Deleting all jobs from printer ", spooler::PRINTER_CONTROL_PURGE, 0,
     "The Velorin/Trelli Monitor has automatically purged all jobs from the printers print queue "
     "in response to the error",
     "The Velorin/Trelli Monitor was unable to automatically purge queued jobs from the printer "
     "%s in response to the failure of check %s. The original error was %s ..."},
};

// One row per document action; verb fills the failure texts, which are built when needed rather
// than stored in the row.
struct JobActionTexts {
  const char *verb;     // pause, resume ...
  const char *activity; // followed by the job id
  std::uint32_t control;
  const char *done;
  const char *ownerMessage; // document, printer, finding
};

// Codes 11 to 14, in code order.
constexpr JobActionTexts kJobActions[] = {
    {"pause", "Pausing print job ", spooler::JOB_CONTROL_PAUSE,
     "The Velorin/Trelli Monitor has automatically paused the print job(s) in response to the "
     "error",
     "Your document %s, which was queued to be printed has been paused in response to an error "
     "detected on printer %s (%s). Please contact your System Administrator for further "
     "information ..."},
    {"resume", "Resuming print job ", spooler::JOB_CONTROL_RESUME,
     "The Velorin/Trelli Monitor has automatically resumed the print job(s) in response to the "
     "error",
     "Your document %s, which was queued to be printed has been resumed (continued) in response "
     "to an error detected on printer %s (%s). Please contact your System Administrator for "
     "further information ..."},
    {"restart", "Restarting print job ", spooler::JOB_CONTROL_RESTART,
     "The Velorin/Trelli Monitor has automatically restarted the print job(s) in response to the "
     "error",
     "Your document %s, which was queued to be printed has been restarted in response to an error "
     "detected on printer %s (%s). Please contact your System Administrator for further "
     "information ..."},
    {"delete", "Deleting print job ", spooler::JOB_CONTROL_DELETE,
     "The Velorin/Trelli Monitor has automatically deleted the print job(s) in response to the "
     "error",
     "Your document %s, which was queued to be printed has been deleted in response to an error "
     "detected on printer %s (%s). Please contact your System Administrator for further "
     "information ..."},
};

// Published on the print server monitor's activity feed, not the print queue monitor's.
void activity(const std::string &text) {
  runtime::PublishActivity(runtime::kActivityPrintServerMonitor, text);
}

// The alert carries the check's type name rather than the printer name, under the configuration
// error title; FailedReported lets HandleFaultFinding return 1 without a second alert.
ResponseOutcome raiseFailure(const CheckRecord &check, const std::string &text) {
  alerting::NotifyError(alerting::kErrorTypeMonitor, check.alertLevel, check.actionCode,
                        kConfigurationErrorTitle, check.typeName(), text, check.typeName());
  return ResponseOutcome::FailedReported;
}

// The done text is cut to kResultTextLimit before it reaches the caller's result.
ResponseOutcome done(const char *text, std::string *resultText) {
  *resultText = std::string(text).substr(0, kResultTextLimit);
  return ResponseOutcome::Done;
}

// Gives the spooler time to act before the check looks again; a stop ends
// the wait.
void waitAfterSpoolerAction() {
  // Nothing waits when the setting is 0; the stop event's answer is not checked, so a stop only
  // shortens the wait and the action still returns its outcome.
  if (const std::uint32_t seconds = PrintActionWaitTime(); seconds > 0)
    base::processState().stopEvent.wait(static_cast<std::int64_t>(seconds) * 1000);
}

ResponseOutcome printerAction(spooler::Printer *printer, const std::string &findingText,
                              const std::string &printerName, const CheckRecord &check,
                              std::string *resultText) {
  // Indexed from the action code, so the rows must stay in code order; RunSpecifiedPrinterActions
  // calls this only for codes from kActionPausePrinter to kActionPurgePrinter.
  const PrinterActionTexts &texts = kPrinterActions[check.actionCode - kActionPausePrinter];
  // The off-line row gives "Taking the print queue P1 off-line", and the pause row gives "Pausing
  // the printer P1".
  std::string what = texts.activity + printerName;
  if (texts.lineState == kLineOffline)
    what += " off-line";
  else if (texts.lineState == kLineOnline)
    what += " on-line";
  activity(what);
  // Any return other than 1 counts as failure; the failure text names the printer, the check type
  // and the original finding.
  if (ChangePrinter(printer, printerName, texts.command, texts.lineState) != 1)
    return raiseFailure(
        check, FormatAlertText(texts.failed, {printerName, check.typeName(), findingText}));
  // The result is set before the wait, so it stands however the wait ends.
  ResponseOutcome outcome = done(texts.done, resultText);
  waitAfterSpoolerAction();
  return outcome;
}

ResponseOutcome redirectAction(const std::string &findingText, const std::string &printerName,
                               const CheckRecord &check, std::string *resultText) {
  // Shared by both failure points, so a missing port and a failed redirect raise the same alert
  // text.
  const char *failed = "The Velorin/Trelli Monitor was unable to automatically requeue jobs for "
                       "the printer %s in response to the failure of check %s. The original error "
                       "was %s ...";
  // For this response, the check's command field holds the target port.
  const std::string &port = check.command;
  if (port.empty()) {
    vlLog_Line(kLogError, kMonitorLogModule, kFunction, "sss",
               "Cannot redirect the print queue for printer ", printerName,
               "because no port was specified");
    return raiseFailure(check,
                        FormatAlertText(failed, {printerName, check.typeName(), findingText}));
  }
  activity("Redirecting the printer " + printerName + " to " + port);
  if (RedirectPrinter(printerName, port) != 1)
    return raiseFailure(check,
                        FormatAlertText(failed, {printerName, check.typeName(), findingText}));
  *resultText = FormatAlertText("The Velorin/Trelli Monitor has automatically redirected the "
                                "queue to %s in response to the error",
                                {port})
                    .substr(0, kResultTextLimit);
  // The same settling wait as the printer actions, taken after the result is set.
  waitAfterSpoolerAction();
  return ResponseOutcome::Done;
}

ResponseOutcome jobAction(spooler::Printer *printer, const std::string &findingText,
                          std::uint32_t jobId, const std::optional<std::string> &documentName,
                          const std::optional<std::string> &notifyName,
                          const std::string &printerName, const CheckRecord &check,
                          std::string *resultText) {
  // Indexed in the same way as the printer actions, so the rows must follow the document action
  // codes in order.
  const JobActionTexts &texts = kJobActions[check.actionCode - kActionPauseDocument];
  const std::string verb = texts.verb;
  // HandleFaultFinding passes no document name, so a document action set on a check that goes
  // through it always ends here; the job size checks pass one.
  if (!documentName)
    return raiseFailure(
        check, FormatAlertText(("The Velorin/Trelli Monitor was unable to automatically " + verb +
                                " the print job on printer %s in response to the failure of "
                                "check %s. No details are available for the job. The original "
                                "error was %s ...")
                                   .c_str(),
                               {printerName, check.typeName(), findingText}));

  // For job 42 on P1 this shows "Pausing print job 42 on printer P1".
  activity(texts.activity + std::to_string(jobId) + " on printer " + printerName);
  if (ChangePrintJob(printer, printerName, *documentName, jobId, texts.control) != 1)
    return raiseFailure(
        check, FormatAlertText(("The Velorin/Trelli Monitor was unable to automatically " + verb +
                                " the print job %s on printer %s in response to the failure of "
                                "check %s. The original error was %s ...")
                                   .c_str(),
                               {*documentName, printerName, check.typeName(), findingText}));
  // The outcome is fixed before the owner is told, and the send's result does not change it.
  ResponseOutcome outcome = done(texts.done, resultText);

  // The owner is one name, never a list: a remote user called "bob,root"
  // must not make root a recipient.
  if (check.notifyOwner && notifyName && !notifyName->empty()) {
    // The owner hears only of a job action that succeeded; a failure has already returned above
    // without any message.
    activity("Notifying " + *notifyName + " regarding print job status");
    alerting::SendNetworkMessageTo(
        FormatAlertText(texts.ownerMessage, {*documentName, printerName, findingText}),
        {*notifyName});
  }
  waitAfterSpoolerAction();
  return outcome;
}

} // namespace

// The single response entry for every check; it dispatches on the check's action code to
// printer-wide, redirect, document or server responses, tested in that order.
ResponseOutcome RunSpecifiedPrinterActions(spooler::Printer *printer,
                                           const std::string &findingText, std::uint32_t jobId,
                                           const std::optional<std::string> &documentName,
                                           const std::optional<std::string> &notifyName,
                                           const std::string &printerName, CheckRecord &check,
                                           std::string *resultText) {
  // Cleared first, so any path in this file that does not set it leaves an empty result, which
  // HandleFaultFinding reads as having no response text.
  resultText->clear();
  const int code = check.actionCode;
  if (code >= kActionPausePrinter && code <= kActionPurgePrinter)
    return printerAction(printer, findingText, printerName, check, resultText);
  if (code == kActionRedirectQueue)
    return redirectAction(findingText, printerName, check, resultText);
  if (IsDocumentAction(code))
    return jobAction(printer, findingText, jobId, documentName, notifyName, printerName, check,
                     resultText);
  // Every remaining code, including ones outside the known ranges, goes to the server responses
  // along with the check's reboot response and command.
  return RunSpecifiedActions(alerting::kErrorTypeMonitor, check.alertLevel, code, check.typeName(),
                             findingText, check.rebootResponse, check.command, printerName,
                             documentName, std::nullopt, resultText);
}

} // namespace vltr::monitor
