// The logon throttle; see logon_throttle.h. Its state is the failures by
// address in WebState, under their own lock.
#include "web/logon_throttle.h"

#include "foundation/vlTRLog.h"
#include "web/web_state.h"

#include <algorithm>

namespace vltr::web {

namespace {

std::chrono::milliseconds now(WebState &state) {
  if (state.logonThrottleClock)
    return state.logonThrottleClock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

// The delay after the failure numbered failures: none for the free ones,
// then the first delay, doubled for each further failure, at most the longest.
std::chrono::milliseconds delayAfter(int failures) {
  if (failures < kLogonFreeFailures)
    return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = kLogonFirstDelay;
  for (int n = kLogonFreeFailures; n < failures && delay < kLogonLongestDelay; ++n)
    delay *= 2;
  return std::min<std::chrono::milliseconds>(delay, kLogonLongestDelay);
}

// The failures of address, forgotten when they are quiet long enough; null
// when there are none.
LogonFailures *failuresOf(WebState &state, const std::string &address,
                          std::chrono::milliseconds current) {
  auto found = state.logonFailures.find(address);
  if (found == state.logonFailures.end())
    return nullptr;
  if (current - found->second.lastFailure >= kLogonQuietPeriod) {
    state.logonFailures.erase(found);
    return nullptr;
  }
  return &found->second;
}

// Makes room for one more address: the quiet ones go, then the one whose
// last failure is oldest.
void makeRoom(WebState &state, std::chrono::milliseconds current) {
  if (state.logonFailures.size() < kLogonTrackedAddresses)
    return;
  std::erase_if(state.logonFailures, [&](const auto &entry) {
    return current - entry.second.lastFailure >= kLogonQuietPeriod;
  });
  if (state.logonFailures.size() < kLogonTrackedAddresses)
    return;
  auto oldest = std::min_element(
      state.logonFailures.begin(), state.logonFailures.end(),
      [](const auto &a, const auto &b) { return a.second.lastFailure < b.second.lastFailure; });
  state.logonFailures.erase(oldest);
}

} // namespace

long LogonRefusedFor(const std::string &address) {
  WebState &state = webState();
  std::lock_guard lock(state.logonThrottleLock);
  const std::chrono::milliseconds current = now(state);
  LogonFailures *failures = failuresOf(state, address, current);
  if (failures == nullptr || current >= failures->refusedUntil)
    return 0;
  ++failures->refusedWhileWaiting;
  const std::chrono::milliseconds left = failures->refusedUntil - current;
  return static_cast<long>((left.count() + 999) / 1000);
}

void RecordLogonFailure(const std::string &address, const char *module, const char *function) {
  WebState &state = webState();
  std::lock_guard lock(state.logonThrottleLock);
  const std::chrono::milliseconds current = now(state);
  LogonFailures *failures = failuresOf(state, address, current);
  if (failures == nullptr) {
    makeRoom(state, current);
    failures = &state.logonFailures[address];
  }
  ++failures->failures;
  failures->lastFailure = current;
  const std::chrono::milliseconds delay = delayAfter(failures->failures);
  if (delay.count() == 0)
    return;
  failures->refusedUntil = current + delay;
  vlLog_Line(kLogError, module, function, "ssslslsls", "Too many failed logons from IP address ",
             address, ": its logons are refused for the next ",
             static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(delay).count()),
             " seconds (", static_cast<long>(failures->failures), " failures, ",
             failures->refusedWhileWaiting, " attempts refused while waiting)");
  failures->refusedWhileWaiting = 0;
}

void ClearLogonThrottle() {
  WebState &state = webState();
  std::lock_guard lock(state.logonThrottleLock);
  state.logonFailures.clear();
}

void SetLogonThrottleClock(std::function<std::chrono::milliseconds()> clock) {
  WebState &state = webState();
  std::lock_guard lock(state.logonThrottleLock);
  state.logonThrottleClock = std::move(clock);
}

} // namespace vltr::web
