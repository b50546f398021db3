/*
 * Carries out the responses that act on the server itself and holds the process-wide ResponseState
 * they share. RunSpecifiedActions clears the result text, then sends a reboot request to reboot
 * and every other request to runCommand. reboot claims rebootInProgress and refuses to restart
 * when the saved LastRebootedFor setting already names the same check. Otherwise it records the
 * check there, logs and alerts, waits rebootDelay and calls RestartWindows. runCommand fills the
 * command's placemarkers from the finding, starts the command and waits up to the action timeout.
 * ClearLastRebootedFor empties the marker once its check is healthy, and uses markerMayBeSet to
 * skip reading the setting after the marker is known to be empty.
 */
#include "monitor/automatic_responses.h"

#include "alerting/alert_record.h"
#include "alerting/alert_records.h"
#include "alerting/alert_time.h"
#include "foundation/vlTRLog.h"
#include "monitor/action_codes.h"
#include "monitor/fault_state.h"
#include "monitor/monitor_state.h"
#include "placemarkers/placemarkers.h"
#include "placemarkers/shell_command.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"
#include "system/process.h"
#include "system/reboot.h"
#include "system/sysinfo.h"

#include <strings.h>

namespace vltr::monitor {
namespace {

constexpr const char *kModule = "vlTRShared";
constexpr const char *kRebootTitle = "Server is Rebooting";

// Passes checkName in both of NotifyError's name positions, so callers give it only once;
// secondDetail is absent unless a caller supplies it.
void raiseAlert(int alertType, int levelMask, int actionCode, const char *title,
                const std::string &checkName, const std::string &text,
                const std::optional<std::string> &secondDetail = std::nullopt) {
  alerting::NotifyError(alertType, levelMask, actionCode, title, checkName, text, checkName,
                        secondDetail);
}

void activity(const std::string &text) {
  runtime::PublishActivity(runtime::kActivityAlertNotify, text);
}

// Returns FailedReported in every case. A second caller while a reboot is claimed gets it with no
// alert, a refused repeat gets it after its own alert, and a reboot gets it after the restart is
// requested.
ResponseOutcome reboot(int alertType, int levelMask, int actionCode, const std::string &checkName) {
  ResponseState &state = responseState();
  // Two printers may ask in the same pass; only the first one reboots.
  if (state.rebootInProgress.exchange(true))
    return ResponseOutcome::FailedReported;
  activity("Checking for repeat reboot for check " + checkName);

  std::string marker;
  // Case is ignored when the marker is compared with the check name. A marker that equals this
  // check's name means the last restart was for this check and the fault came back. If the read
  // fails or the setting is missing, the reboot goes ahead.
  if (settings::fetchText(settings::kLastRebootedFor, &marker) == settings::Outcome::Ok &&
      strcasecmp(marker.c_str(), checkName.c_str()) == 0) {
    activity("Repeat reboot detected - the server will not be restarted");
    // The claim is released only here, so a different check may still reboot later in this
    // process; a reboot that goes ahead keeps the flag set for good.
    state.rebootInProgress = false;
    raiseAlert(alertType, levelMask, actionCode, kRebootTitle, checkName,
               FormatAlertText("Warning: The Velorin/Trelli Monitor was due to restart the local "
                               "server in response to the test %s which failed. However, because "
                               "a previous reboot did not resolve the problem, the action was "
                               "cancelled. Further investigation is now required ...",
                               {checkName}));
    return ResponseOutcome::FailedReported;
  }

  // The marker is about to hold a name, so ClearLastRebootedFor must read the setting again on
  // later passes.
  state.markerMayBeSet = true;
  // The name is cut to one less than the setting's described capacity: with a capacity of 64, the
  // first 63 characters are stored.
  settings::writeText(
      settings::kLastRebootedFor,
      checkName.substr(0, settings::describe(settings::kLastRebootedFor).capacity - 1));
  activity("The server will be restarted in response to the check " + checkName);
  vlLog_WriteEvent(kLogWarning, kModule, "RunSpecifiedActions", "ss",
                   "The Trelli Monitor is restarting the Windows installation in response to the "
                   "check: ",
                   checkName);
  // Two lines of 79 stars and two blank lines frame the check name, so the restart stands out in
  // the log.
  const std::string stars(79, '*');
  const std::string blanks(79, ' ');
  vlLog_Line(kLogProgress, kModule, "RunSpecifiedActions", "s", stars);
  vlLog_Line(kLogProgress, kModule, "RunSpecifiedActions", "s", blanks);
  vlLog_Line(kLogProgress, kModule, "RunSpecifiedActions", "s",
             "            The Trelli Monitor is restarting the Windows installation           ");
  vlLog_Line(kLogProgress, kModule, "RunSpecifiedActions", "sss",
             "            in response to the check >>> ", checkName, " <<<");
  vlLog_Line(kLogProgress, kModule, "RunSpecifiedActions", "s", blanks);
  vlLog_Line(kLogProgress, kModule, "RunSpecifiedActions", "s", stars);
  raiseAlert(alertType, levelMask, actionCode, kRebootTitle, checkName,
             FormatAlertText("Warning: The Velorin/Trelli Monitor is restarting the local server. "
                             "This is in response to the test %s which failed...",
                             {checkName}));
  // The pause gives the notification thread time to send the alert. It ends
  // early when the service stops, so a stop is never held up by it, and the
  // restart that was announced still follows.
  base::processState().stopEvent.wait(state.rebootDelay.count());
  RestartWindows();
  return ResponseOutcome::FailedReported;
}

// Returns NothingDone when no command is configured. Returns FailedReported when the process
// cannot start, the service stops, or the wait times out. Returns Done once the command ends; its
// exit status is not examined.
ResponseOutcome runCommand(int alertType, int levelMask, int actionCode,
                           const std::string &checkName, const std::string &findingText,
                           const std::string &commandText, const std::string &printerName,
                           const std::optional<std::string> &documentName,
                           const std::optional<std::string> &thirdDetail, std::string *resultText) {
  if (commandText.empty())
    return ResponseOutcome::NothingDone;

  // The alert as it stands before any record is written.
  alerting::AlertRecord finding;
  // This record exists only in memory, to feed PlacemarkerValuesFor. The command's placemarkers
  // then see the same message, title, level and time as the alert, with the printer, document and
  // third detail as info1 to info3; an absent optional becomes an empty string.
  finding.message = findingText;
  finding.messageSize = static_cast<int>(findingText.size());
  finding.errorType = alerting::kErrorTypeMonitor;
  finding.alertLevel = levelMask;
  finding.errorTitle = checkName;
  finding.appName = checkName;
  // The time is formatted once and given both as the record's field and as a separate argument, so
  // every time placemarker agrees.
  finding.time = alerting::FormatAlertTime();
  finding.info1 = printerName;
  finding.info2 = documentName.value_or("");
  finding.info3 = thirdDetail.value_or("");
  PlacemarkerValues values = alerting::PlacemarkerValuesFor(finding, finding.time);

  const int dateFormat = PlacemarkerDateFormat();
  std::string commandLine;
  std::string shownLine;
  std::vector<std::string> environment;
  // Only kActionRunScript takes the script expansion; every other code that reaches here runs
  // through CMD /c.
  if (actionCode == kActionRunScript) {
    // The script host runs the file itself; no shell reads the line, and
    // each value stays inside one argument.
    ShellCommand script =
        ExpandScriptCommand(alerting::kErrorTypeMonitor, commandText, values, dateFormat);
    commandLine = script.text;
    shownLine = script.display;
    environment = std::move(script.environment);
  } else {
    ShellCommand shell =
        ExpandShellCommand(alerting::kErrorTypeMonitor, commandText, values, dateFormat);
    // The activity feed and the logs get shownLine, built from the display form of the expansion,
    // while the process runs the text form.
    commandLine = "CMD /c \"" + shell.text + "\"";
    shownLine = "CMD /c \"" + shell.display + "\"";
    environment = std::move(shell.environment);
  }
  activity("Running the command " + shownLine);

  const base::ProcessState &host = base::processState();
  process::Child child;
  // The command starts in the service's home directory, with the current trace mode and the
  // environment from the expansion. A nonzero start error goes into the alert text and also
  // becomes the alert's second detail.
  if (int error = process::Start(commandLine, host.settings.home, host.traceMode.load(), &child,
                                 environment);
      error != 0) {
    std::string text = FormatAlertText(
        "Trelli Configuration Error. The Velorin/Trelli Monitor was unable to take automatic "
        "action for the check %s because the command or script %s could not be run. The return "
        "code was ",
        {checkName, commandText});
    text += std::to_string(error);
    raiseAlert(alertType, levelMask, actionCode, kConfigurationErrorTitle, checkName, text,
               std::to_string(error));
    return ResponseOutcome::FailedReported;
  }

  // The timeout is in seconds and is widened to 64 bits before the multiply, so a large setting
  // cannot overflow: 3,600 becomes 3,600,000 ms.
  const std::uint32_t timeout = ReadActionTimeout();
  activity("Waiting for command to complete. Timeout will be after " + std::to_string(timeout) +
           " seconds");
  switch (child.wait(&host.stopEvent, static_cast<std::int64_t>(timeout) * 1000)) {
  // A service stop ends the wait with no alert raised.
  case process::Child::WaitResult::Stopped:
    return ResponseOutcome::FailedReported;
  case process::Child::WaitResult::TimedOut:
    // The command is left running; it is reaped when it ends.
    raiseAlert(alertType, levelMask, actionCode, kConfigurationErrorTitle, checkName,
               FormatAlertText("Trelli Configuration Error. The Velorin/Trelli Monitor was unable "
                               "to take automatic action for the check %s because the command %s "
                               "timed out",
                               {checkName, commandText}),
               std::string("Timed Out"));
    return ResponseOutcome::FailedReported;
  case process::Child::WaitResult::Ended:
    break;
  }
  *resultText = FormatAlertText("The Velorin/Trelli Monitor automatically initiated the command "
                                "%s in response to the error",
                                {commandText})
                    .substr(0, kResultTextLimit);
  return ResponseOutcome::Done;
}

} // namespace

ResponseState &responseState() {
  // A function-local static is built once, on first use, and that start is thread-safe under the
  // language rules.
  static ResponseState state;
  return state;
}

void ResetResponseState() {
  ResponseState &state = responseState();
  state.rebootInProgress = false;
  state.markerMayBeSet = true;
  // Restores the 30-second pause, so a test that shortened rebootDelay does not affect the next
  // one.
  state.rebootDelay = std::chrono::milliseconds(30'000);
}

ResponseOutcome RunSpecifiedActions(int alertType, int levelMask, int actionCode,
                                    const std::string &checkName, const std::string &findingText,
                                    bool rebootResponse, const std::string &commandText,
                                    const std::string &printerName,
                                    const std::optional<std::string> &documentName,
                                    const std::optional<std::string> &thirdDetail,
                                    std::string *resultText) {
  // The text is cleared first, so a caller never sees text left from an earlier call when the
  // outcome is not Done.
  resultText->clear();
  if (rebootResponse)
    return reboot(alertType, levelMask, actionCode, checkName);
  return runCommand(alertType, levelMask, actionCode, checkName, findingText, commandText,
                    printerName, documentName, thirdDetail, resultText);
}

void ClearLastRebootedFor(const std::string &checkTypeName) {
  ResponseState &state = responseState();
  // Returns without reading settings once the marker is known to be empty; only reboot sets the
  // flag again.
  if (!state.markerMayBeSet)
    return;
  std::string marker;
  const settings::Outcome read = settings::fetchText(settings::kLastRebootedFor, &marker);
  // A missing or empty marker leaves nothing to clear. Any other read failure keeps the flag set,
  // so the next call reads again.
  if (read == settings::Outcome::Missing || (read == settings::Outcome::Ok && marker.empty())) {
    state.markerMayBeSet = false;
    return;
  }
  // The marker is cleared only when it matches this check type, case ignored. The flag drops only
  // if writing the empty string succeeds, so a failed write is tried again. A marker naming
  // another check stays as it is.
  if (read == settings::Outcome::Ok && strcasecmp(marker.c_str(), checkTypeName.c_str()) == 0 &&
      settings::writeText(settings::kLastRebootedFor, ""))
    state.markerMayBeSet = false;
}

void RestartWindows() {
  // A nonzero result from RequestSystemRestart is only logged; callers carry on as if the restart
  // was requested.
  if (int error = RequestSystemRestart(); error != 0)
    vlLog_Line(kLogError, kModule, "RestartWindows", "sl",
               "Unable to restart the Windows installation due to the following error "
               "performing the restart: ",
               error);
}

} // namespace vltr::monitor
