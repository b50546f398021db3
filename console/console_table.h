// The table of registered consoles and the operations on it. Every
// operation runs under the console lock; a broadcast only queues its
// message for the sender (console_state.h), which pushes it outside the
// lock, so neither the table nor whoever raised the message waits for a
// console.
#pragma once

#include "runtime/product.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace vltr::console {

// Operations of ManageConsoleClient.
enum ConsoleOperation : int {
  kConsoleRegister = 5,
  kConsoleFind = 7,
  kConsoleNotifyAlert = 8,
  kConsoleStopped = 9,
  kConsoleNotifyStopping = 15,
  kConsoleLoadCache = 19,
  kConsoleSaveCache = 20,
  kConsoleNotifyStarted = 21,
  kConsoleRegisterActivity = 23,
  kConsoleDeregisterActivity = 24,
  kConsoleActivityLine = 25,
  kConsoleReregister = 26,
};

// Outbound message types.
enum ConsoleMessageType : int {
  kMessageAccepted = 0,
  kMessageNotSupported = 1,
  kMessageRegistrationFailed = 2,
  kMessageNewAlert = 8,
  kMessageAccessDenied = 14,
  kMessageMonitorStopping = 15,
  kMessageFileNotFound = 17,
  kMessageFileFollows = 18,
  kMessageMonitorStarted = 21,
  kMessageActivityLine = 25,
};

// Ports a console may register for pushed messages.
inline constexpr int kLowestConsolePort = 1;
inline constexpr int kHighestConsolePort = 65535;

// Registered consoles kept at most; a new one beyond this replaces the one
// idle the longest, so a flood of registrations cannot grow the table (and
// every broadcast) without bound.
inline constexpr std::size_t kConsoleTableLimit = 256;
// Consoles one address may hold in the table (for IPv6, one /64 network),
// so that one client cannot push every other console out of it.
inline constexpr std::size_t kConsolesPerAddressLimit = 8;
// Pushes in a row a console may fail (not answering in time, or not taking
// the message) before it is removed; a refused connection removes it at once.
inline constexpr int kConsoleFailureLimit = 3;
// Messages waiting for one console at most.
inline constexpr std::size_t kPushQueueLimit = 1000;
// How long the stop waits for its announcement to reach the consoles.
inline constexpr std::chrono::milliseconds kStopFlushTimeout{3000};

using runtime::kProductName;
inline constexpr const char *kConsoleModule = "vlTRConsoleHandler";

// The cache of known consoles: PRQ-Console.dat in the home directory.
std::string ConsoleCachePath();

// For the web server's start: load the cached consoles, then tell them the
// monitor started. Does nothing while console support is disabled.
void AnnounceMonitorStartToConsoles();
// For the web server's end: tell the consoles the monitor is stopping, wait
// (bounded) until that has reached them, then record the stop, which saves
// the cache and ends the sender.
void AnnounceMonitorStopToConsoles();

// Runs one operation on the console table; 1 or 0 as each operation says.
int ManageConsoleClient(int operation, const std::string &address = "", int port = 0,
                        const std::string &text1 = "", const std::string &text2 = "",
                        const std::string &text3 = "");

} // namespace vltr::console
