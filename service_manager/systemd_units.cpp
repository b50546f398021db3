// See systemd_units.h. systemctl is run as a program rather than spoken to
// over D-Bus: it is what an administrator would type, it asks polkit where
// that applies, and it prints its own reasons on standard error.
#include "service_manager/systemd_units.h"

#include "service_manager/scm_internal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawnp below, so systemctl runs with this process's whole environment as it
// stands, not with a cleaned one.
extern char **environ;

namespace vltr::scm {

namespace {

// How long the probe and the query may take; start and stop take the caller's.
constexpr int kQueryTimeoutMs = 10000;

// started turns true only once posix_spawnp succeeds; finished and exitCode are set only by a
// normal exit before the deadline, so a child that dies from a signal also leaves finished false
// and exitCode at -1.
struct RunResult {
  bool started = false;
  bool finished = false; // false: could not start, or killed at the time-out
  int exitCode = -1;
  std::string output; // standard output, when captured
};

// Capture sends the child's standard output through a pipe into RunResult::output, Inherit leaves
// it as ours, and Discard sends it to /dev/null.
enum class Output { Capture, Inherit, Discard };

// Milliseconds left until deadline, at least 0.
int msLeft(std::chrono::steady_clock::time_point deadline) {
  // Clamping at 0 matters because poll treats a negative timeout as "wait forever".
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the child has ended or the deadline passed; reaps it either way.
void awaitChild(pid_t pid, std::chrono::steady_clock::time_point deadline, RunResult *result) {
  // A pidfd becomes readable when the child ends, which lets the wait stop at the deadline; when
  // pidfd_open fails, nothing waits here and the WNOHANG check below runs at once.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd waiting{pidfd, POLLIN, 0};
    // Each retry after EINTR recomputes the time left, so interruptions never push the deadline
    // back.
    while (poll(&waiting, 1, msLeft(deadline)) < 0 && errno == EINTR) {
    }
    close(pidfd);
  }
  int status = 0;
  // A result of 0 means the child is still running past the deadline: it is killed and then reaped
  // with a blocking wait, so no zombie remains, and finished stays false.
  pid_t reaped = waitpid(pid, &status, WNOHANG);
  if (reaped == 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  if (reaped == pid && WIFEXITED(status)) {
    result->finished = true;
    result->exitCode = WEXITSTATUS(status);
  }
}

// Runs argv (looked up in PATH) with standard input from /dev/null; its
// standard error is ours, or discarded with quiet.
RunResult runProgram(const std::vector<std::string> &argv, Output output, bool quiet,
                     int timeoutMs) {
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int pipeFds[2] = {-1, -1};
  // The pipe is close-on-exec, but the dup2 copy on standard output is not, so only the child's
  // stdout holds the write end.
  if (output == Output::Capture && pipe2(pipeFds, O_CLOEXEC) != 0)
    return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input from /dev/null means systemctl can never read from the caller's terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output == Output::Capture)
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  else if (output == Output::Discard)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quiet)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than setting errno; any nonzero value means no
  // child runs.
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop below would never see end of file.
  if (output == Output::Capture)
    close(pipeFds[1]);
  if (spawned != 0) {
    if (output == Output::Capture)
      close(pipeFds[0]);
    return result;
  }
  result.started = true;
  if (output == Output::Capture) {
    // Reading stops at end of file, a read error, or the deadline; awaitChild then kills a child
    // that is still running.
    for (;;) {
      pollfd readable{pipeFds[0], POLLIN, 0};
      int ready = poll(&readable, 1, msLeft(deadline));
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0)
        break;
      char buffer[4096];
      ssize_t size = read(pipeFds[0], buffer, sizeof buffer);
      if (size <= 0)
        break;
      result.output.append(buffer, static_cast<std::size_t>(size));
    }
    close(pipeFds[0]);
  }
  awaitChild(pid, deadline, &result);
  return result;
}

// For example, the name "spooler" becomes "spooler.service".
std::string unitName(const std::string &name) {
  return name + ".service";
}

bool isDirectory(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The value of "Key=" in the show output; false when the key is absent.
bool property(std::string_view text, std::string_view key, std::string *value) {
  // Only a line that starts with the key directly followed by '=' matches, and the first match
  // wins: for key "MainPID", "MainPIDX=5" is skipped and "MainPID=" yields an empty value.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      *value = std::string(line.substr(key.size() + 1));
      return true;
    }
    at = end + 1;
  }
  return false;
}

// Empty text, trailing characters, a range error or a value above 32 bits give the fallback: "42"
// gives 42, "[none]" gives the fallback.
std::uint32_t numberOr(const std::string &text, std::uint32_t fallback) {
  char *end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value > 0xffffffffUL)
    return fallback;
  return static_cast<std::uint32_t>(value);
}

} // namespace

// Maps active and reloading to RUNNING, activating to START_PENDING, deactivating to STOP_PENDING,
// and any other state to STOPPED. A stopped unit carries ExecMainStatus as its exit code, and the
// others carry MainPID: ActiveState=failed with ExecMainStatus=1 gives STOPPED with win32ExitCode
// 1.
bool ParseUnitProperties(std::string_view text, ServiceStatus *status) {
  std::string loadState;
  std::string activeState;
  std::string mainPid;
  std::string exitStatus;
  if (!property(text, "LoadState", &loadState) || !property(text, "ActiveState", &activeState))
    return false;
  if (loadState == "not-found")
    return false;
  property(text, "MainPID", &mainPid);
  property(text, "ExecMainStatus", &exitStatus);
  ServiceStatus result;
  result.checkPoint = 0;
  if (activeState == "active" || activeState == "reloading")
    result.currentState = SERVICE_RUNNING;
  else if (activeState == "activating")
    result.currentState = SERVICE_START_PENDING;
  else if (activeState == "deactivating")
    result.currentState = SERVICE_STOP_PENDING;
  else
    result.currentState = SERVICE_STOPPED;
  if (result.currentState == SERVICE_STOPPED)
    result.win32ExitCode = numberOr(exitStatus, 0);
  else
    result.processId = static_cast<int>(numberOr(mainPid, 0));
  *status = result;
  return true;
}

bool UnitManagesService(const std::string &name, const SystemdSetting &setting) {
  const char *database = std::getenv("VLTR_SCM_DIR");
  if (database != nullptr && *database != '\0')
    return false;
  if (!detail::validServiceName(name) || !isDirectory(setting.runtimeDirectory))
    return false;
  RunResult cat = runProgram({setting.systemctl, "cat", "--", unitName(name)}, Output::Discard,
                             true, kQueryTimeoutMs);
  return cat.finished && cat.exitCode == 0;
}

int QueryUnitStatus(const std::string &name, ServiceStatus *status, const SystemdSetting &setting) {
  RunResult show =
      runProgram({setting.systemctl, "show",
                  "--property=LoadState,ActiveState,MainPID,ExecMainStatus", "--", unitName(name)},
                 Output::Capture, false, kQueryTimeoutMs);
  // A failing or timed-out systemctl gives DATABASE_UNAVAILABLE, while output that lacks the
  // states or reports not-found gives DOES_NOT_EXIST.
  if (!show.finished || show.exitCode != 0)
    return SCM_ERROR_DATABASE_UNAVAILABLE;
  if (!ParseUnitProperties(show.output, status))
    return SCM_ERROR_SERVICE_DOES_NOT_EXIST;
  return SCM_OK;
}

// Runs "systemctl VERB NAME.service" unless the unit already stands where
// the verb would take it.
static UnitResult runJob(const std::string &name, const char *verb, bool starting,
                         int timeoutSeconds, const SystemdSetting &setting) {
  // The state is queried first, so starting a running or starting unit, or stopping a stopped one,
  // returns without a job. A unit that is already stopping still gets a stop job.
  ServiceStatus status;
  int rc = QueryUnitStatus(name, &status, setting);
  if (rc == SCM_ERROR_SERVICE_DOES_NOT_EXIST)
    return UnitResult::NotFound;
  if (rc != SCM_OK)
    return UnitResult::Failed;
  if (starting &&
      (status.currentState == SERVICE_RUNNING || status.currentState == SERVICE_START_PENDING))
    return UnitResult::AlreadyRunning;
  if (!starting && status.currentState == SERVICE_STOPPED)
    return UnitResult::NotRunning;
  // --no-ask-password stops polkit from prompting. Output is inherited so that systemctl's own
  // reasons reach the caller.
  RunResult job = runProgram({setting.systemctl, "--no-ask-password", verb, "--", unitName(name)},
                             Output::Inherit, false, timeoutSeconds * 1000);
  if (!job.started)
    return UnitResult::Failed;
  // A job that started but did not finish was killed at the deadline or died from a signal; both
  // count as TimedOut.
  if (!job.finished)
    return UnitResult::TimedOut;
  return job.exitCode == 0 ? UnitResult::Done : UnitResult::Failed;
}

UnitResult StartUnit(const std::string &name, int timeoutSeconds, const SystemdSetting &setting) {
  return runJob(name, "start", true, timeoutSeconds, setting);
}

UnitResult StopUnit(const std::string &name, int timeoutSeconds, const SystemdSetting &setting) {
  return runJob(name, "stop", false, timeoutSeconds, setting);
}

} // namespace vltr::scm
