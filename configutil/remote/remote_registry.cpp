// The server's registry through its vlTRReg, locally or over SSH.
#include "configutil/remote/remote_registry.h"

#include "config_stores/vlTRREG.h"
#include "configutil/remote/ssh_commands.h"

namespace vltr::cfg {

namespace {

// One line for a failed vlTRReg run.
std::string failureText(const CommandResult &result) {
  if (!result.started || result.timedOut)
    return result.error;
  std::string line = sshFailureLine(result.error);
  return line.empty() ? "vlTRReg ended with status " + std::to_string(result.exitCode) : line;
}

} // namespace

// The key as .reg text, from vlTRReg export.
int ServerRegistryBackend::load(const std::string &keyPath, std::string *regText,
                                std::string *error) {
  CommandResult result = server_->run("vlTRReg", {"export", keyPath});
  if (result.started && !result.timedOut && result.exitCode == 0) {
    *regText = std::move(result.output);
    return VLREG_OK;
  }
  if (result.started && result.error.find("no key ") != std::string::npos)
    return VLREG_NOT_FOUND;
  *error = failureText(result);
  return VLREG_NO_REMOTE;
}

// Merges the text with vlTRReg import, the text on standard input.
int ServerRegistryBackend::commit(const std::string &regText, std::string *error) {
  CommandResult result = server_->run("vlTRReg", {"import", "-"}, regText);
  if (result.started && !result.timedOut && result.exitCode == 0)
    return VLREG_OK;
  *error = failureText(result);
  return result.started ? VLREG_IO_ERROR : VLREG_NO_REMOTE;
}

// Connects over SSH and reads the registry through that connection.
void installSshRegistryConnector(
    std::function<void(std::shared_ptr<ServerCommands> connection)> onConnected) {
  vlREG_SetRemoteConnector(
      [onConnected](const std::string &computer,
                    std::string *error) -> std::unique_ptr<vltr::reg::SessionBackend> {
        auto connection = std::make_shared<SshServerCommands>(computer);
        if (!connection->connect(error))
          return nullptr;
        if (onConnected)
          onConnected(connection);
        return std::make_unique<ServerRegistryBackend>(connection);
      });
}

} // namespace vltr::cfg
