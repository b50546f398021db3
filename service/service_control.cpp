// The service entry that the dispatcher calls, status reports to the Service
// Control Manager, and the control handler.
#include "foundation/vlTRLog.h"
#include "service/host.h"
#include "service/service.h"

namespace vltr::service {

// Bridges the dispatcher to ServiceMain. Outside trace mode it first registers
// ServiceControlHandler, then reports start pending, runs ServiceMain to its end and reports
// stopped when a status handle exists. A failure before ServiceMain sets startRefused, which makes
// the program exit with 1. ServiceStart, ReportServiceStatus and the handler share the status
// record under statusMutex.
void ServiceStart(int argc, char **argv) {
  ServiceHost &h = host();
  if (!base::processState().traceMode) {
    h.statusHandle = scm::RegisterServiceCtrlHandler(kServiceName, ServiceControlHandler);
    if (h.statusHandle == 0) {
      vlLog_Line(kLogError, "vlTRSvc", "ServiceStart", "sl",
                 "Call to RegisterServiceCtrlHandler failed. Error: ",
                 static_cast<long>(scm::SCM_ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
      h.startRefused = true;
      return;
    }
  }
  {
    std::lock_guard lock(h.statusMutex);
    h.status.serviceType = scm::SERVICE_WIN32_OWN_PROCESS;
    h.status.serviceSpecificExitCode = 0;
  }
  if (!ReportServiceStatus(scm::SERVICE_START_PENDING, 0, 30000)) {
    vlLog_Line(kLogError, "vlTRSvc", "ServiceStart", "s", "Couldn't report the status to the SCM");
    h.startRefused = true;
    return;
  }
  ServiceMain(argc, argv);
  if (h.statusHandle != 0)
    ReportServiceStatus(scm::SERVICE_STOPPED, 0, 0);
}

bool ReportServiceStatus(std::uint32_t state, std::uint32_t exitCode, std::uint32_t waitHintMs) {
  ServiceHost &h = host();
  // In trace mode there is no status handle, so nothing is sent and the report counts as
  // successful.
  if (base::processState().traceMode)
    return true;
  scm::ServiceStatus snapshot;
  {
    std::lock_guard lock(h.statusMutex);
    h.status.currentState = state;
    h.status.win32ExitCode = exitCode;
    h.status.waitHint = waitHintMs;
    // A stop is not accepted while the start is pending.
    h.status.controlsAccepted = state == scm::SERVICE_START_PENDING
                                    ? 0u
                                    : static_cast<std::uint32_t>(scm::SERVICE_ACCEPT_STOP);
    // Running and stopped carry checkpoint 0; every other report takes the next counter value, so
    // three start-pending reports carry 1, 2 and 3.
    if (state == scm::SERVICE_RUNNING || state == scm::SERVICE_STOPPED)
      h.status.checkPoint = 0;
    else
      h.status.checkPoint = h.nextCheckpoint++;
    // The copy lets SetServiceStatus run outside the lock.
    snapshot = h.status;
  }
  int result = scm::SetServiceStatus(h.statusHandle, snapshot);
  if (result != scm::SCM_OK) {
    vlLog_Line(kLogError, "vlTRSvc", "ServiceStart", "sl",
               "Call to SetServiceStatus failed. Error: ", static_cast<long>(result));
    return false;
  }
  return true;
}

void ServiceControlHandler(std::uint32_t control) {
  ServiceHost &h = host();
  if (control == scm::SERVICE_CONTROL_STOP) {
    ReportServiceStatus(scm::SERVICE_STOP_PENDING, 0, 0);
    ServiceStop();
  }
  // After a stop this re-reports whatever state ServiceStop left. Any other control just repeats
  // the current state.
  std::uint32_t current;
  {
    std::lock_guard lock(h.statusMutex);
    current = h.status.currentState;
  }
  ReportServiceStatus(current, 0, 0);
}

} // namespace vltr::service
