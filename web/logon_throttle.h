// The logon throttle: a brake on password guessing through the web pages,
// for the Administrators password and for the remote command logon alike.
//
// The first few failed logons from one client address cost nothing. Each
// further failure refuses that address's logons for a while, one second
// after the first and twice as long after each next failure, at most 30
// seconds. Failures are forgotten 15 minutes after the last one. A
// successful logon does not forget them: an account holder could otherwise
// guess another account's password between logons of their own.
//
// A refused attempt is answered at once as a failed logon, without trying
// the password: sleeping in the worker instead would let a guesser hold
// every worker thread with a few connections.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vltr::web {

// Failed logons an address may make before its logons are refused for a while.
inline constexpr int kLogonFreeFailures = 5;
inline constexpr std::chrono::seconds kLogonFirstDelay{1};
inline constexpr std::chrono::seconds kLogonLongestDelay{30};
inline constexpr std::chrono::minutes kLogonQuietPeriod{15};
// Addresses followed at most; beyond, the one quiet longest is forgotten.
inline constexpr std::size_t kLogonTrackedAddresses = 10000;

// Whole seconds (rounded up) before the address's next logon is tried; 0
// when it may be tried now. A refused attempt is counted for the next line
// that RecordLogonFailure logs.
long LogonRefusedFor(const std::string &address);

// Records a failed logon from address. When it makes the address wait,
// logs one line under module and function, naming the delay and the
// failures so far.
void RecordLogonFailure(const std::string &address, const char *module, const char *function);

// Forgets every address (the listener's end).
void ClearLogonThrottle();

// Test seam: the throttle's clock; an empty function restores the
// system's monotonic clock.
void SetLogonThrottleClock(std::function<std::chrono::milliseconds()> clock);

} // namespace vltr::web
