// The registry of the server the utility configures, as a registry session's
// backend: read with one `vlTRReg export KEY`, written with one
// `vlTRReg import -` that carries the .reg text on standard input.
#pragma once

#include "config_stores/registry_session.h"
#include "configutil/remote/server_commands.h"

#include <memory>

namespace vltr::cfg {

class ServerRegistryBackend : public vltr::reg::SessionBackend {
public:
  explicit ServerRegistryBackend(std::shared_ptr<ServerCommands> server)
      : server_(std::move(server)) {}
  int load(const std::string &keyPath, std::string *regText, std::string *error) override;
  int commit(const std::string &regText, std::string *error) override;

private:
  std::shared_ptr<ServerCommands> server_;
};

// Makes vlREG_ConnectRemote reach a computer over SSH. The connection is
// handed to onConnected too, so the service controller uses the same one.
void installSshRegistryConnector(
    std::function<void(std::shared_ptr<ServerCommands> connection)> onConnected);

} // namespace vltr::cfg
