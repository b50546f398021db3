// The monitored printers and their checks, as the registry configures them.
//
// Below the root key, "Printers\Printer1", "Printers\Printer2" ... each hold
// a value Printer (the spooler's name for it) and one sub-key per check type.
// PrintServer_Config reads them once, when the monitoring thread starts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vltr::monitor {

// The six checks. The type is resolved once, from the sub-key's name, when
// the configuration is loaded; everything after that decides on the type.
enum class CheckType {
  ErrorConditions,
  QueueLength,
  DocumentSize,
  PageCount,
  Paused,
  Offline,
};

// The six check types, in the fixed order in which a printer's checks load
// and run.
inline constexpr std::array<CheckType, 6> kCheckTypes = {
    CheckType::ErrorConditions, CheckType::QueueLength, CheckType::DocumentSize,
    CheckType::PageCount,       CheckType::Paused,      CheckType::Offline,
};

// The type's name: its registry sub-key, and the text that records, alerts
// and the repeat-reboot marker carry.
constexpr const char *CheckTypeName(CheckType type) {
  switch (type) {
  case CheckType::ErrorConditions:
    return "Check Error Conditions";
  case CheckType::QueueLength:
    return "Check Print Queue Length";
  case CheckType::DocumentSize:
    return "Check Document Size (Kb)";
  case CheckType::PageCount:
    return "Check No of Pages in Print Document";
  case CheckType::Paused:
    return "Check Printer Paused";
  case CheckType::Offline:
    return "Check Printer Offline";
  }
  return "";
}

// The type a sub-key name stands for, compared without regard to case as
// the registry compares key names; none for any other name.
std::optional<CheckType> CheckTypeFromName(std::string_view name);

// The log module of the monitoring thread, its configuration and checks.
inline constexpr const char *kMonitorLogModule = "vlTRPrintQMonitor";

inline constexpr std::size_t kMaxCommandChars = 255;

struct CheckRecord {
  // Loaded from the check's sub-key.
  CheckType type = CheckType::ErrorConditions;
  std::int32_t alertLevel = 0;
  std::int32_t actionCode = 0;
  std::int32_t threshold = 0;
  std::int32_t countBeforeAction = 0;
  std::int32_t nonNotificationPeriod = 0; // minutes
  bool notifyOwner = false;
  bool includePaused = false;
  std::string command; // port of a redirect, or the command of a command action
  // Run-time state.
  std::uint32_t lastReportTick = 0; // 0: no fault reported and pending
  std::int32_t consecutiveCount = 0;
  std::int32_t currentValue = -1; // -1: no value
  std::string statusText;
  bool rebootResponse = false;

  // The type's name, as alerts and the repeat-reboot marker carry it.
  const char *typeName() const { return CheckTypeName(type); }
};

struct PrinterRecord {
  std::string name;
  std::vector<CheckRecord> checks;
};

using PrinterList = std::vector<PrinterRecord>;

// Loads the monitored printers in configuration order; returns their number.
// interval receives PrinterInterval (5 when missing, 0 = monitoring off);
// the subsystem's other settings go to the monitor state (monitor_state.h).
// A sub-key of a printer key that names no check is logged and left out.
// The names loaded become the ones IsPrinterMonitored knows.
int PrintServer_Config(std::int32_t *interval, PrinterList *list);

// True when the last configuration load holds a printer of that name
// (compared without regard to case).
bool IsPrinterMonitored(const std::string &printerName);
bool IsPrinterMonitored(const PrinterList &list, const std::string &printerName);

} // namespace vltr::monitor
