// Companion programs run on the server the utility configures.
//
// Locally they are started directly; for a remote server they run over the
// session's one SSH connection. Arguments are names and verbs only: values and
// secrets travel on standard input, never on a command line.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vltr::cfg {

struct CommandResult {
  bool started = false; // false: the program or the host could not be reached
  int exitCode = -1;    // the program's exit status when it ended
  bool timedOut = false;
  std::string output; // standard output
  std::string error;  // standard error, or why it could not be run
};

class ServerCommands {
public:
  virtual ~ServerCommands() = default;

  // True for a remote server.
  virtual bool isRemote() const = 0;
  // Runs program (a companion tool name such as "vlTRReg", found on the
  // server's PATH or the install's bin directory) with arguments, feeding
  // input to its standard input. onLine, when given, receives each line of
  // standard output as it arrives (progress of a long command). Never hangs:
  // the command is killed after timeout.
  virtual CommandResult run(const std::string &program, const std::vector<std::string> &arguments,
                            const std::string &input = {},
                            const std::function<void(std::string_view line)> &onLine = {},
                            std::chrono::milliseconds timeout = std::chrono::seconds(30)) = 0;
};

} // namespace vltr::cfg
