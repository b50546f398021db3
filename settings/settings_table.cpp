// The settings table: every registry value of the programs, with its rules.
// Reads and writes below keep the registry store's behaviour: a value that is
// missing or of another kind gives the default, as it always did.
#include "settings/settings_table.h"

#include "settings/scrambled_values.h"

#include <array>
#include <strings.h>

namespace vltr::settings {

namespace {

// A null-terminated list that allowedText walks until it reaches nullptr. The leading "" lets an
// empty SMTPSecurity value pass. Matching ignores case, so "TLS" is accepted and "ssl" is not.
constexpr const char *kSmtpSecurityNames[] = {"", "none", "starttls", "tls", nullptr};

// Default for TitleText. TitleText does not set emptyIsDefault, so readText returns this only when
// the value is missing or unreadable; an empty stored value stays empty.
constexpr const char *kDefaultTitleText = "* Error detected on Server <$$SERVER> (<$$TEST>)";
// Default for AlertString. It has emptyIsDefault, so a stored empty string also reads as this
// line. It is shorter than AlertString's capacity of 520, so readText's truncation to 519
// characters leaves it whole.
constexpr const char *kDefaultAlertString =
    "<$$TIMELOGGED>,<$$ALERTLEVEL>,<$$SERVERNAME>,<$$TEST>,<$$SOURCE>,<$$ERROR>";
// Default for SQL, used when the value is missing, unreadable or empty. The capacity of 520 keeps
// the whole statement when readText cuts the default to capacity - 1 characters.
constexpr const char *kDefaultStatement =
    "INSERT INTO Velorin_Alerts (TimeLogged, AlertLevel, Server, CheckName, AlertText) VALUES "
    "('<$$TIMELOGGED>', <$$ALERTLEVEL>, '<$$SERVER>', '<$$TEST>', '<$$ERROR>')";

// Upper bound given to every port setting's max, so inRange accepts ports 1 through 65535 where
// min is 1.
constexpr std::uint32_t kHighestPort = 65535;
// Record numbers are ints in paths and messages.
constexpr std::uint32_t kHighestRecordCount = 0x7fffffffu;

using enum Key;
using enum Kind;
using enum Effect;

// One numbered window value (mask, start or end time) of a contact or file list.
constexpr Descriptor windowValue(Setting id, Key key, const char *name) {
  // Each window value is numbered, so the stored name carries the entry number, for example
  // EmailMask3 for entry 3. Capacity 16 means allowedText accepts at most 15 characters.
  return {.id = id,
          .key = key,
          .name = name,
          .kind = Text,
          .numbered = true,
          .capacity = 16,
          .effect = EachAlert,
          .note = "empty or missing: the entry is open at all times; the utility reads 256"};
}

// The five values of one Alert Engine file kind.
constexpr std::array<Descriptor, 5> scriptKind(Setting file, const char *name, const char *level,
                                               const char *mask, const char *start,
                                               const char *end) {
  // The five ids are taken as file, file + 1, ..., file + 4. The Setting enum must therefore list
  // a kind's file, level, mask, start and end consecutively in that order, and the static_assert
  // below catches any gap.
  return {{
      {.id = file,
       .key = AlertEngine,
       .name = name,
       .kind = Text,
       .numbered = true,
       .capacity = 520,
       .effect = EachAlert,
       .note = "path and parameters; the list ends at the first number whose level is missing"},
      {.id = static_cast<Setting>(file + 1),
       .key = AlertEngine,
       .name = level,
       .kind = Number,
       .numbered = true,
       .effect = EachAlert,
       .note = "the alert levels the file runs for"},
      windowValue(static_cast<Setting>(file + 2), AlertEngine, mask),
      windowValue(static_cast<Setting>(file + 3), AlertEngine, start),
      windowValue(static_cast<Setting>(file + 4), AlertEngine, end),
  }};
}

// clang-format off
constexpr Descriptor kGeneral[] = {
    {.id = kLogFile, .key = Root, .name = "LogFile", .kind = Text, .defaultText = "VLTR.LOG",
     .emptyIsDefault = true, .note = "service, utility and vlTRAlertTest (log_settings.cpp)"},
    {.id = kLogLevel, .key = Root, .name = "LogLevel", .kind = Number, .defaultNumber = 3,
     .note = "lines above the level are dropped"},
    {.id = kHome, .key = Root, .name = "Home", .kind = Text,
     .note = "required: missing or empty refuses the start; vlTRAlertTest and the utility read it too"},
    {.id = kDataDirectory, .key = Root, .name = "DataDirectory", .kind = Text,
     .note = "required: missing or empty refuses the start; the utility reads it for its launchers"},
    {.id = kHtmlTargetDirectory, .key = Root, .name = "HTMLTargetDirectory", .kind = Text,
     .note = "required: missing or empty refuses the start"},
    {.id = kImagesDirectory, .key = Root, .name = "ImagesDirectory", .kind = Text,
     .note = "required: missing or empty refuses the start"},
    {.id = kEnableWebReports, .key = Root, .name = "EnableWebReports", .kind = Flag, .max = 1,
     .note = "starts the web server; each console registration reports it"},
    {.id = kEnableConsoleSupport, .key = Root, .name = "EnableConsoleSupport", .kind = Flag,
     .defaultNumber = 1, .max = 1},
    {.id = kInitialStartupDelay, .key = Root, .name = "InitialStartupDelay", .kind = Number,
     .note = "seconds of warm-up measured from system start"},
    {.id = kNotifyRunningActions, .key = Root, .name = "NotifyRunningActions", .kind = Number,
     .max = 2, .note = "nonzero: successful responses alert; 2: they run the Alert Engine too"},
    {.id = kAutoAdjustPrivileges, .key = Root, .name = "AutoAdjustPrivileges", .kind = Flag,
     .max = 1},
    {.id = kSendOneOffWarnings, .key = Root, .name = "SendOneOffWarnings", .kind = Flag,
     .defaultNumber = 1, .max = 1},
    {.id = kRunBefore, .key = Root, .name = "RunBefore", .kind = Flag, .max = 1, .effect = State,
     .note = "written true at every start"},
    {.id = kPrintSpooler, .key = Root, .name = "PrintSpooler", .kind = Text, .capacity = 4096,
     .note = "cups, cups:HOST[:PORT], cups:/socket or sim:DIR; read by the service at start and "
             "by vlTRPrinters, vlTRSimSpool at theirs"},

    {.id = kPrinterInterval, .key = Root, .name = "PrinterInterval", .kind = Number,
     .defaultNumber = 5, .effect = EachPass,
     .note = "seconds between passes; 0 turns monitoring off; the utility shows 0 when missing"},
    {.id = kPrintActionWaitTime, .key = Root, .name = "PrintActionWaitTime", .kind = Number,
     .effect = FirstUse, .note = "seconds after a spooler action"},
    {.id = kActionTimeout, .key = Root, .name = "ActionTimeout", .kind = Number,
     .defaultNumber = 120, .min = 1, .zeroIsDefault = true, .effect = EachRun,
     .note = "seconds a command or Alert Engine script may run; below 1 means 120"},
    {.id = kLastRebootedFor, .key = Root, .name = "LastRebootedFor", .kind = Text,
     .effect = State, .note = "the check that rebooted the computer last"},

    {.id = kMaxStoredMsgs, .key = Root, .name = "MaxStoredMsgs", .kind = Number,
     .defaultNumber = 50, .min = 50, .max = kHighestRecordCount, .zeroIsDefault = true,
     .effect = EachAlert,
     .note = "records kept; the numbering writes 50 back over a missing or 0 value; the alert "
             "log reads it once per process; the error pages read it at each request and list "
             "nothing for a stored 0; the utility shows 0 when missing and accepts 50 or more"},
    {.id = kStoredMsgNo, .key = Root, .name = "StoredMsgNo", .kind = Number, .effect = State,
     .note = "the last record number written; the error pages read it at each request"},
    {.id = kDateFormat, .key = Root, .name = "DateFormat", .kind = Number, .defaultNumber = 1,
     .min = 1, .max = 2, .zeroIsDefault = true, .effect = FirstUse,
     .note = "1 day first, 2 month first; read once by the alert times, the placemarkers and "
             "the console activity lines"},

    {.id = kHttpListenPortNo, .key = Root, .name = "HTTPListenPortNo", .kind = Number,
     .defaultNumber = 80, .min = 1, .max = kHighestPort, .effect = State,
     .note = "the web server writes the port it listens on at start; the utility reads it "
             "(0 when missing) and writes it with vlTRWebServer.ini"},
    {.id = kMaxWebServerThreads, .key = Root, .name = "MaxWebServerThreads", .kind = Number,
     .defaultNumber = 50, .min = 1, .max = 255, .zeroIsDefault = true,
     .note = "below 1 means 50; above 255 means 255"},
    {.id = kWebSessionTimeout, .key = Root, .name = "WebSessionTimeout", .kind = Number,
     .defaultNumber = 5, .note = "idle minutes of a web session"},
    {.id = kEnableRExecSessions, .key = Root, .name = "EnableRExecSessions", .kind = Number,
     .note = "nonzero enables the remote-execution page"},
    {.id = kRExecSessionTimeout, .key = Root, .name = "RExecSessionTimeout", .kind = Number,
     .defaultNumber = 5},
    {.id = kWebSessionLogon, .key = Root, .name = "WebSessionLogon", .kind = Number,
     .defaultNumber = 1, .min = 1, .max = 3,
     .note = "1 always, 2 for changes (also any other value), 3 never"},
    {.id = kAdministratorsPassword, .key = Root, .name = "Data2", .kind = Binary,
     .scrambled = true, .capacity = 100,
     .note = "the Administrators password; the utility reads it with room for 259 characters"},
    {.id = kWebSessionIPShutdownTimeout, .key = Root, .name = "WebSessionIPShutdownTimeout",
     .kind = Number, .defaultNumber = 2, .max = 3600, .note = "above 3600 means 3600"},
    {.id = kWebSvrIPRetryLimit, .key = Root, .name = "WebSvrIPRetryLimit", .kind = Number,
     .defaultNumber = 10, .effect = FirstUse},
    {.id = kWebSvrIPRetryTime, .key = Root, .name = "WebSvrIPRetryTime", .kind = Number,
     .defaultNumber = 500, .zeroIsDefault = true, .effect = FirstUse, .note = "milliseconds"},
    {.id = kWebJSRefreshTime, .key = Root, .name = "WebJSRefreshTime", .kind = Number,
     .defaultNumber = 15, .min = 1, .max = 24 * 3600, .zeroIsDefault = true,
     .effect = EachRequest, .note = "seconds; above a day means 15"},
    {.id = kWebHomeURLPrefix, .key = Root, .name = "WebHomeURLPrefix", .kind = Text,
     .capacity = 101, .effect = EachRequest, .note = "empty: the computer name"},
    {.id = kWebAccessAddress, .key = WebAccess, .name = "Address", .kind = Text,
     .numbered = true, .effect = FirstUse,
     .note = "the IP access list, read at the first request after the web server starts; the "
             "utility reads 256"},

    {.id = kLastConfigUpdateTime, .key = Root, .name = "LastConfigUpdateTime", .kind = Text,
     .defaultText = "N/A", .emptyIsDefault = true, .effect = EachRequest,
     .note = "written by the utility when it applies; each console registration reads it"},
    {.id = kStartAutomatically, .key = Root, .name = "StartAutomatically", .kind = Flag,
     .max = 1, .effect = UtilityOnly},

    {.id = kDefaultMailServer, .key = Contacts, .name = "E-Mail Server", .kind = Text,
     .effect = EachAlert, .note = "the utility keeps 49 characters"},
    {.id = kDefaultMailServerPort, .key = Contacts, .name = "E-Mail Server Port", .kind = Number,
     .defaultNumber = 25, .min = 1, .max = kHighestPort, .zeroIsDefault = true,
     .effect = EachAlert},
    {.id = kDefaultSender, .key = Contacts, .name = "Sender", .kind = Text,
     .defaultText = "Velorin/TR", .emptyIsDefault = true, .effect = EachAlert,
     .note = "the utility keeps 49 characters"},
    {.id = kNetSendServer, .key = Contacts, .name = "NetSend Server", .kind = Text,
     .effect = EachAlert},
    {.id = kTitleText, .key = Contacts, .name = "TitleText", .kind = Text,
     .defaultText = kDefaultTitleText, .effect = FirstUse,
     .note = "a test notification uses its own title when this is missing or empty"},
    {.id = kMessageText, .key = Contacts, .name = "MessageText", .kind = Text,
     .defaultText = "NONE", .capacity = 600, .effect = FirstUse,
     .note = "NONE or empty: the standard message"},
    {.id = kSmtpSecurity, .key = Contacts, .name = "SMTPSecurity", .kind = Text,
     .allowed = kSmtpSecurityNames, .effect = EachAlert},
    {.id = kSmtpUserName, .key = Contacts, .name = "SMTPUserName", .kind = Text,
     .effect = EachAlert},
    {.id = kSmtpCertFingerprint, .key = Contacts, .name = "SMTPCertFingerprint", .kind = Text,
     .effect = EachAlert},
    {.id = kSmtpPassword, .key = Contacts, .name = "SMTPPassword", .kind = Binary,
     .scrambled = true, .effect = EachAlert, .note = "read only when SMTPUserName is set"},
    {.id = kDelayedSmtpCheckInterval, .key = Contacts, .name = "DelayedSMTPCheckInterval",
     .kind = Number, .note = "minutes between scans; 0 ends the delayed notification thread"},

    {.id = kEmailAddress, .key = Contacts, .name = "EMail", .kind = Text, .numbered = true,
     .effect = EachAlert, .note = "the list ends at the first missing number; utility 256"},
    {.id = kEmailLevel, .key = Contacts, .name = "EMailLevel", .kind = Number, .numbered = true,
     .effect = EachAlert},
    windowValue(kEmailMask, Contacts, "EmailMask"),
    windowValue(kEmailStartTime, Contacts, "EmailStartTime"),
    windowValue(kEmailEndTime, Contacts, "EmailEndTime"),
    {.id = kEmailServer, .key = Contacts, .name = "EMailServer", .kind = Text, .numbered = true,
     .effect = EachAlert, .note = "empty: the default server"},
    {.id = kEmailPortNo, .key = Contacts, .name = "EMailPortNo", .kind = Number,
     .numbered = true, .defaultNumber = 25, .min = 1, .max = kHighestPort,
     .effect = EachAlert},
    {.id = kEmailSender, .key = Contacts, .name = "EMailSender", .kind = Text, .numbered = true,
     .effect = EachAlert},
    {.id = kDailyReport, .key = Contacts, .name = "DailyReport", .kind = Flag, .numbered = true,
     .max = 1, .effect = EachScan, .note = "the summary report's list ends at the first missing number"},

    {.id = kNetSendAddress, .key = Contacts, .name = "NetSend", .kind = Text, .numbered = true,
     .effect = EachAlert, .note = "the list ends at the first missing number; utility 256"},
    {.id = kNetSendLevel, .key = Contacts, .name = "NetSendLevel", .kind = Number,
     .numbered = true, .effect = EachAlert},
    windowValue(kNetSendMask, Contacts, "NetSendMask"),
    windowValue(kNetSendStartTime, Contacts, "NetSendStartTime"),
    windowValue(kNetSendEndTime, Contacts, "NetSendEndTime"),

    {.id = kEnableAlertLogging, .key = AlertLogging, .name = "EnableAlertLogging", .kind = Flag,
     .max = 1, .effect = EachAlert},
    {.id = kAlertDataFile, .key = AlertLogging, .name = "AlertDataFile", .kind = Text,
     .effect = EachAlert},
    {.id = kAlertString, .key = AlertLogging, .name = "AlertString", .kind = Text,
     .defaultText = kDefaultAlertString, .capacity = 520, .emptyIsDefault = true,
     .effect = EachAlert},
    {.id = kEnableDBLogging, .key = AlertLogging, .name = "EnableDBLogging", .kind = Flag,
     .max = 1, .effect = FirstUse,
     .note = "with Database, SQL, Data1 and Data2 read once, again after an unreadable file"},
    {.id = kDatabase, .key = AlertLogging, .name = "Database", .kind = Text, .capacity = 256,
     .effect = FirstUse, .note = "the ODBC data source; empty: no database logging"},
    {.id = kDatabaseSql, .key = AlertLogging, .name = "SQL", .kind = Text,
     .defaultText = kDefaultStatement, .capacity = 520, .emptyIsDefault = true,
     .effect = FirstUse},
    {.id = kDatabaseUser, .key = AlertLogging, .name = "Data1", .kind = Binary,
     .scrambled = true, .capacity = 256, .effect = FirstUse},
    {.id = kDatabasePassword, .key = AlertLogging, .name = "Data2", .kind = Binary,
     .scrambled = true, .capacity = 256, .effect = FirstUse},
};

// Each script kind's block is built from its first id. The add calls below place these blocks
// between kGeneral and kPrinters, which must match where their ids sit in Setting.
constexpr std::array<Descriptor, 5> kScriptCmd = scriptKind(
    kScriptCmdFile, "ScriptCMD", "ScriptCMDLevel", "ScriptCMDMask", "ScriptCMDStartTime",
    "ScriptCMDEndTime");
constexpr std::array<Descriptor, 5> kScriptVb = scriptKind(
    kScriptVbFile, "ScriptVB", "ScriptVBLevel", "ScriptVBMask", "ScriptVBStartTime",
    "ScriptVBEndTime");
constexpr std::array<Descriptor, 5> kScriptSmtp = scriptKind(
    kScriptSmtpFile, "ScriptSMTP", "ScriptSMTPLevel", "ScriptSMTPMask", "ScriptSMTPStartTime",
    "ScriptSMTPEndTime");
constexpr std::array<Descriptor, 5> kScriptSysLog = scriptKind(
    kScriptSysLogFile, "ScriptSysLog", "ScriptSysLogLevel", "ScriptSysLogMask",
    "ScriptSysLogStartTime", "ScriptSysLogEndTime");
constexpr std::array<Descriptor, 5> kScriptHttp = scriptKind(
    kScriptHttpFile, "ScriptHTTP", "ScriptHTTPLevel", "ScriptHTTPMask", "ScriptHTTPStartTime",
    "ScriptHTTPEndTime");

// keyPath maps both Printer and PrinterCheck to the Printers parent key only. To reach one printer
// or one of its checks, a caller passes Where.key (for example printerKeyPath(2)) or uses the
// open-key overloads.
constexpr Descriptor kPrinters[] = {
    {.id = kPrinterName, .key = Printer, .name = "Printer", .kind = Text, .capacity = 256,
     .effect = EachPass, .note = "the printers end at the first number without a name"},
    {.id = kCheckEnabled, .key = PrinterCheck, .name = "Enabled", .kind = Flag, .max = 1,
     .effect = EachPass, .note = "the service runs a check only at exactly 1"},
    {.id = kCheckActionToTake, .key = PrinterCheck, .name = "ActionToTake", .kind = Number,
     .effect = EachPass, .note = "the automatic response's code"},
    {.id = kCheckAlertLevel, .key = PrinterCheck, .name = "AlertLevel", .kind = Number,
     .effect = EachPass},
    {.id = kCheckNotifyOwner, .key = PrinterCheck, .name = "NotifyOwner", .kind = Flag,
     .max = 1, .effect = EachPass},
    {.id = kCheckIncludePaused, .key = PrinterCheck, .name = "IncludePaused", .kind = Flag,
     .max = 1, .effect = EachPass},
    {.id = kCheckCommand, .key = PrinterCheck, .name = "Command", .kind = Text, .capacity = 256,
     .effect = EachPass, .note = "the response's command or port; the utility reads 256"},
    {.id = kCheckCountBeforeAction, .key = PrinterCheck, .name = "CountBeforeAction",
     .kind = Number, .effect = EachPass,
     .note = "findings before the alert; the utility accepts 1 or more"},
    {.id = kCheckNonNotificationPeriod, .key = PrinterCheck, .name = "NonNotificationPeriod",
     .kind = Number, .effect = EachPass, .note = "minutes of silence after an alert"},
    {.id = kCheckThreshold, .key = PrinterCheck, .name = "Threshold", .kind = Number,
     .effect = EachPass},
};
// clang-format on

constexpr auto kTable = [] {
  // Built at compile time by concatenating the parts in order. The array size is kSettingCount, so
  // the parts together must supply exactly that many descriptors.
  std::array<Descriptor, kSettingCount> table{};
  std::size_t at = 0;
  // at advances once per copied descriptor, so each part starts right where the previous one
  // ended.
  auto add = [&](const auto &part) {
    for (const Descriptor &descriptor : part)
      table[at++] = descriptor;
  };
  // This call order fixes table positions. Moving a part breaks the id-equals-index rule that
  // describe relies on.
  add(kGeneral);
  add(kScriptCmd);
  add(kScriptVb);
  add(kScriptSmtp);
  add(kScriptSysLog);
  add(kScriptHttp);
  add(kPrinters);
  return table;
}();

// Entry i must carry Setting i and a non-null name. A missing, duplicated or reordered declaration
// shifts later ids off their index and fails the check.
constexpr bool inSettingOrder() {
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (kTable[i].id != static_cast<Setting>(i) || kTable[i].name == nullptr)
      return false;
  return true;
}
// Enforces the order at build time, so describe can index kTable directly without searching.
static_assert(inSettingOrder(), "every setting is declared once, in Setting order");

} // namespace

// The span covers the whole static table in Setting order and stays valid for the life of the
// program.
std::span<const Descriptor> allSettings() {
  return kTable;
}

// Constant-time lookup by enum value. This works only because of the static_assert above; the
// argument must be below kSettingCount, since the index is not checked here.
const Descriptor &describe(Setting setting) {
  return kTable[static_cast<std::size_t>(setting)];
}

// Builds each key's registry path below VLTR_ROOT_KEY with a backslash separator, for example
// root\Contacts for Contacts.
std::string keyPath(Key key) {
  const std::string root = VLTR_ROOT_KEY;
  switch (key) {
  case Root:
    return root;
  case Contacts:
    return root + "\\Contacts";
  case AlertLogging:
    return root + "\\AlertLogging";
  case AlertEngine:
    return root + "\\AlertEngine";
  case WebAccess:
    return root + "\\WebAccess";
  // Both printer keys share the Printers parent. The printer number and check name are added by
  // the two helpers below.
  case Printer:
  case PrinterCheck:
    break;
  }
  return root + "\\Printers";
}

// For example, printer 2 gives root\Printers\Printer2.
std::string printerKeyPath(int printer) {
  return keyPath(Printer) + "\\Printer" + std::to_string(printer);
}

// Appends the check's own subkey to the printer's key, for example root\Printers\Printer2\NAME for
// a check named NAME.
std::string checkKeyPath(int printer, std::string_view checkName) {
  return printerKeyPath(printer) + "\\" + std::string(checkName);
}

// Numbered settings get the entry number appended with no separator, for example EMail with number
// 3 becomes EMail3. Unnumbered settings ignore number.
std::string valueName(Setting setting, int number) {
  const Descriptor &descriptor = describe(setting);
  return descriptor.numbered ? descriptor.name + std::to_string(number) : descriptor.name;
}

// Collapses the registry store's codes into four outcomes. Any code other than OK, NOT_FOUND and
// WRONG_KIND counts as Unreadable.
Outcome outcomeOf(int storeCode) {
  if (storeCode == VLREG_OK)
    return Outcome::Ok;
  if (storeCode == VLREG_NOT_FOUND)
    return Outcome::Missing;
  if (storeCode == VLREG_WRONG_KIND)
    return Outcome::WrongKind;
  return Outcome::Unreadable;
}

namespace {

// A non-empty Where.key overrides the descriptor's fixed key. This lets one descriptor serve every
// printer or check path.
std::string pathOf(const Descriptor &descriptor, const Where &where) {
  return where.key.empty() ? keyPath(descriptor.key) : where.key;
}

// A capacity of 0 means the descriptor's own capacity; any nonzero argument overrides it for this
// one call.
std::size_t capacityOf(const Descriptor &descriptor, std::size_t capacity) {
  return capacity != 0 ? capacity : descriptor.capacity;
}

// The scrambled reader answers 1 also for a missing value.
Outcome fetchScrambled(const std::string &path, const std::string &name, std::string *value,
                       std::size_t capacity) {
  // vlHlpSvc2 returns 1 both when it reads the text and when the value is missing. A missing
  // scrambled value is therefore Ok, with *value left as it was. Only its 0, for an open or size
  // failure, becomes Unreadable.
  return vlHlpSvc2(vlRootKey::HKeyLocalMachine, path, name, value, capacity) != 0
             ? Outcome::Ok
             : Outcome::Unreadable;
}

} // namespace

// Reports the raw outcome with no defaulting. Callers that need to tell a missing value from a
// stored 0 use this form.
Outcome fetchNumber(Setting setting, std::uint32_t *value, const Where &where) {
  const Descriptor &descriptor = describe(setting);
  return outcomeOf(
      vlREG_ReadNumber(pathOf(descriptor, where), valueName(setting, where.number), value));
}

Outcome fetchFlag(Setting setting, bool *value, const Where &where) {
  const Descriptor &descriptor = describe(setting);
  return outcomeOf(
      vlREG_ReadFlag(pathOf(descriptor, where), valueName(setting, where.number), value));
}

// Scrambled settings, stored as binary words, go through the unscrambling reader. All other
// settings are read as plain strings limited to the effective capacity.
Outcome fetchText(Setting setting, std::string *value, const Where &where, std::size_t capacity) {
  const Descriptor &descriptor = describe(setting);
  const std::string path = pathOf(descriptor, where);
  const std::string name = valueName(setting, where.number);
  if (descriptor.scrambled)
    return fetchScrambled(path, name, value, capacityOf(descriptor, capacity));
  return outcomeOf(vlREG_ReadString(path, name, value, capacityOf(descriptor, capacity)));
}

// Returns defaultNumber when the value is missing, of another kind or unreadable. It also does so
// for a stored 0 when zeroIsDefault is set: ActionTimeout stored as 0 reads 120. min and max are
// not applied here, so MaxStoredMsgs stored as 10 reads 10.
std::uint32_t readNumber(Setting setting, const Where &where) {
  const Descriptor &descriptor = describe(setting);
  std::uint32_t value = 0;
  if (fetchNumber(setting, &value, where) != Outcome::Ok ||
      (value == 0 && descriptor.zeroIsDefault))
    return descriptor.defaultNumber;
  return value;
}

// Ignores the descriptor's defaults. Any non-Ok outcome gives fallback, and a stored 0 is returned
// as 0 even where zeroIsDefault is set.
std::uint32_t readNumberOr(Setting setting, std::uint32_t fallback, const Where &where) {
  std::uint32_t value = 0;
  return fetchNumber(setting, &value, where) == Outcome::Ok ? value : fallback;
}

// Without a readable stored flag, the default is defaultNumber != 0. EnableConsoleSupport and
// SendOneOffWarnings therefore read true when missing, and the other flags read false.
bool readFlag(Setting setting, const Where &where) {
  bool value = false;
  return fetchFlag(setting, &value, where) == Outcome::Ok ? value
                                                          : describe(setting).defaultNumber != 0;
}

// value starts empty, so a missing scrambled setting, which fetchText reports as Ok, comes back as
// an empty string. It becomes the default only where emptyIsDefault is set.
std::string readText(Setting setting, const Where &where, std::size_t capacity) {
  const Descriptor &descriptor = describe(setting);
  std::string value;
  // The default text is cut to capacity - 1 characters of the effective capacity, the same limit a
  // stored value is held to.
  if (fetchText(setting, &value, where, capacity) != Outcome::Ok ||
      (value.empty() && descriptor.emptyIsDefault))
    return std::string(descriptor.defaultText).substr(0, capacityOf(descriptor, capacity) - 1);
  return value;
}

// Reads the whole numbered list under the setting's fixed key, passing the bare name without a
// number and the effective capacity for each entry. Where is not consulted, so this form cannot
// address a printer subkey.
std::vector<std::string> readList(Setting setting, std::size_t capacity) {
  const Descriptor &descriptor = describe(setting);
  return vlREG_ReadStringList(keyPath(descriptor.key), descriptor.name,
                              capacityOf(descriptor, capacity));
}

// The write forms report only success or failure; nothing is range-checked here. Callers validate
// first with inRange or allowedText.
bool writeNumber(Setting setting, std::uint32_t value, const Where &where) {
  return vlREG_WriteNumber(pathOf(describe(setting), where), valueName(setting, where.number),
                           value) == VLREG_OK;
}

bool writeFlag(Setting setting, bool value, const Where &where) {
  return vlREG_WriteFlag(pathOf(describe(setting), where), valueName(setting, where.number),
                         value) == VLREG_OK;
}

// The value goes to the same path and numbered name that fetchText reads.
bool writeText(Setting setting, const std::string &value, const Where &where) {
  const Descriptor &descriptor = describe(setting);
  const std::string path = pathOf(descriptor, where);
  const std::string name = valueName(setting, where.number);
  // Scrambled settings are stored through vlHlpSvc1 as binary words, one per character. vlHlpSvc1
  // requires the key to exist already.
  if (descriptor.scrambled)
    return vlHlpSvc1(value, vlRootKey::HKeyLocalMachine, path, name) != 0;
  return vlREG_WriteString(path, name, value) == VLREG_OK;
}

// The open-key forms skip path building and use the handle directly; only the value name comes
// from the table. Text goes through the plain-string calls whatever the descriptor's scrambled
// flag.
Outcome fetchNumber(VLREGKEY key, Setting setting, std::uint32_t *value, int number) {
  return outcomeOf(vlREG_ReadKeyNumber(key, valueName(setting, number), value));
}

Outcome fetchFlag(VLREGKEY key, Setting setting, bool *value, int number) {
  return outcomeOf(vlREG_ReadKeyFlag(key, valueName(setting, number), value));
}

// The capacity rule matches the path form: 0 means the descriptor's capacity.
Outcome fetchText(VLREGKEY key, Setting setting, std::string *value, int number,
                  std::size_t capacity) {
  return outcomeOf(vlREG_ReadKeyString(key, valueName(setting, number), value,
                                       capacityOf(describe(setting), capacity)));
}

bool writeNumber(VLREGKEY key, Setting setting, std::uint32_t value, int number) {
  return vlREG_WriteKeyNumber(key, valueName(setting, number), value) == VLREG_OK;
}

bool writeFlag(VLREGKEY key, Setting setting, bool value, int number) {
  return vlREG_WriteKeyFlag(key, valueName(setting, number), value) == VLREG_OK;
}

bool writeText(VLREGKEY key, Setting setting, const std::string &value, int number) {
  return vlREG_WriteKeyString(key, valueName(setting, number), value) == VLREG_OK;
}

// Success here is any nonzero return from vlREG_DeleteValue, not a comparison with VLREG_OK as in
// the write forms.
bool deleteValue(VLREGKEY key, Setting setting, int number) {
  return vlREG_DeleteValue(key, valueName(setting, number)) != 0;
}

// Finds the mask, start and end settings that belong to a contact or script kind, given the text
// before "Mask".
std::optional<Window> windowNamed(std::string_view prefix) {
  static constexpr Window kWindows[] = {
      {kEmailMask, kEmailStartTime, kEmailEndTime},
      {kNetSendMask, kNetSendStartTime, kNetSendEndTime},
      {kScriptCmdMask, kScriptCmdStartTime, kScriptCmdEndTime},
      {kScriptVbMask, kScriptVbStartTime, kScriptVbEndTime},
      {kScriptSmtpMask, kScriptSmtpStartTime, kScriptSmtpEndTime},
      {kScriptSysLogMask, kScriptSysLogStartTime, kScriptSysLogEndTime},
      {kScriptHttpMask, kScriptHttpStartTime, kScriptHttpEndTime},
  };
  // For example, a prefix of "email" becomes "emailMask", which matches EmailMask
  // case-insensitively and returns the e-mail window. A prefix that matches no entry gives
  // nullopt.
  const std::string mask = std::string(prefix) + "Mask";
  for (const Window &window : kWindows)
    if (strcasecmp(describe(window.mask).name, mask.c_str()) == 0)
      return window;
  return std::nullopt;
}

// Both bounds are inclusive. DateFormat accepts 1 and 2 but rejects 0, even though readNumber
// turns a stored 0 into 1.
bool inRange(Setting setting, std::uint32_t value) {
  const Descriptor &descriptor = describe(setting);
  return descriptor.min <= value && value <= descriptor.max;
}

// Checks text against the setting's capacity first, then against its allowed list if it has one.
bool allowedText(Setting setting, std::string_view text) {
  const Descriptor &descriptor = describe(setting);
  // The length must leave room within capacity. A window value with capacity 16 accepts 15
  // characters and rejects 16.
  if (text.size() >= descriptor.capacity)
    return false;
  // Settings without an allowed list accept any text that fits.
  if (descriptor.allowed == nullptr)
    return true;
  // Compares whole names case-insensitively; the length test stops a prefix such as "st" from
  // matching "starttls". Empty text matches only the "" entry.
  for (const char *const *name = descriptor.allowed; *name != nullptr; ++name)
    if (std::string_view(*name).size() == text.size() &&
        strncasecmp(*name, text.data(), text.size()) == 0)
      return true;
  return false;
}

} // namespace vltr::settings
