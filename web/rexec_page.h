// The remote command page's form and the texts and cells it shows, apart
// from the builder so each can be tested alone.
#pragma once

#include "web/page_request.h"

#include <optional>
#include <string>

namespace vltr::web {

// The fields of the page's form "RExecForm".
struct RExecForm {
  std::string user;     // hUserID
  std::string password; // hPassword
  std::string commands; // hCommands
  bool commandsSent = false;
  bool timeoutSent = false;
  std::string timeoutText; // hTimeout as sent
  long timeout = 30;       // seconds; 0 waits without limit; not a number: 30
  bool dontWait = false;   // hDontWait "ON"
  int outputLines = 15;    // hOutputLines, 1 to 500
  int commandLines = 10;   // hCommandLines, 1 to 500
  bool run = false;
  bool cancel = false;
  bool logoff = false;
};

RExecForm ReadRExecForm(const std::optional<std::string> &parameters);

// The result line of a run: RunRemoteCommand's result.
std::string RemoteResultLine(long result, bool dontWait);

// The cells that differ between a logged-on and a logged-off page.
enum class RExecCell { UserId, LoggedOn, Password };
std::string RExecLoggedOnCells(bool loggedOn, const std::string &user, RExecCell cell);

// The command page; 1 when the page is complete.
int BuildHTMLRemoteExecFile(PageRequest &request);

} // namespace vltr::web
