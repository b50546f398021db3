// The remote commands still running, each with the session that started it,
// so that whatever of a command still runs ends with its time-out, a cancel,
// the session's log-off or end, or the service's stop - whether a page still
// waits for it or not (a command not waited for, or what a command left
// running behind it).
//
// A page that waits reads its command's reports itself; once it stops
// waiting it releases the command to a watcher thread, which logs a later
// time-out and forgets the command when its tree is gone. The watcher also
// ends the commands of a session that no longer exists or has logged off
// (its stored password gone), within about a second; it runs only while
// commands are kept.
#pragma once

#include "system/process_tree.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace vltr::web {

class RemoteCommand {
public:
  RemoteCommand(process::ProcessTree tree, std::string sessionId, std::string address,
                std::string commandLine);

  // The keeper's next report, waiting up to timeoutMs (see ProcessTree).
  process::TreeReport next(int timeoutMs) { return tree_.next(timeoutMs); }
  pid_t keeper() const { return tree_.keeper(); }
  // Orders the command's processes killed; returns at once.
  void kill() { tree_.kill(); }
  // True when the service's stop ended it.
  bool endedByShutdown() const { return endedByShutdown_; }
  const std::string &commandLine() const { return commandLine_; }

private:
  friend class RemoteCommandTable;
  process::ProcessTree tree_;
  std::string sessionId_;
  std::string address_;
  std::string commandLine_;
  std::atomic<bool> endedByShutdown_{false};
  bool released_ = false;
};

// Takes charge of a started command of the session. nullptr when remote
// commands are closed (the service is stopping): the tree is then killed.
std::shared_ptr<RemoteCommand> KeepRemoteCommand(process::ProcessTree tree,
                                                 const std::string &sessionId,
                                                 const std::string &address,
                                                 const std::string &commandLine);

// The page no longer waits for the command: the watcher takes it over.
void ReleaseRemoteCommand(const std::shared_ptr<RemoteCommand> &command);

// Kills the session's commands, logging the cancel; false when it had none.
bool CancelRemoteCommands(const std::string &sessionId, const std::string &address);

// Kills every command and refuses new ones until OpenRemoteCommands; waits
// up to wait for their processes to be gone. The service's stop.
void EndAllRemoteCommands(std::chrono::milliseconds wait);
// Accepts commands again (the web server's start).
void OpenRemoteCommands();

// How many commands are kept, running or not yet forgotten.
std::size_t KeptRemoteCommands();

} // namespace vltr::web
