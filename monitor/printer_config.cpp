// Reading the printer monitoring configuration from the registry. A printer
// is monitored when at least one of its checks is enabled, and a check is
// enabled only by an Enabled value of exactly 1.
#include "monitor/printer_config.h"

#include "monitor/action_codes.h"
#include "monitor/monitor_state.h"

#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"
#include "spooler/spooler.h"

#include <mutex>
#include <strings.h>

namespace vltr::monitor {

static std::string printerKey(int number);
static bool checkEnabled(const std::string &printerPath, CheckType type);
static CheckRecord loadCheck(const std::string &printerPath, CheckType type);
static void reportUnknownChecks(const std::string &printerPath, const std::string &printerName);

namespace {

// The names of the last load, for IsPrinterMonitored on the web threads.
// They are replaced only when the monitoring thread loads again.
struct MonitoredNames {
  std::mutex mutex;
  std::vector<std::string> names;
};

MonitoredNames &monitoredNames() {
  static MonitoredNames shared;
  return shared;
}

} // namespace

static std::string printerKey(int number) {
  return settings::printerKeyPath(number);
}

// Whether the type's sub-key has an Enabled value of exactly 1.
static bool checkEnabled(const std::string &printerPath, CheckType type) {
  std::uint32_t enabled = 0;
  return settings::fetchNumber(settings::kCheckEnabled, &enabled,
                               {printerPath + "\\" + CheckTypeName(type)}) ==
             settings::Outcome::Ok &&
         enabled == 1;
}

// Values that cannot be read keep their defaults.
static CheckRecord loadCheck(const std::string &printerPath, CheckType type) {
  const settings::Where where{printerPath + "\\" + CheckTypeName(type)};
  CheckRecord check;
  check.type = type;
  auto readSigned = [&](settings::Setting setting, std::int32_t *field) {
    std::uint32_t value = 0;
    if (settings::fetchNumber(setting, &value, where) == settings::Outcome::Ok)
      *field = static_cast<std::int32_t>(value);
  };
  readSigned(settings::kCheckAlertLevel, &check.alertLevel);
  readSigned(settings::kCheckActionToTake, &check.actionCode);
  readSigned(settings::kCheckThreshold, &check.threshold);
  readSigned(settings::kCheckCountBeforeAction, &check.countBeforeAction);
  readSigned(settings::kCheckNonNotificationPeriod, &check.nonNotificationPeriod);
  bool flag = false;
  if (settings::fetchFlag(settings::kCheckIncludePaused, &flag, where) == settings::Outcome::Ok)
    check.includePaused = flag;
  if (settings::fetchFlag(settings::kCheckNotifyOwner, &flag, where) == settings::Outcome::Ok)
    check.notifyOwner = flag;
  std::string command;
  if (settings::fetchText(settings::kCheckCommand, &command, where) == settings::Outcome::Ok)
    check.command = command;
  check.rebootResponse = check.actionCode == kActionReboot;
  return check;
}

// A sub-key that names no check (a misspelt hand edit, a check of another
// version) is never run as one of the six; the administrator learns of it
// here rather than from a check that silently never reports.
static void reportUnknownChecks(const std::string &printerPath, const std::string &printerName) {
  VLREGKEY key = 0;
  if (vlREG_OpenKey(printerPath, VLREG_ENUMERATE_SUB_KEYS, &key) != VLREG_OK)
    return;
  std::vector<std::string> subKeys;
  if (vlREG_EnumKeys(key, &subKeys) != VLREG_OK)
    subKeys.clear();
  vlREG_CloseKey(key);
  for (const std::string &subKey : subKeys)
    if (!CheckTypeFromName(subKey))
      vlLog_Line(kLogError, kMonitorLogModule, "PrintServer_Config", "sssss",
                 "The monitored printer ", printerName, " has the sub-key ", subKey,
                 " which names no check. It is ignored");
}

std::optional<CheckType> CheckTypeFromName(std::string_view name) {
  for (CheckType type : kCheckTypes) {
    std::string_view known = CheckTypeName(type);
    if (known.size() == name.size() && strncasecmp(known.data(), name.data(), name.size()) == 0)
      return type;
  }
  return std::nullopt;
}

int PrintServer_Config(std::int32_t *interval, PrinterList *list) {
  // The root values first: the whole configuration is read in this one load.
  const MonitorSettings settings = ReadMonitorSettings();
  monitorState().settings = settings;
  *interval = settings.printerInterval;

  list->clear();
  for (int number = 1;; ++number) {
    std::string path = printerKey(number);
    std::string name;
    if (settings::fetchText(settings::kPrinterName, &name, {path}) != settings::Outcome::Ok)
      break;
    reportUnknownChecks(path, name);
    bool anyEnabled = false;
    for (CheckType type : kCheckTypes)
      anyEnabled = anyEnabled || checkEnabled(path, type);
    if (!anyEnabled)
      continue;
    PrinterRecord printer;
    printer.name = name;
    for (CheckType type : kCheckTypes)
      if (checkEnabled(path, type))
        printer.checks.push_back(loadCheck(path, type));
    list->push_back(std::move(printer));
  }

  MonitoredNames &shared = monitoredNames();
  std::lock_guard lock(shared.mutex);
  shared.names.clear();
  for (const auto &printer : *list)
    shared.names.push_back(printer.name);
  return static_cast<int>(list->size());
}

bool IsPrinterMonitored(const std::string &printerName) {
  MonitoredNames &shared = monitoredNames();
  std::lock_guard lock(shared.mutex);
  for (const auto &name : shared.names)
    if (spooler::sameName(name, printerName))
      return true;
  return false;
}

bool IsPrinterMonitored(const PrinterList &list, const std::string &printerName) {
  for (const auto &printer : list)
    if (spooler::sameName(printer.name, printerName))
      return true;
  return false;
}

} // namespace vltr::monitor
