// One run of the remote command page: the commands written to a script
// file, run as the logged-on account with their output and errors in files
// of their own, and the results read back for the page.
//
// Linux has no drives, so the output and error files live beside the
// script in the RemoteExec folder, which the web server empties at its
// start and end: nothing a run leaves behind outlives the server.
#pragma once

#include "web/permissions.h"

#include <string>

namespace vltr::web {

// The files of one run of this worker.
struct RemoteRunFiles {
  std::string batch;  // RemoteExec/RE_PRQ_<thread>_<seconds since start>.bat
  std::string output; // RemoteExec/<thread><thread>.out
  std::string error;  // RemoteExec/<thread><thread>.err
};

// The names of this worker's files below the HTML target directory.
RemoteRunFiles RemoteRunFileNames(const std::string &htmlTargetDirectory);

// Deletes the three files (missing ones are no error).
void DeleteRemoteRunFiles(const RemoteRunFiles &files);

// RunRemoteCommand's results other than an exit code.
inline constexpr long kRunFailed = -1;
inline constexpr long kRunTimedOut = -2;
inline constexpr long kRunShutdown = -3;

// Writes the commands to the script file (mode 0600), skipping NUL bytes;
// the CR of each CR LF line end that a browser sends is dropped too, or the
// shell would take it as part of the command. 0 (logged) on failure.
int CreateOutputFile(const std::string &path, const std::string &text);

// Runs the script as the token's account; standard output to the output
// file, standard error to the error file. timeout: seconds after which the
// commands and everything they started are killed, 0 for no limit. dontWait:
// return at once (the time-out still holds). The exit code (128 + signal for
// a command ended by a signal, as the shell reports it), or kRunFailed,
// kRunTimedOut, kRunShutdown; 0 at once when not waiting. The run is kept
// with the session the cookie names (remote_commands.h), so that a cancel
// from another request, the session's log-off or end and the service's stop
// end it, and what it leaves running.
long RunRemoteCommand(const vltr::base::LogonToken &token, const std::string &cookie,
                      const std::string &address, const vltr::web::RemoteRunFiles &files,
                      long timeout, bool dontWait);

// The output, the errors and the commands as one text for the page; the
// script's text in *commands. Output and errors beyond 1 MiB each are cut,
// with a line that says so.
std::string ReadRemoteResults(const vltr::web::RemoteRunFiles &files, std::string *commands);

} // namespace vltr::web
