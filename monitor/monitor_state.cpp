// The monitoring thread's process-wide state.
#include "monitor/monitor_state.h"

namespace vltr::monitor {

std::string MonitorState::lastPass() const {
  std::lock_guard lock(lastPassMutex_);
  return lastPass_;
}

void MonitorState::setLastPass(const std::string &text) {
  std::lock_guard lock(lastPassMutex_);
  // Keeps at most 29 characters of the alert time.
  lastPass_ = text.substr(0, 29);
}

MonitorState &monitorState() {
  // Built on the first call; C++ makes that initialisation thread-safe.
  static MonitorState state;
  return state;
}

void ResetMonitorState() {
  MonitorState &state = monitorState();
  state.settings = MonitorSettings{};
  // -1 makes the next PrintActionWaitTime call read the setting again.
  state.printActionWaitTime = -1;
  state.printers.clear();
  state.printerCount = 0;
  state.interval = 0;
  state.previousTick = 0;
  // Puts back the real response after a test has replaced it.
  state.respond = RunSpecifiedPrinterActions;
  state.setLastPass("N/A");
  ResetResponseState();
}

} // namespace vltr::monitor
