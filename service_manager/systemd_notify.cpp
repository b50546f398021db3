// The service side under systemd: how the process knows it was started by
// its service manager, and how a status report becomes a notify message.
//
// A state report maps onto the notify protocol one for one: RUNNING is
// READY=1, STOP_PENDING is STOPPING=1, and the wait hint of a pending report
// becomes EXTEND_TIMEOUT_USEC, so systemd gives a slow start or stop as long
// as the service keeps reporting progress, just as the checkpoints do for
// the stand-in. libsystemd sends the datagram.
#include "service_manager/scm_internal.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace vltr::scm::detail {

// The name of the program that runs as pid, from /proc; empty when gone.
static std::string processName(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

bool startedBySystemd() {
  const char *notifySocket = std::getenv("NOTIFY_SOCKET");
  if (notifySocket != nullptr && *notifySocket != '\0')
    return true;
  // INVOCATION_ID is inherited by everything a unit starts; only the unit's
  // own process has the manager as its parent.
  const char *invocation = std::getenv("INVOCATION_ID");
  if (invocation == nullptr || *invocation == '\0')
    return false;
  return processName(getppid()) == "systemd";
}

std::string notifyMessage(const ServiceStatus &status, bool stoppingSent) {
  std::string message;
  std::string checkpoint = " (checkpoint " + std::to_string(status.checkPoint) + ")";
  bool pending = false;
  switch (status.currentState) {
  case SERVICE_START_PENDING:
    message = "STATUS=Starting" + checkpoint;
    pending = true;
    break;
  case SERVICE_RUNNING:
    // A stop asked for during start-up may still let start-up reach its
    // running report; systemd must not then see the service as ready.
    if (stoppingSent)
      return "STATUS=Stopping";
    message = "READY=1\nSTATUS=Running";
    break;
  case SERVICE_STOP_PENDING:
    message = "STOPPING=1\nSTATUS=Stopping" + checkpoint;
    pending = true;
    break;
  case SERVICE_STOPPED:
    message = "STATUS=Stopped";
    break;
  default:
    message = std::string("STATUS=") + stateName(status.currentState);
    break;
  }
  if (pending && status.waitHint > 0)
    message += "\nEXTEND_TIMEOUT_USEC=" + std::to_string(std::uint64_t{status.waitHint} * 1000u);
  return message;
}

int sendNotifyMessage(const std::string &message) {
  if (sd_notify(0, message.c_str()) < 0)
    return SCM_ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  // 0: no notify socket (a unit of another type); nobody is waiting to hear.
  return SCM_OK;
}

} // namespace vltr::scm::detail
