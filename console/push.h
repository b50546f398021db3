// Sending console messages: pushed to a console's own port, or as the reply
// on the connection a console's request came in on.
#pragma once

#include "network/vlTRIP.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vltr::console {

// The time a console has to take a pushed message: its connection and the
// message together.
inline constexpr std::chrono::milliseconds kPushTimeout{1000};

// Where a pushed message goes.
struct ConsoleTarget {
  std::string address;
  int port = 0;
};

// One message on its way to one console, on a connection of its own that
// never blocks: the caller waits for fd() to become writable, calls
// advance(), and calls expire() at the deadline. A console known by a host
// name rather than an address is pushed to at once with the library's
// blocking connect (one second), as a lookup may block anyway.
class ConsolePush {
public:
  using Clock = std::chrono::steady_clock;

  // An empty message only tests that the console can be connected to.
  ConsolePush(ConsoleTarget target, std::shared_ptr<const std::string> message,
              Clock::time_point deadline);
  ~ConsolePush();
  ConsolePush(const ConsolePush &) = delete;
  ConsolePush &operator=(const ConsolePush &) = delete;

  const ConsoleTarget &target() const { return target_; }
  Clock::time_point deadline() const { return deadline_; }
  bool done() const { return done_; }
  // The socket to wait on for writing while not done.
  int fd() const { return fd_; }
  // VLIP_OK, -ECONNREFUSED for a refused connection, VLIP_TIMEOUT, or
  // another code; meaningful once done.
  int result() const { return result_; }

  void advance();
  void expire();
  // Logs a failed push as the protocol always has.
  void logFailure() const;

private:
  void finish(int result);

  ConsoleTarget target_;
  std::shared_ptr<const std::string> message_;
  Clock::time_point deadline_;
  int fd_ = -1;
  bool connected_ = false;
  bool done_ = false;
  std::size_t sent_ = 0;
  int result_ = VLIP_TIMEOUT;
};

// Pushes message to every target at once and waits for all, at most
// timeout: a console that does not answer costs the others no more than
// the time-out. One result per target as ConsolePush::result(); each
// failure is logged when logFailures is set.
std::vector<int> PushToConsoles(const std::vector<ConsoleTarget> &targets,
                                const std::string &message,
                                std::chrono::milliseconds timeout = kPushTimeout,
                                bool logFailures = true);

// Connects to the console (one second allowed), sends, disconnects; 1 on success.
int NotifyConsoleMessage(const std::string &address, int port, const std::string &message);

// Sends on an open connection; 1 on success. port 0 leaves the port out of
// the failure line.
int SendConsoleMessageToClient(VLIPHANDLE connection, const std::string &message,
                               const std::string &address, int port);

} // namespace vltr::console
