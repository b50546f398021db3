// The utility's start: logging as the service sets it up, the choice of the
// server (command line or the server name dialog), the connection to it, and
// the sheet.
#pragma once

#include <QStringList>

#include <optional>

namespace vltr::cfg {

// Sets the log level and file from this computer's registry, as the service does.
void setUpLogging();
// Chooses the server from the command line (arguments without the program
// name), or with the server name dialog when there is none, and connects to
// it. The selected server (empty for this computer), or nothing when the
// program is to end. utilityState().server is set for the selection.
std::optional<QString> chooseServer(const QStringList &arguments);
// The whole program once QApplication exists; the exit status.
int runConfigurationUtility(const QStringList &arguments);

} // namespace vltr::cfg
