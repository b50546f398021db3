// The monitoring subsystem's settings: every registry value it reads below
// the root key, except its printer keys (printer_config.cpp) and the
// repeat-reboot marker, which is state the responses write
// (automatic_responses.cpp).
#include "monitor/monitor_state.h"

#include "settings/settings_table.h"

namespace vltr::monitor {

MonitorSettings ReadMonitorSettings() {
  MonitorSettings settings;
  settings.printerInterval =
      static_cast<std::int32_t>(settings::readNumber(settings::kPrinterInterval));
  return settings;
}

std::uint32_t ReadActionTimeout() {
  return settings::readNumber(settings::kActionTimeout);
}

std::uint32_t PrintActionWaitTime() {
  std::atomic<std::int64_t> &kept = monitorState().printActionWaitTime;
  std::int64_t seconds = kept.load();
  if (seconds < 0) {
    seconds = settings::readNumber(settings::kPrintActionWaitTime);
    kept.store(seconds);
  }
  return static_cast<std::uint32_t>(seconds);
}

} // namespace vltr::monitor
