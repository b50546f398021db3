// The remote commands still running; see remote_commands.h. The table's lock
// is never held while the session table is used: a cancel comes in under
// the session lock, and the watcher asks the session table without this
// lock.
#include "web/remote_commands.h"

#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"
#include "web/logon.h"
#include "web/sessions.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <poll.h>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace vltr::web {

namespace {

// Every log line of the watcher and of cancels carries this module name, whatever the caller's own
// module is.
constexpr const char *kModule = "vlTRSharedHTML";
// How often the watcher looks at its commands' reports and at the sessions.
constexpr int kWatchSliceMs = 250;
// The watcher asks the session table at most once a second. Idle passes last about kWatchSliceMs,
// so with nothing released that is about every fourth pass.
constexpr auto kSessionCheckInterval = std::chrono::seconds(1);

void logCancel(const std::string &sessionId, const std::string &address) {
  vlLog_Line(kLogWarning, kModule, "ManageWebSessions", "sssss",
             ">>> The remote process from IP address ", address, " (Session ", sessionId,
             ") is being cancelled & will be terminated <<<");
}

// True while the session exists and has not logged off.
bool sessionLoggedOn(const std::string &sessionId, const std::string &address) {
  // The cookie is built from the id because the session table is asked by cookie. A result of 1
  // means the session still holds its stored password.
  std::string cookie = SessionCookie(sessionId);
  std::string password;
  const bool loggedOn = ManageWebSessions(kSessionGetPassword, &cookie, address, &password) == 1;
  // The copied password is overwritten with zeros before the string is destroyed.
  std::fill(password.begin(), password.end(), '\0');
  return loggedOn;
}

} // namespace

// The session id and address are kept in lowercase, so cancel, which lowercases its arguments too,
// matches them whatever case callers use.
RemoteCommand::RemoteCommand(process::ProcessTree tree, std::string sessionId, std::string address,
                             std::string commandLine)
    : tree_(std::move(tree)), sessionId_(ascii::lowerCase(std::move(sessionId))),
      address_(ascii::lowerCase(std::move(address))), commandLine_(std::move(commandLine)) {}

class RemoteCommandTable {
public:
  std::shared_ptr<RemoteCommand> keep(process::ProcessTree tree, const std::string &sessionId,
                                      const std::string &address, const std::string &commandLine) {
    // The command is made before lock_ is taken, so its construction never holds up cancels or the
    // watcher.
    auto command =
        std::make_shared<RemoteCommand>(std::move(tree), sessionId, address, commandLine);
    std::lock_guard lock(lock_);
    if (closed_)
      return nullptr; // the tree dies with the command
    commands_.push_back(command);
    // The watcher is started under lock_ after the push. A watcher that is just exiting has
    // already cleared watcherRunning_, so a new one starts and sees this command.
    startWatcher();
    return command;
  }

  void release(const std::shared_ptr<RemoteCommand> &command) {
    std::lock_guard lock(lock_);
    // released_ is only read by the watcher under lock_. The notify wakes a watcher waiting out
    // its slice, so it starts polling this command's reports at once.
    command->released_ = true;
    changed_.notify_all();
  }

  // A session may have several commands; each still running is ordered killed, but the cancel is
  // logged once. Example: two matching commands, one already killed, gives one kill, one log line
  // and true.
  bool cancel(const std::string &sessionId, const std::string &address) {
    const std::string id = ascii::lowerCase(sessionId);
    const std::string from = ascii::lowerCase(address);
    std::lock_guard lock(lock_);
    bool found = false;
    for (const std::shared_ptr<RemoteCommand> &command : commands_) {
      if (command->sessionId_ != id || command->address_ != from)
        continue;
      // Ordered killed already, or gone: nothing is left to cancel.
      if (command->tree_.killed() || command->tree_.waitGone(0))
        continue;
      if (!found)
        logCancel(sessionId, address);
      found = true;
      command->tree_.kill();
    }
    return found;
  }

  // Kills under lock_, then waits outside it so release, forget and the watcher can go on. The
  // commands stay in the list.
  void endAll(std::chrono::milliseconds wait) {
    std::vector<std::shared_ptr<RemoteCommand>> ending;
    {
      std::lock_guard lock(lock_);
      closed_ = true;
      for (const std::shared_ptr<RemoteCommand> &command : commands_) {
        // Set before the kill, so a page reading the command's last report can already tell a stop
        // from a cancel.
        command->endedByShutdown_ = true;
        command->tree_.kill();
        ending.push_back(command);
      }
    }
    // One deadline is shared by all waits. With wait 5000 ms and a first tree taking 4000 ms, the
    // second gets about 1000 ms. Later ones get 0, a mere check.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const std::shared_ptr<RemoteCommand> &command : ending) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      command->tree_.waitGone(std::max<std::int64_t>(left.count(), 0));
    }
  }

  void open() {
    std::lock_guard lock(lock_);
    // Only reopens; commands kept from before stay in the list.
    closed_ = false;
  }

  std::size_t size() {
    std::lock_guard lock(lock_);
    return commands_.size();
  }

private:
  // Under lock_.
  void startWatcher() {
    // At most one watcher thread runs. watch clears this flag under lock_ in the same step in
    // which it sees the list empty.
    if (watcherRunning_)
      return;
    watcherRunning_ = true;
    // The hook is registered once per process, however often the watcher restarts. exiting_ is set
    // under sessionCheckLock_, which is held across every session-table query, so once the hook
    // has run no query is in progress or starts.
    static std::once_flag exitHook;
    // At the program's end the session table goes away: from then on the
    // watcher no longer asks it.
    std::call_once(exitHook, [] {
      std::atexit([] {
        RemoteCommandTable &table = instance();
        std::lock_guard lock(table.sessionCheckLock_);
        table.exiting_ = true;
      });
    });
    // The thread captures this, the never-destroyed instance, so the detach leaves no dangling
    // pointer.
    std::thread([this] { watch(); }).detach();
  }

  void watch() {
    auto nextSessionCheck = std::chrono::steady_clock::now() + kSessionCheckInterval;
    for (;;) {
      // Snapshots are copied under lock_ so the polls and the session-table queries run without
      // it. The set asks each session and address pair once, however many commands it has.
      std::vector<std::shared_ptr<RemoteCommand>> watched;
      std::set<std::pair<std::string, std::string>> sessions;
      {
        std::unique_lock lock(lock_);
        if (commands_.empty()) {
          watcherRunning_ = false;
          return;
        }
        for (const std::shared_ptr<RemoteCommand> &command : commands_) {
          // Unreleased commands count too: a command a page still waits for ends when its session
          // logs off.
          sessions.emplace(command->sessionId_, command->address_);
          if (command->released_)
            watched.push_back(command);
        }
        // With nothing released, the wait paces the loop and release cuts it short; otherwise the
        // poll in readReports paces it.
        if (watched.empty())
          changed_.wait_for(lock, std::chrono::milliseconds(kWatchSliceMs));
      }
      if (!watched.empty())
        readReports(watched);
      if (std::chrono::steady_clock::now() >= nextSessionCheck) {
        // The next check is timed from now, so a slow pass never makes checks pile up.
        nextSessionCheck = std::chrono::steady_clock::now() + kSessionCheckInterval;
        endCommandsOfEndedSessions(sessions);
      }
    }
  }

  // Waits a slice for reports of released commands; logs a time-out and
  // forgets a command whose tree is gone.
  void readReports(const std::vector<std::shared_ptr<RemoteCommand>> &watched) {
    std::vector<pollfd> ready;
    for (const std::shared_ptr<RemoteCommand> &command : watched)
      ready.push_back({command->tree_.reportDescriptor(), POLLIN, 0});
    if (::poll(ready.data(), ready.size(), kWatchSliceMs) <= 0)
      return;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (ready[i].revents == 0)
        continue;
      // The descriptor is readable, so next(0) takes the report without waiting.
      const process::TreeReport report = watched[i]->tree_.next(0);
      if (report.kind == process::TreeReport::Kind::TimedOut)
        vlLog_Line(kLogError, kModule, "RunRemoteCommand", "sss", "The remote commands ",
                   watched[i]->commandLine_, " timed out. The process will be cancelled");
      if (report.kind == process::TreeReport::Kind::Gone)
        forget(watched[i]);
    }
  }

  void endCommandsOfEndedSessions(const std::set<std::pair<std::string, std::string>> &sessions) {
    for (const auto &[id, address] : sessions) {
      // The lock is taken per pair and dropped before cancel, so an exiting program waits for at
      // most one query, and the remaining pairs are skipped.
      std::unique_lock check(sessionCheckLock_);
      if (exiting_)
        return;
      const bool loggedOn = sessionLoggedOn(id, address);
      check.unlock();
      if (!loggedOn)
        cancel(id, address);
    }
  }

  void forget(const std::shared_ptr<RemoteCommand> &command) {
    std::lock_guard lock(lock_);
    // list::remove compares the pointers, so only this command's entry goes.
    commands_.remove(command);
  }

public:
  static RemoteCommandTable &instance() {
    // Never destroyed: the detached watcher may still look at it while the
    // program ends.
    static RemoteCommandTable *table = new RemoteCommandTable;
    return *table;
  }

private:
  // lock_ guards commands_, closed_, watcherRunning_ and each command's released_.
  // sessionCheckLock_ guards only exiting_ and the session queries.
  std::mutex lock_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<RemoteCommand>> commands_;
  bool closed_ = false;
  bool watcherRunning_ = false;
  std::mutex sessionCheckLock_;
  bool exiting_ = false;
};

// Each free function forwards to the one process-wide table.
std::shared_ptr<RemoteCommand> KeepRemoteCommand(process::ProcessTree tree,
                                                 const std::string &sessionId,
                                                 const std::string &address,
                                                 const std::string &commandLine) {
  return RemoteCommandTable::instance().keep(std::move(tree), sessionId, address, commandLine);
}

void ReleaseRemoteCommand(const std::shared_ptr<RemoteCommand> &command) {
  RemoteCommandTable::instance().release(command);
}

bool CancelRemoteCommands(const std::string &sessionId, const std::string &address) {
  return RemoteCommandTable::instance().cancel(sessionId, address);
}

void EndAllRemoteCommands(std::chrono::milliseconds wait) {
  RemoteCommandTable::instance().endAll(wait);
}

void OpenRemoteCommands() {
  RemoteCommandTable::instance().open();
}

std::size_t KeptRemoteCommands() {
  return RemoteCommandTable::instance().size();
}

} // namespace vltr::web
