// The monitoring subsystem's settings: every registry value it reads below
// the root key, except its printer keys (printer_config.cpp) and the
// repeat-reboot marker, which is state the responses write
// (automatic_responses.cpp).
#include "monitor/monitor_state.h"

#include "outside/vlTRREG.h"

namespace vltr::monitor {

namespace {

// Longest wait for a command or script when ActionTimeout is missing or 0.
constexpr std::uint32_t kDefaultActionTimeout = 120;

// A number below the root key, or the default when it cannot be read.
std::uint32_t readNumber(const char *name, std::uint32_t defaultValue) {
  std::uint32_t value = 0;
  return vlREG_ReadNumber(VLTR_ROOT_KEY, name, &value) == VLREG_OK ? value : defaultValue;
}

} // namespace

MonitorSettings ReadMonitorSettings() {
  MonitorSettings settings;
  settings.printerInterval =
      static_cast<std::int32_t>(readNumber("PrinterInterval", kDefaultPrinterInterval));
  return settings;
}

std::uint32_t ReadActionTimeout() {
  const std::uint32_t seconds = readNumber("ActionTimeout", kDefaultActionTimeout);
  return seconds < 1 ? kDefaultActionTimeout : seconds;
}

std::uint32_t PrintActionWaitTime() {
  std::atomic<std::int64_t> &kept = monitorState().printActionWaitTime;
  std::int64_t seconds = kept.load();
  if (seconds < 0) {
    seconds = readNumber("PrintActionWaitTime", 0);
    kept.store(seconds);
  }
  return static_cast<std::uint32_t>(seconds);
}

} // namespace vltr::monitor
