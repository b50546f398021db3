// Companion programs on a remote server, over one SSH connection.
//
// connect() starts a control master (private socket in a private 0700
// directory, BatchMode so a missing key fails instead of prompting behind the
// window, bounded connect time); every run() then rides on it, so a command
// costs one round trip, not a new handshake. The remote command line holds
// only the program and its fixed arguments, each quoted for the remote shell;
// values travel on standard input. The user's own ssh client, keys and
// configuration are used ($VLTR_SSH_CONFIG names another configuration file,
// $VLTR_REMOTE_TOOLS_DIR where the programs are on the host when not on its PATH).
#pragma once

#include "configutil/remote/server_commands.h"

#include <QStringList>

namespace vltr::cfg {

class SshServerCommands : public ServerCommands {
public:
  // host as the user typed it; leading backslashes are dropped.
  explicit SshServerCommands(const std::string &host);
  ~SshServerCommands() override;
  SshServerCommands(const SshServerCommands &) = delete;
  SshServerCommands &operator=(const SshServerCommands &) = delete;

  // Opens the session's connection; false with one line saying why.
  bool connect(std::string *error);
  bool isRemote() const override { return true; }
  CommandResult run(const std::string &program, const std::vector<std::string> &arguments,
                    const std::string &input = {},
                    const std::function<void(std::string_view line)> &onLine = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) override;
  // Commands run over the connection so far.
  int roundTrips() const { return roundTrips_; }
  const std::string &host() const { return host_; }

private:
  QStringList sshOptions() const;
  void closeMaster();

  std::string host_;
  std::string privateDir_;
  bool connected_ = false;
  int roundTrips_ = 0;
};

// text as one word for a POSIX shell: in single quotes, ' as '\''.
std::string quoteForShell(std::string_view text);
// The command line the remote shell runs for program and arguments.
std::string remoteCommandLine(const std::string &program,
                              const std::vector<std::string> &arguments);
// Why an ssh run failed, from its standard error: its last non-empty line.
std::string sshFailureLine(const std::string &standardError);

} // namespace vltr::cfg
