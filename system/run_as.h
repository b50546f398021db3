// Starting a program as another local account. The service never changes
// its own identity: the forked child takes the account's groups, group and
// user before it runs the program, so a fault in a command can only do what
// the account may do.
//
// The child's environment is built from nothing (the account's HOME, USER,
// LOGNAME, SHELL, a PATH, and what its PAM session set), so no variable of
// the service - a registry path, a secret - reaches a command.
#pragma once

#include "system/accounts.h"
#include "system/process.h"
#include "system/process_tree.h"

#include <cstdint>

#include <string>
#include <vector>

namespace vltr::accounts {

// The descriptors the program starts with; -1 for /dev/null. script, when
// not -1, is passed as descriptor 3.
struct ChildFiles {
  int input = -1;
  int output = -1;
  int error = -1;
  int script = -1;
};

// The environment of a program run as the account.
std::vector<std::string> AccountEnvironment(const Account &account,
                                            const std::vector<std::string> &sessionEnvironment);

// Starts argv (argv[0] an absolute path) as the account, in the account's
// home directory (else "/") and a process group of its own. Returns 0, or
// the errno of the step that failed (EPERM when this process may not take
// another identity).
int StartAsAccount(const Account &account, const std::vector<std::string> &argv,
                   const std::vector<std::string> &environment, const ChildFiles &files,
                   process::Child *child);

// Starts argv as StartAsAccount does, held in a process tree
// (process_tree.h): limitMs is its time limit (-1 none), useGroup gives it
// a control group of its own where one can be made. On a failure of the
// child (an exec that failed) the tree is killed and the errno returned.
int StartTreeAsAccount(const Account &account, const std::vector<std::string> &argv,
                       const std::vector<std::string> &environment, const ChildFiles &files,
                       std::int64_t limitMs, bool useGroup, process::ProcessTree *tree);

} // namespace vltr::accounts
