// The service controller over vlTRsc: `query` reads the state, `start` starts
// and waits for RUNNING, `stop --timeout 1` sends the stop control and gives
// the service the first second; the rest of a stop is the 60-query loop here.
#include "configutil/remote/service_controller.h"

#include "configutil/remote/wait_dialog.h"
#include "foundation/vlTRLog.h"

#include <thread>

namespace vltr::cfg {

namespace {

constexpr const char *kModule = "vlTRPrintQCfg";
constexpr std::uint32_t kStopped = 1;
constexpr std::uint32_t kStopPending = 3;
constexpr int kMaxStopQueries = 60;
constexpr int kExitNotRegistered = 2;
constexpr int kExitWrongState = 3; // start: already running; stop: not running
constexpr auto kQueryTimeout = std::chrono::seconds(30);
constexpr auto kStartTimeout = std::chrono::seconds(90);

const QString kStartCaption = "Cannot Start the Trelli Monitor";
const QString kStopCaption = "Cannot Stop the Trelli Monitor";
const QString kRestartCaption = "Cannot Restart Trelli Monitor";
const QString kRestartMessage =
    "The Configuration Utility was unable to restart the Trelli Monitor service. Please restart "
    "this service manually in order to apply any configuration changes made ...";

// The number in "NAME: STATE (n) checkpoint C pid P".
bool parseState(const std::string &output, std::uint32_t *state) {
  std::string::size_type open = output.find('(');
  std::string::size_type close = output.find(')', open);
  if (open == std::string::npos || close == std::string::npos || close == open + 1)
    return false;
  std::uint32_t value = 0;
  for (std::string::size_type i = open + 1; i < close; ++i) {
    if (output[i] < '0' || output[i] > '9' || value > 1000)
      return false;
    value = value * 10 + static_cast<std::uint32_t>(output[i] - '0');
  }
  *state = value;
  return true;
}

// Why a run failed, without its line break.
std::string reasonOf(const CommandResult &result) {
  std::string text = result.error;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

} // namespace

// One error line of the controller.
void CServiceController::logLine(const char *function, const std::string &text) {
  vlLog_Line(kLogError, kModule, function, "s", text.c_str());
}

// An error message box without owner.
void CServiceController::show(const QString &caption, const QString &text) {
  prompter_.message(nullptr, caption, text, Prompter::Icon::Error);
}

// The service's state from vlTRsc query.
CServiceController::Status CServiceController::query() {
  Status status;
  CommandResult result = server_.run("vlTRsc", {"query", kServiceName}, {}, {}, kQueryTimeout);
  status.reason = reasonOf(result);
  if (!result.started || result.timedOut)
    return status;
  if (result.exitCode == kExitNotRegistered) {
    status.reach = Reach::NotRegistered;
    return status;
  }
  status.reach = result.exitCode == 0 && parseState(result.output, &status.state) ? Reach::Known
                                                                                  : Reach::Unknown;
  return status;
}

// 1 unless the service is stopped, stopping or cannot be found.
int CServiceController::IsServerRunning() {
  Status status = query();
  if (status.reach == Reach::NoConnection || status.reach == Reach::NotRegistered)
    return 0;
  if (status.reach == Reach::Unknown)
    return 1;
  return status.state != kStopped && status.state != kStopPending ? 1 : 0;
}

// Starts the service; already running counts as started.
bool CServiceController::start(std::string *reason, const char *function) {
  CommandResult result = server_.run("vlTRsc", {"start", kServiceName}, {}, {}, kStartTimeout);
  if (result.started && !result.timedOut &&
      (result.exitCode == 0 || result.exitCode == kExitWrongState))
    return true;
  *reason = reasonOf(result);
  logLine(function, "Warning: Unable to start the service");
  if (!reason->empty())
    vlLog_Line(kLogWarning, kModule, function, "s", reason->c_str());
  return false;
}

// Sends the stop control, then up to 60 queries until it stopped.
CServiceController::StopOutcome CServiceController::sendStopAndWait(const char *function) {
  CommandResult sent =
      server_.run("vlTRsc", {"stop", kServiceName, "--timeout", "1"}, {}, {}, kQueryTimeout);
  if (sent.started && !sent.timedOut && (sent.exitCode == 0 || sent.exitCode == kExitWrongState))
    return StopOutcome::Stopped; // stopped within the first second, or it did not run
  // A stop refused for another reason (still starting) is not a stop: the
  // queries below find out what the service does.
  if (!sent.error.empty())
    vlLog_Line(kLogDetail, kModule, function, "s", reasonOf(sent).c_str());
  for (int queries = 0; queries < kMaxStopQueries; ++queries) {
    Status status = query();
    if (status.reach == Reach::Known && status.state == kStopped)
      return StopOutcome::Stopped;
    if (status.reach == Reach::Known && status.state == kStopPending)
      std::this_thread::sleep_for(pendingWait_);
  }
  return StopOutcome::TimedOut;
}

// Starts the service, saying why it could not.
int CServiceController::StartServer() {
  const char *function = "CServiceController::StartServer";
  lastWaitText_ = "Please wait while the Trelli Monitor is started ...";
  CWaitDlg wait(lastWaitText_);
  Status status = query();
  if (status.reach == Reach::NoConnection) {
    logLine(function, "Warning: Unable to attach to the SCM");
    vlLog_Line(kLogWarning, kModule, function, "s", status.reason.c_str());
    show(kStartCaption, "The Configuration Utility was unable to start the Trelli Monitor service "
                        "because a connection could not be established ...");
    return 0;
  }
  if (status.reach == Reach::NotRegistered) {
    logLine(function, "Warning: Unable to find the service");
    show(kStartCaption, "The Configuration Utility was unable to start the Trelli Monitor service "
                        "because the service is not registered with Windows ...");
    return 0;
  }
  std::string reason;
  if (start(&reason, function))
    return 1;
  show(kStartCaption,
       "The Configuration Utility was unable to start the Trelli Monitor service ...");
  return 0;
}

// Stops the service, saying why it could not.
int CServiceController::StopServer() {
  const char *function = "CServiceController::StopServer";
  lastWaitText_ = "Please wait while the Trelli Monitor is stopped ...";
  CWaitDlg wait(lastWaitText_);
  Status status = query();
  if (status.reach == Reach::NoConnection) {
    logLine(function, "Warning: Unable to attach to the SCM");
    vlLog_Line(kLogWarning, kModule, function, "s", status.reason.c_str());
    show(kStopCaption, "The Configuration Utility was unable to stop the Trelli Monitor service "
                       "because a connection could not be established ...");
    return 0;
  }
  if (status.reach == Reach::NotRegistered) {
    logLine(function, "Warning: Unable to find the service");
    show(kStopCaption, "The Configuration Utility was unable to stop the Trelli Monitor service "
                       "because the service is not registered with Windows ...");
    return 0;
  }
  if (sendStopAndWait(function) == StopOutcome::Stopped)
    return 1;
  logLine(function, "Warning: Unable to stop the service");
  show(kStopCaption, "The Configuration Utility was unable to stop the Trelli Monitor service ...");
  return 0;
}

// Stops and starts the service, saying why it could not.
int CServiceController::RestartServer() {
  const char *function = "CServiceController::RestartServer";
  lastWaitText_ = "Please wait while the Trelli Monitor is restarted ...";
  CWaitDlg wait(lastWaitText_);
  Status status = query();
  if (status.reach == Reach::NoConnection) {
    vlLog_Line(kLogWarning, kModule, function, "s", status.reason.c_str());
    show(kRestartCaption, kRestartMessage);
    return 0;
  }
  if (status.reach == Reach::NotRegistered) {
    logLine(function, "Warning: Unable to find the service");
    show(kRestartCaption, kRestartMessage);
    return 0;
  }
  if (sendStopAndWait(function) == StopOutcome::TimedOut) {
    logLine(function, "Warning: Unable to stop the service");
    show(kRestartCaption,
         "The Configuration Utility was unable to stop the Trelli Monitor service within the "
         "timeout period. Please restart this service manually in order to apply any "
         "configuration changes made ...");
    return 0;
  }
  std::string reason;
  if (start(&reason, function))
    return 1;
  show(kRestartCaption, kRestartMessage);
  return 0;
}

} // namespace vltr::cfg
