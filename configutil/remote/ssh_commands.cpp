// The SSH runner: a control master per session, commands over it.
#include "configutil/remote/ssh_commands.h"

#include "configutil/remote/child_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vltr::cfg {

namespace {

constexpr int kConnectTimeoutSeconds = 10;
constexpr int kMasterStartMs = (kConnectTimeoutSeconds + 10) * 1000;
constexpr int kExitCommandNotFound = 127;
constexpr int kExitSshFailed = 255;

// A variable's value, empty when unset.
std::string environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A private directory for the control socket, only the user may enter it.
std::string makePrivateDir() {
  std::string base = environment("XDG_RUNTIME_DIR");
  if (base.empty() || access(base.c_str(), W_OK) != 0)
    base = "/tmp";
  std::string pattern = base + "/vltrcfg-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    return {};
  return pattern;
}

// A name ssh would read as an option, or that holds blanks or control characters.
bool isUnsafeHostName(const std::string &host) {
  if (host.empty() || host.front() == '-')
    return true;
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7f)
      return true;
  return false;
}

// The ssh client: $VLTR_SSH, else ssh from the PATH.
QString sshProgram() {
  std::string program = environment("VLTR_SSH");
  return QString::fromStdString(program.empty() ? "ssh" : program);
}

} // namespace

// One word for the remote shell.
std::string quoteForShell(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

// The program and its arguments, each quoted.
std::string remoteCommandLine(const std::string &program,
                              const std::vector<std::string> &arguments) {
  std::string toolsDir = environment("VLTR_REMOTE_TOOLS_DIR");
  std::string line = quoteForShell(toolsDir.empty() ? program : toolsDir + "/" + program);
  for (const std::string &argument : arguments)
    line += " " + quoteForShell(argument);
  return line;
}

// The last non-empty line of ssh's standard error.
std::string sshFailureLine(const std::string &standardError) {
  std::string::size_type end = standardError.find_last_not_of(" \r\n\t");
  if (end == std::string::npos)
    return {};
  std::string::size_type start = standardError.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return standardError.substr(start, end + 1 - start);
}

// The host without the backslashes of a Windows computer name.
SshServerCommands::SshServerCommands(const std::string &host) : host_(host) {
  while (host_.starts_with('\\'))
    host_.erase(0, 1);
}

// Ends the master and removes the private directory.
SshServerCommands::~SshServerCommands() {
  closeMaster();
}

// The options of every ssh call of the session.
QStringList SshServerCommands::sshOptions() const {
  QStringList options;
  if (std::string config = environment("VLTR_SSH_CONFIG"); !config.empty())
    options << "-F" << QString::fromStdString(config);
  options << "-o"
          << "BatchMode=yes"
          << "-o" << QString("ConnectTimeout=%1").arg(kConnectTimeoutSeconds) << "-o"
          << "ServerAliveInterval=5"
          << "-o"
          << "ServerAliveCountMax=3"
          << "-o" << QString::fromStdString("ControlPath=" + privateDir_ + "/master");
  return options;
}

// Starts the control master; false with the reason.
bool SshServerCommands::connect(std::string *error) {
  if (isUnsafeHostName(host_)) {
    *error = "\"" + host_ + "\" is not a host name";
    return false;
  }
  privateDir_ = makePrivateDir();
  if (privateDir_.empty()) {
    *error = std::string("cannot create a private directory for the SSH connection: ") +
             std::strerror(errno);
    return false;
  }
  // -f: ssh returns once authenticated with the master listening; its output
  // goes to a file, as the master keeps running after the first process ends.
  std::string logPath = privateDir_ + "/master.log";
  QProcess master;
  master.setStandardInputFile(QProcess::nullDevice());
  master.setStandardOutputFile(QString::fromStdString(logPath));
  master.setStandardErrorFile(QString::fromStdString(logPath));
  master.start(sshProgram(), sshOptions() << "-o"
                                          << "ControlMaster=yes"
                                          << "-o"
                                          << "ControlPersist=no"
                                          << "-f"
                                          << "-N"
                                          << "--" << QString::fromStdString(host_));
  if (!master.waitForStarted(kMasterStartMs)) {
    *error = "the ssh client cannot be started (" + sshProgram().toStdString() + ")";
    return false;
  }
  bool ended = master.waitForFinished(kMasterStartMs);
  if (!ended) {
    master.kill();
    master.waitForFinished(5000);
    *error = "no answer from " + host_ + " within " + std::to_string(kMasterStartMs / 1000) + " s";
    return false;
  }
  if (master.exitStatus() != QProcess::NormalExit || master.exitCode() != 0) {
    QFile log(QString::fromStdString(logPath));
    std::string reason;
    if (log.open(QIODevice::ReadOnly))
      reason = sshFailureLine(log.read(64 * 1024).toStdString());
    *error = "cannot connect to " + host_ + ": " + (reason.empty() ? "ssh failed" : reason);
    return false;
  }
  connected_ = true;
  return true;
}

// Runs one command over the master connection.
CommandResult SshServerCommands::run(const std::string &program,
                                     const std::vector<std::string> &arguments,
                                     const std::string &input,
                                     const std::function<void(std::string_view line)> &onLine,
                                     std::chrono::milliseconds timeout) {
  ++roundTrips_;
  QStringList list = sshOptions() << "-o"
                                  << "ControlMaster=no"
                                  << "-T"
                                  << "--" << QString::fromStdString(host_)
                                  << QString::fromStdString(remoteCommandLine(program, arguments));
  CommandResult result = runChild(sshProgram(), list, input, onLine, timeout);
  if (!result.started || result.timedOut)
    return result;
  if (result.exitCode == kExitSshFailed) {
    result.started = false;
    result.error = "lost the connection to " + host_ + ": " + sshFailureLine(result.error);
  } else if (result.exitCode == kExitCommandNotFound) {
    result.started = false;
    result.error =
        program + " is not installed on " + host_ + " (" + sshFailureLine(result.error) + ")";
  }
  return result;
}

// Asks the master to end and removes the private directory.
void SshServerCommands::closeMaster() {
  if (connected_) {
    QProcess exit;
    exit.setStandardInputFile(QProcess::nullDevice());
    exit.start(sshProgram(), sshOptions() << "-O"
                                          << "exit"
                                          << "--" << QString::fromStdString(host_));
    if (!exit.waitForFinished(5000))
      exit.kill();
    exit.waitForFinished(1000);
    connected_ = false;
  }
  if (!privateDir_.empty()) {
    QDir(QString::fromStdString(privateDir_)).removeRecursively();
    privateDir_.clear();
  }
}

} // namespace vltr::cfg
