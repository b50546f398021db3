// Starts, stops and restarts the monitor service on the selected server, and
// tells whether it runs, through the server's vlTRsc (locally or over SSH).
//
// Each call blocks the user-interface thread while it works (a stop is
// awaited for up to about a minute) and shows the wait window meanwhile.
// Results are 1 for success and 0 for failure; every failure is logged and
// shown in a message box.
#pragma once

#include "configutil/frame/prompter.h"
#include "configutil/remote/server_commands.h"

#include <QString>

#include <chrono>
#include <cstdint>

namespace vltr::cfg {

// The name the service registers under (the one name both programs use).
inline constexpr const char *kServiceName = "vlTRPrintQ";

class CServiceController {
public:
  CServiceController(ServerCommands &server, Prompter &prompter)
      : server_(server), prompter_(prompter) {}

  void SetServerName(const QString &serverName) { serverName_ = serverName.left(260); }
  const QString &serverName() const { return serverName_; }
  int IsServerRunning();
  int StartServer();
  int StopServer();
  int RestartServer();

  // How long a stop-pending service is given between two queries.
  void setPendingWait(std::chrono::milliseconds wait) { pendingWait_ = wait; }
  // The text of the wait window during the last call (for the tests).
  const QString &lastWaitText() const { return lastWaitText_; }

private:
  enum class Reach { NoConnection, NotRegistered, Known, Unknown };
  struct Status {
    Reach reach = Reach::NoConnection;
    std::uint32_t state = 0;
    std::string reason;
  };
  enum class StopOutcome { Stopped, TimedOut };

  Status query();
  StopOutcome sendStopAndWait(const char *function);
  bool start(std::string *reason, const char *function);
  void logLine(const char *function, const std::string &text);
  void show(const QString &caption, const QString &text);

  ServerCommands &server_;
  Prompter &prompter_;
  QString serverName_;
  QString lastWaitText_;
  std::chrono::milliseconds pendingWait_{1000};
};

} // namespace vltr::cfg
