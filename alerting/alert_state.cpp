// The alert counters and the single instance of the alerting state.
#include "alerting/alert_state.h"

#include "alerting/alert_records.h"
#include "runtime/process_state.h"

namespace vltr::alerting {

// A function-local static, so the state is built on the first call (C++ makes that initialisation
// thread-safe) and every caller shares the same instance for the rest of the process.
AlertState &alertState() {
  static AlertState state;
  return state;
}

void CountAlert(int errorType) {
  // Only monitor-type alerts are counted; every other type returns before the lock is taken.
  if (errorType != kErrorTypeMonitor)
    return;
  std::lock_guard lock(vltr::alerting::alertState().counterLock);
  ++alertState().monitorAlertCount;
}

void CountInternalError(int counterType) {
  if (counterType != 1)
    return;
  std::lock_guard lock(vltr::alerting::alertState().counterLock);
  ++alertState().internalErrorCount;
}

std::uint32_t MonitorAlertCount() {
  std::lock_guard lock(vltr::alerting::alertState().counterLock);
  return alertState().monitorAlertCount;
}

std::uint32_t TakeMonitorAlertCount() {
  std::lock_guard lock(vltr::alerting::alertState().counterLock);
  // The read and the reset happen under one hold of counterLock, so no CountAlert can land between
  // them and be lost.
  std::uint32_t count = alertState().monitorAlertCount;
  alertState().monitorAlertCount = 0;
  return count;
}

} // namespace vltr::alerting
