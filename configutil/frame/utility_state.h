// The utility's process-wide state, in one place: the selected server, the
// connection to it, and the seams through which it shows messages and starts
// programs.
#pragma once

#include "configutil/frame/prompter.h"
#include "configutil/remote/server_commands.h"

#include <QString>

#include <memory>

namespace vltr::cfg {

struct UtilityState {
  // The selected server (at most 260 characters); empty for this computer.
  // Set once at start-up.
  QString serverName;
  // Runs the companion programs on the selected server.
  std::shared_ptr<ServerCommands> server;
  Prompter *prompter = nullptr; // never null once utilityState() returned
  Launcher *launcher = nullptr;
};

// The one state; its prompter and launcher are the real ones until a test
// replaces them.
UtilityState &utilityState();

} // namespace vltr::cfg
