// Waiting for a forked child in the tests that write the registry from
// several processes.
#pragma once

#include "tests/support/test_support.h"

#include <chrono>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

namespace vltr::test {

// Waits (bounded) for a forked child and returns its exit code, -1 on a signal or time-out.
inline int waitChild(pid_t pid) {
  int status = 0;
  bool exited =
      waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(120));
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vltr::test
