// vlTRsc - the service database from the command line, as `sc` is on Windows:
// query a service's state, start it, stop it, delete its entry. A service
// installed as a systemd unit is controlled through systemctl instead, by
// the one rule of service_manager/systemd_units.h.
#include "service_manager/scm.h"
#include "service_manager/systemd_units.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace vltr::scm;

namespace {

// These values are the exit statuses listed in kUsage.
constexpr int kExitFailure = 1;
constexpr int kExitNotRegistered = 2;
constexpr int kExitWrongState = 3; // start: already running; stop: not running
constexpr int kExitUsage = 64;
constexpr int kDefaultTimeoutSeconds = 60;
// Each wait polls every 10 ms, so the default 60-second timeout allows about 6000 queries.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

const char kUsage[] =
    "Usage: vlTRsc query|start|stop|delete NAME [--timeout SECONDS]\n"
    "\n"
    "The service database in $VLTR_SCM_DIR (else /var/lib/vltrprintq/scm), or systemd\n"
    "when it runs, $VLTR_SCM_DIR is not set and NAME.service is a unit it knows.\n"
    "  query NAME    print NAME: STATE (n) checkpoint C pid P\n"
    "  start NAME    start the service and wait until it is RUNNING\n"
    "  stop NAME     send the stop control and wait until it is STOPPED\n"
    "  delete NAME   remove the entry (a running service is removed once it stops;\n"
    "                not for a systemd unit)\n"
    "  --timeout S   how long start and stop wait (default 60 seconds)\n"
    "  --help        this text; --version: the version\n"
    "\n"
    "Exit status: 0 done, 1 failed or timed out, 2 not registered,\n"
    "3 already running (start) or not running (stop), 64 usage error.\n";

// True when the service named on the command line is a systemd unit.
bool underSystemd = false;

// The service's status from its manager.
int queryStatus(const std::string &name, ServiceStatus *status) {
  // underSystemd is set once in main before any verb runs, so every status query in a run goes to
  // the same manager.
  return underSystemd ? QueryUnitStatus(name, status) : QueryServiceStatus(name, status);
}

// Returns its exit code so that callers can write "return fail(...)".
int fail(int exitCode, const std::string &name, const std::string &message) {
  std::fprintf(stderr, "vlTRsc: %s: %s\n", name.c_str(), message.c_str());
  return exitCode;
}

// Only "does not exist" gets its own exit status, 2; every other code exits 1 with its text and
// number, for example "... (1053)".
int failWithCode(const std::string &name, int code) {
  if (code == SCM_ERROR_SERVICE_DOES_NOT_EXIST)
    return fail(kExitNotRegistered, name, "no such service is registered");
  return fail(kExitFailure, name, std::string(errorText(code)) + " (" + std::to_string(code) + ")");
}

void printStatus(const std::string &name, const ServiceStatus &status) {
  std::printf("%s: %s (%u) checkpoint %u pid %d\n", name.c_str(), stateName(status.currentState),
              status.currentState, status.checkPoint, status.processId);
  // The flush puts the status line out before any stderr message that follows it.
  std::fflush(stdout);
}

// Polls until the service reaches one of the two states or the time is up.
// Returns the query's error code; *status holds the last status read.
int waitForState(const std::string &name, std::uint32_t wanted, std::uint32_t other,
                 int timeoutSeconds, ServiceStatus *status, bool *reached) {
  // The deadline is fixed once. The status is always queried before the deadline is checked, so at
  // least one query runs and *status holds the latest reading on timeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  *reached = false;
  for (;;) {
    // A query error ends the wait at once, with *reached false. stop relies on this to see "does
    // not exist" after a deleted service stops.
    int rc = queryStatus(name, status);
    if (rc != SCM_OK)
      return rc;
    // other lets start stop waiting when the service ends up STOPPED instead of RUNNING.
    if (status->currentState == wanted || status->currentState == other) {
      *reached = true;
      return SCM_OK;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return SCM_OK;
    std::this_thread::sleep_for(kPollInterval);
  }
}

int query(const std::string &name) {
  ServiceStatus status;
  int rc = queryStatus(name, &status);
  if (rc != SCM_OK)
    return failWithCode(name, rc);
  printStatus(name, status);
  return 0;
}

// systemctl's job result as the stand-in's codes, so both managers share
// the waiting and the messages below; kUnitJobFailed when the job failed.
constexpr int kUnitJobFailed = -1;
// Done and the three known refusals map onto the same codes the service database uses. Failed, and
// any value the switch does not list, yield kUnitJobFailed.
int unitJobCode(UnitResult result) {
  switch (result) {
  case UnitResult::Done:
    return SCM_OK;
  case UnitResult::AlreadyRunning:
    return SCM_ERROR_SERVICE_ALREADY_RUNNING;
  case UnitResult::NotRunning:
    return SCM_ERROR_SERVICE_NOT_ACTIVE;
  case UnitResult::NotFound:
    return SCM_ERROR_SERVICE_DOES_NOT_EXIST;
  case UnitResult::TimedOut:
    return SCM_ERROR_SERVICE_REQUEST_TIMEOUT;
  case UnitResult::Failed:
    break;
  }
  return kUnitJobFailed;
}

// A systemctl job that failed: systemctl has said why on stderr; this adds
// where the unit stands now.
int unitJobFailed(const std::string &name, const char *verb) {
  // The status is shown only if it can be read. The exit code is added only for a stopped unit
  // with a nonzero code.
  ServiceStatus status;
  std::string outcome;
  if (queryStatus(name, &status) == SCM_OK) {
    printStatus(name, status);
    if (status.currentState == SERVICE_STOPPED && status.win32ExitCode != 0)
      outcome = " (exit code " + std::to_string(status.win32ExitCode) + ")";
  }
  return fail(kExitFailure, name,
              std::string("systemctl could not ") + verb + " the unit" + outcome);
}

int start(const std::string &name, int timeoutSeconds) {
  // Both managers return codes in the same range, so the checks below serve both paths.
  int rc = underSystemd ? unitJobCode(StartUnit(name, timeoutSeconds)) : StartService(name);
  if (rc == kUnitJobFailed)
    return unitJobFailed(name, "start");
  if (rc == SCM_ERROR_SERVICE_ALREADY_RUNNING)
    return fail(kExitWrongState, name, "the service is already running");
  // The current status, if readable, is shown before the error so the state it stuck in is
  // visible.
  if (rc == SCM_ERROR_SERVICE_REQUEST_TIMEOUT) {
    ServiceStatus status;
    if (queryStatus(name, &status) == SCM_OK)
      printStatus(name, status);
    return fail(kExitFailure, name,
                underSystemd ? "timed out waiting for systemd to start the unit"
                             : "the service did not connect to the service control manager");
  }
  if (rc != SCM_OK)
    return failWithCode(name, rc);
  ServiceStatus status;
  bool reached = false;
  // STOPPED is accepted as a second end state so that a service that dies while starting ends the
  // wait early.
  rc = waitForState(name, SERVICE_RUNNING, SERVICE_STOPPED, timeoutSeconds, &status, &reached);
  if (rc != SCM_OK)
    return failWithCode(name, rc);
  printStatus(name, status);
  if (!reached)
    return fail(kExitFailure, name,
                std::string("timed out waiting for RUNNING (still ") +
                    stateName(status.currentState) + ")");
  // The wait ended in STOPPED, so the service exited during start; its exit code is reported.
  if (status.currentState != SERVICE_RUNNING)
    return fail(kExitFailure, name,
                "the service stopped while starting (exit code " +
                    std::to_string(status.win32ExitCode) + ")");
  return 0;
}

int stop(const std::string &name, int timeoutSeconds) {
  ServiceStatus status;
  // On the database path, ControlService also fills status; the message for a refused control
  // reads the state from it.
  int rc = underSystemd ? unitJobCode(StopUnit(name, timeoutSeconds))
                        : ControlService(name, SERVICE_CONTROL_STOP, &status);
  if (rc == SCM_ERROR_SERVICE_NOT_ACTIVE)
    return fail(kExitWrongState, name, "the service is not running");
  if (rc == kUnitJobFailed)
    return unitJobFailed(name, "stop");
  // Only the systemd path gets this message; the database path's timeout code falls through to
  // failWithCode.
  if (underSystemd && rc == SCM_ERROR_SERVICE_REQUEST_TIMEOUT) {
    if (queryStatus(name, &status) == SCM_OK)
      printStatus(name, status);
    return fail(kExitFailure, name,
                std::string("timed out waiting for STOPPED (still ") +
                    stateName(status.currentState) + ")");
  }
  // unitJobCode never returns these two codes, so this branch is reached only on the database
  // path.
  if (rc == SCM_ERROR_SERVICE_CANNOT_ACCEPT_CTRL || rc == SCM_ERROR_INVALID_SERVICE_CONTROL)
    return fail(kExitFailure, name,
                std::string("the service does not accept the stop control while ") +
                    stateName(status.currentState));
  if (rc != SCM_OK)
    return failWithCode(name, rc);
  bool reached = false;
  // The same state is passed twice because only STOPPED ends this wait.
  rc = waitForState(name, SERVICE_STOPPED, SERVICE_STOPPED, timeoutSeconds, &status, &reached);
  // A service deleted while it ran is gone once it stopped.
  if (rc == SCM_ERROR_SERVICE_DOES_NOT_EXIST)
    return 0;
  if (rc != SCM_OK)
    return failWithCode(name, rc);
  printStatus(name, status);
  if (!reached)
    return fail(kExitFailure, name,
                std::string("timed out waiting for STOPPED (still ") +
                    stateName(status.currentState) + ")");
  return 0;
}

// systemd units are refused, with a hint about what to do instead.
int deleteEntry(const std::string &name) {
  if (underSystemd)
    return fail(kExitFailure, name,
                "the service is a systemd unit; remove its package, or disable it with "
                "systemctl disable " +
                    name + ".service");
  ServiceStatus status;
  // Computed before the delete to choose the message afterwards; a failed query counts as not
  // running. Both outcomes exit 0.
  bool running =
      QueryServiceStatus(name, &status) == SCM_OK && status.currentState != SERVICE_STOPPED;
  int rc = DeleteService(name);
  if (rc != SCM_OK)
    return failWithCode(name, rc);
  if (running)
    std::printf("%s: marked for deletion; the entry goes when the service stops\n", name.c_str());
  return 0;
}

// A whole number of seconds from 1 to one day.
bool parseTimeout(const char *text, int *seconds) {
  char *end = nullptr;
  // Base 10. strtol skips leading blanks and accepts "+5". Empty text, trailing characters ("5s")
  // and values outside 1 to 86400 (including overflow to LONG_MAX) are rejected.
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 86400)
    return false;
  *seconds = static_cast<int>(value);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::string verb;
  std::string name;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  // Arguments are taken in order and the first decisive one wins: "--bogus --help" fails on
  // --bogus before --help is seen.
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("vlTRsc %s\n", VLTR_VERSION);
      return 0;
    }
    // --timeout is the only switch accepted; a lone "-" falls through as a positional argument.
    if (argument.size() > 1 && argument[0] == '-' && argument != "--timeout") {
      std::fprintf(stderr, "vlTRsc: unknown switch '%s'\n%s", argument.c_str(), kUsage);
      return kExitUsage;
    }
    if (argument == "--timeout") {
      // ++i consumes the value so that it is not taken as the verb or the name.
      if (i + 1 >= argc || !parseTimeout(argv[i + 1], &timeoutSeconds)) {
        std::fputs("vlTRsc: --timeout needs a number of seconds (1 to 86400)\n", stderr);
        return kExitUsage;
      }
      ++i;
    } else if (verb.empty()) {
      verb = argument;
    } else if (name.empty()) {
      name = argument;
    } else {
      std::fprintf(stderr, "vlTRsc: unexpected argument '%s' (see --help)\n", argument.c_str());
      return kExitUsage;
    }
  }
  if (verb.empty() || name.empty()) {
    std::fputs("vlTRsc: a verb and a service name are needed (see --help)\n", stderr);
    return kExitUsage;
  }
  // The manager is chosen once, before dispatch; the functions above all read this flag.
  underSystemd = UnitManagesService(name);
  if (verb == "query")
    return query(name);
  if (verb == "start")
    return start(name, timeoutSeconds);
  if (verb == "stop")
    return stop(name, timeoutSeconds);
  if (verb == "delete")
    return deleteEntry(name);
  // Unknown verbs exit 64, like the other usage errors.
  std::fprintf(stderr, "vlTRsc: unknown verb '%s' (see --help)\n", verb.c_str());
  return kExitUsage;
}
