// Companion programs on this computer.
#pragma once

#include "configutil/remote/server_commands.h"

namespace vltr::cfg {

class LocalServerCommands : public ServerCommands {
public:
  bool isRemote() const override { return false; }
  CommandResult run(const std::string &program, const std::vector<std::string> &arguments,
                    const std::string &input = {},
                    const std::function<void(std::string_view line)> &onLine = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) override;
};

// Where a companion program is found: $VLTR_TOOLS_DIR, then beside this
// program (they are installed together), then the PATH.
std::string localToolPath(const std::string &program);

} // namespace vltr::cfg
