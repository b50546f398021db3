// The monitoring thread's process-wide state, in one place: the settings it
// read at start, the printer list it loaded, the interval, the last-pass text
// shown on the status page, the previous pass's tick, and the
// automatic-response entry the checks call.
//
// Only the monitoring thread changes the list and its check records, and only
// while it holds the status section lock (statusSectionLock below);
// the status section writer reads them only under that lock.
#pragma once

#include "monitor/printer_actions.h"
#include "monitor/printer_config.h"
#include "settings/settings_table.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vltr::monitor {

// The monitoring subsystem's settings below the root key, all read in
// monitor_settings.cpp (its printer keys are read by printer_config.cpp).
struct MonitorSettings {
  // PrinterInterval: seconds between passes; 0 turns monitoring off.
  std::int32_t printerInterval =
      static_cast<std::int32_t>(settings::describe(settings::kPrinterInterval).defaultNumber);
};

// Reads the settings that hold for the whole run. The printer configuration
// load calls it when the monitoring thread starts, so a change applies at
// the next start, as a change of the printers does.
MonitorSettings ReadMonitorSettings();

// ActionTimeout: the longest wait for a command or script, in seconds (120
// when missing or below 1). Read at every command run, so the next command
// sees a change at once.
std::uint32_t ReadActionTimeout();

// PrintActionWaitTime: seconds a check waits after a spooler action before it
// looks again (0 when missing). Read on first use and kept for the process.
std::uint32_t PrintActionWaitTime();

struct MonitorState {
  std::mutex statusSectionLock; // the printer list and the status page's printer section
  std::mutex configStatusLock;  // the configuration status file
  MonitorSettings settings;     // written at thread start, before the first pass
  // PrintActionWaitTime once read; -1 until its first use.
  std::atomic<std::int64_t> printActionWaitTime{-1};
  PrinterList printers;
  std::atomic<int> printerCount{0};
  std::atomic<std::int32_t> interval{0};
  std::uint32_t previousTick = 0;
  // The checks call this for their automatic responses; tests put in their
  // own to drive every outcome.
  PrinterResponse respond = RunSpecifiedPrinterActions;

  // "N/A" until the first pass has ended, then the pass's alert time.
  std::string lastPass() const;
  void setLastPass(const std::string &text);

private:
  mutable std::mutex lastPassMutex_;
  std::string lastPass_ = "N/A";
};

MonitorState &monitorState();

// Back to the state of a fresh process (tests).
void ResetMonitorState();

} // namespace vltr::monitor
