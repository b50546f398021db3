/*
 * Asks the machine to restart by running one command to its end: a non-empty $VLTR_REBOOT_COMMAND
 * through /bin/sh, otherwise systemctl reboot, and then shutdown -r now when that does not give 0.
 */
#include "system/reboot.h"

#include "system/process.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vltr {
namespace {

int runToEnd(std::vector<std::string> argv) {
  process::Child child;
  if (int error = process::StartProgram(std::move(argv), "", true, &child); error != 0)
    return error;
  int status = 0;
  // Generous: systemctl may wait for the manager to accept the job.
  if (child.wait(nullptr, 120'000, &status) != process::Child::WaitResult::Ended)
    return ETIMEDOUT;
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  // A command ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137, as shells
  // do.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : EIO;
}

} // namespace

int RequestSystemRestart() {
  const char *command = std::getenv("VLTR_REBOOT_COMMAND");
  if (command != nullptr && *command != '\0')
    return runToEnd({"/bin/sh", "-c", command});
  if (runToEnd({"systemctl", "reboot"}) == 0)
    return 0;
  return runToEnd({"/sbin/shutdown", "-r", "now"});
}

} // namespace vltr
