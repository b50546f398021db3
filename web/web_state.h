// The web server's process-wide state, kept in this one place: the settings
// the listener reads at its start, the active-worker count, the session
// table, the cached IP access list and the once-per-run alert flag, each
// beside the lock that guards it.
//
// The state lives as long as the process: a worker detached at shutdown may
// still touch it after the listener has gone.
#pragma once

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
#include <string>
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
  std::vector<WebSession> sessions; // creation order

  // The IP access list: read on first use, kept for the run.
  std::mutex accessListLock;
  std::optional<AccessList> accessList;

  // SendWebPageToClient's retry settings, read on its first use.
  std::once_flag retrySettingsRead;
  std::uint32_t sendRetryLimit = 10;
  std::uint32_t sendRetryMilliseconds = 500;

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
