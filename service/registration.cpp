// The trace switches, and registering and removing the service entry.
#include "service/host.h"
#include "service/service.h"
#include "service_manager/scm.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>
#include <thread>
#include <unistd.h>

// Recognises the trace switches and registers or removes the service entry through the scm layer,
// printing each step on stdout. RegisterService builds a ServiceConfig from the running program's
// path and the VLTR_* variables of the current environment. UnregisterService opens the entry,
// asks a running service to stop and polls its state before deleting it. Both report a failed
// create or open through saidEntryFailure, in the same words, and return 0 on success and 1
// otherwise.
extern char **environ;

namespace vltr::service {

namespace {

std::string ownProgramPath() {
  char path[4096];
  // The link target is not NUL-terminated, so its length builds the string. An unreadable link or
  // a path of 260 characters or more gives an empty result, which RegisterService reports as a
  // failure.
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0 || length >= 260)
    return {};
  return std::string(path, static_cast<std::size_t>(length));
}

// The VLTR_* variables travel with the entry, so an installation set up
// with its own registry and directories starts with them again.
std::map<std::string, std::string> savedEnvironment() {
  std::map<std::string, std::string> saved;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Entries without '=' are skipped. Only the exact name VLTR_SCM_SERVICE is left out:
    // VLTR_SCM_SERVICE_X would be kept.
    auto equals = text.find('=');
    if (text.rfind("VLTR_", 0) == 0 && equals != std::string::npos &&
        text.compare(0, equals, "VLTR_SCM_SERVICE") != 0)
      saved[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return saved;
}

bool managerUnreachable(int code) {
  // Both codes mean the manager itself could not be used, as distinct from a failure on the entry.
  return code == scm::SCM_ERROR_DATABASE_UNAVAILABLE || code == scm::SCM_ERROR_ACCESS_DENIED;
}

void say(const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// Says why the service entry could not be created or opened, when it could
// not; both registering and unregistering say it in these words.
bool saidEntryFailure(int result) {
  if (managerUnreachable(result)) {
    say("Error. Unable to contact the Service Control Manager ...\n");
    return true;
  }
  if (result != scm::SCM_OK) {
    say("Error. Unable to create the Trelli Monitor service entry ...\n");
    return true;
  }
  return false;
}

} // namespace

bool ParseTraceOption(const std::string &text) {
  static const char *const switches[] = {"/TRACENOMSG", "/TRACEFULL", "/TRACE"};
  // Each position of text is tried against each switch without regard to case. Since "/TRACE" is a
  // prefix of the other two, any text containing "/trace" anywhere, such as "x/tracefull", returns
  // true.
  for (std::size_t at = 0; at < text.size(); ++at)
    for (const char *candidate : switches)
      if (strncasecmp(text.c_str() + at, candidate, std::strlen(candidate)) == 0)
        return true;
  return false;
}

std::string GetLastErrorText(int code) {
  std::string message = scm::errorText(code);
  // The limit leaves room for " (0x" plus eight hex digits, ")" and the terminator (14 characters)
  // within 260. A longer message, or an unknown code, gives an empty text.
  if (message.empty() || message.size() > 260 - 14)
    return {};
  char text[300];
  std::snprintf(text, sizeof(text), "%s (0x%x)", message.c_str(), static_cast<unsigned>(code));
  return text;
}

int RegisterService() {
  say("Please wait, registering the Trelli Monitor service ...\n");
  std::string programPath = ownProgramPath();
  if (programPath.empty()) {
    say("Error. Unable to determine the current (running) directory ...\n");
    return 1;
  }
  scm::ServiceConfig config;
  config.name = kServiceName;
  config.displayName = kDisplayName;
  config.description = kDescription;
  config.programPath = programPath;
  config.serviceType = scm::SERVICE_WIN32_OWN_PROCESS;
  config.startType = scm::SERVICE_AUTO_START;
  config.errorControl = scm::SERVICE_ERROR_NORMAL;
  config.environment = savedEnvironment();
  int result = scm::CreateService(config);
  if (saidEntryFailure(result))
    return 1;
  say("The Trelli Monitor service has been registered ...\n");
  return 0;
}

int UnregisterService() {
  say("Please wait, unregistering the Trelli Monitor service ...\n");
  scm::ServiceConfig config;
  int result = scm::OpenService(kServiceName, &config);
  if (saidEntryFailure(result))
    return 1;

  say("Verifying/stopping the Trelli Monitor service ...\n");
  scm::ServiceStatus status;
  // If the stop control fails, for example because the service is not running, polling is skipped
  // and removal goes ahead.
  if (scm::ControlService(kServiceName, scm::SERVICE_CONTROL_STOP, &status) == scm::SCM_OK) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    bool stopped = false;
    // Allows about 31 seconds in all: one second first, then up to 30 queries a second apart. A
    // failed query ends the loop and counts as not stopped.
    for (int poll = 0; poll < 30 && !stopped; ++poll) {
      if (scm::QueryServiceStatus(kServiceName, &status) != scm::SCM_OK)
        break;
      if (status.currentState == scm::SERVICE_STOPPED)
        stopped = true;
      else
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (!stopped) {
      say("Error. Unable to stop the Trelli Monitor service ...\n");
      return 1;
    }
    say("The Trelli Monitor service is stopped ...\n");
  }

  say("Removing the Trelli Monitor service ...\n");
  result = scm::DeleteService(kServiceName);
  if (result != scm::SCM_OK) {
    std::printf("The Trelli Monitor service could not be removed due to error %s ...\n",
                GetLastErrorText(result).c_str());
    return 1;
  }
  say("The Trelli Monitor service has been removed ...\n");
  return 0;
}

} // namespace vltr::service
