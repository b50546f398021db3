// The web server's process-wide state, kept in this one place: the settings
// the listener reads at its start, the active-worker count, the session
// table with its sweeper, the logon throttle, the cached IP access list, the
// test alert's last time and the once-per-run alert flag, each beside the
// lock that guards it.
//
// The state lives as long as the process: a worker detached at shutdown may
// still touch it after the listener has gone.
#pragma once

#include "settings/settings_table.h"
#include "web/access_list.h"
#include "web/home_ini.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace vltr::web {

struct WebSettings {
  int port = 80;
  int maxWorkerThreads = 50;
  std::uint32_t sessionTimeoutMinutes = 5;
  bool enableRemoteExecution = false;
  std::uint32_t remoteExecutionTimeout = 5;
  std::uint32_t logonMode = 1;
  std::string administratorsPassword; // Data2, at most 99 characters
  int closeSeconds = 2;               // WebSessionIPShutdownTimeout
};

// One session of the session table.
struct WebSession {
  bool running = false;
  int kind = 0;              // 1 authenticated, 0 anonymous
  std::int64_t process = 0;  // remote-execution process, 0 for none
  std::uint64_t expires = 0; // seconds since system start
  std::string id;
  std::string address;
  std::string password = "<NO PASSWORD>";
  std::string token; // proves a state-changing request came from its pages
};

// The session table: each session under its id in lower case, and the
// order in which a full table gives sessions up - anonymous ones before
// logged-on ones before those whose remote command runs, each kind with the
// nearest expiry (the longest idle) first.
struct SessionTable {
  using EvictionKey = std::tuple<int, std::uint64_t, std::string>; // rank, expires, id
  std::unordered_map<std::string, WebSession> byId;
  std::set<EvictionKey> evictionOrder;
  // At most this many sessions; a new one beyond it takes the place of the
  // first in the eviction order. Test seam.
  std::size_t limit = 10000;
  // Sessions given up for new ones since the last sweep logged them.
  std::uint64_t evictedSinceSweep = 0;
};

// The failed logons of one client address, for the logon throttle
// (logon_throttle.h). Times are on the throttle's clock.
struct LogonFailures {
  int failures = 0;
  long refusedWhileWaiting = 0; // since the last throttle line
  std::chrono::milliseconds lastFailure{0};
  std::chrono::milliseconds refusedUntil{0};
};

// A connection the listener accepted for a worker thread.
struct PendingConnection {
  int handle = 0;
  std::string address;
};

// The monitor blocks of the home page as last made, with the version of
// vlTRWebServer.ini and the host of the links they were made from.
struct HomeBlocks {
  std::string file;
  std::string host;
  FileVersion version;
  std::string html;
};

// The workers one client address holds (admitted and not yet ended), and
// its refusals for holding its most, logged at most once a second.
struct AddressWorkers {
  int held = 0;
  std::chrono::steady_clock::time_point lastRefusalLine{};
  long unloggedRefusals = 0; // refused since the last line
};

struct WebState {
  // Written by the listener before it accepts; read-only afterwards.
  WebSettings settings;

  std::mutex workerLock; // activeWorkers, workersByAddress
  std::condition_variable workerEnded;
  int activeWorkers = 0;
  // Only addresses that hold a worker have an entry.
  std::unordered_map<std::string, AddressWorkers> workersByAddress;

  // The worker threads (worker_pool.h): the listening handle they accept
  // on, how many there are and how many wait for a connection, and the
  // connections the listener accepted for them, each announced by one
  // count of handOverFd (an eventfd that wakes one waiting thread).
  std::mutex poolLock;
  std::condition_variable noIdleWorker; // idleWorkers fell to 0
  int listening = 0;
  int workerThreads = 0;
  int idleWorkers = 0;
  std::deque<PendingConnection> handedOver;
  int handOverFd = -1;
  bool poolClosing = false;

  // Test seam: the clock sessions expire by; empty for the system clock.
  std::mutex sessionClockLock;
  std::function<std::uint64_t()> sessionClock;

  std::recursive_mutex sessionLock; // sessions; operations may re-enter it
  SessionTable sessions;

  // The sweeper thread that removes expired sessions while the listener
  // runs, every sessionSweepInterval (a test seam).
  std::mutex sweeperLock;
  std::condition_variable sweeperWake;
  bool sweeperStopping = false;
  std::thread sweeper;
  std::chrono::milliseconds sessionSweepInterval{std::chrono::seconds(15)};

  // The logon throttle: recent failed logons by client address, and its
  // clock (test seam; empty for the system's monotonic clock).
  std::mutex logonThrottleLock;
  std::unordered_map<std::string, LogonFailures> logonFailures;
  std::function<std::chrono::milliseconds()> logonThrottleClock;

  // When the last test alert of the configuration-check page was raised,
  // in seconds on the sessions' clock; at most one a minute is sent.
  std::mutex testAlertLock;
  std::optional<std::uint64_t> lastTestAlert;

  // The IP access list: read on first use, kept for the run.
  std::mutex accessListLock;
  std::optional<AccessList> accessList;

  // SendWebPageToClient's retry settings, read on its first use.
  std::once_flag retrySettingsRead;
  std::uint32_t sendRetryLimit = settings::describe(settings::kWebSvrIPRetryLimit).defaultNumber;
  std::uint32_t sendRetryMilliseconds =
      settings::describe(settings::kWebSvrIPRetryTime).defaultNumber;

  // How long a client may take to send its whole request. Test seam: a
  // test program shortens it; the service keeps the 30 seconds.
  std::chrono::milliseconds requestTimeLimit{std::chrono::seconds(30)};

  // The home page's monitor blocks, made again when the file or host changes.
  std::mutex homeBlocksLock;
  std::optional<HomeBlocks> homeBlocks;
  // A file changed less than this long ago may change again within the same
  // tick of the file times, unseen: its blocks are not kept. Test seam.
  std::chrono::seconds homeFileSettle{2};

  // The errors data file and the errors page that copies it.
  std::mutex errorPageLock;

  // A web server configuration alert was raised in this run.
  std::atomic<bool> configurationAlertRaised{false};
};

WebState &webState();

} // namespace vltr::web
