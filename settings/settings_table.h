// Every registry value the service, its web pages, the companion tools and the
// configuration utility read or write, each declared once in settings_table.cpp
// with its key, kind, default, range, scrambling and the moment a change takes
// effect. Callers keep reading at the moments they always did; only the names,
// defaults and ranges live here.
//
// Reads and writes go through the registry store (config_stores/vlTRREG.h) with the
// same keys, so they reach a remote registry too once the utility has
// connected to one; the key-handle forms serve callers that hold a key open.
#pragma once

#include "config_stores/vlTRREG.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vltr::settings {

// The names of the values, in the table's order.
enum Setting : int {
  // General settings under the root key.
  kLogFile,
  kLogLevel,
  kHome,
  kDataDirectory,
  kHtmlTargetDirectory,
  kImagesDirectory,
  kEnableWebReports,
  kEnableConsoleSupport,
  kInitialStartupDelay,
  kNotifyRunningActions,
  kAutoAdjustPrivileges,
  kSendOneOffWarnings,
  kRunBefore,
  kPrintSpooler,
  // Monitoring.
  kPrinterInterval,
  kPrintActionWaitTime,
  kActionTimeout,
  kLastRebootedFor,
  // Alert records and their times.
  kMaxStoredMsgs,
  kStoredMsgNo,
  kDateFormat,
  // The web server.
  kHttpListenPortNo,
  kMaxWebServerThreads,
  kWebSessionTimeout,
  kEnableRExecSessions,
  kRExecSessionTimeout,
  kWebSessionLogon,
  kAdministratorsPassword,
  kWebSessionIPShutdownTimeout,
  kWebSvrIPRetryLimit,
  kWebSvrIPRetryTime,
  kWebJSRefreshTime,
  kWebHomeURLPrefix,
  kWebAccessAddress,
  // Written by the utility only.
  kLastConfigUpdateTime,
  kStartAutomatically,
  // The Contacts key: defaults of the channels and the message templates.
  kDefaultMailServer,
  kDefaultMailServerPort,
  kDefaultSender,
  kNetSendServer,
  kTitleText,
  kMessageText,
  kSmtpSecurity,
  kSmtpUserName,
  kSmtpCertFingerprint,
  kSmtpPassword,
  kDelayedSmtpCheckInterval,
  // The Contacts key: numbered e-mail contacts.
  kEmailAddress,
  kEmailLevel,
  kEmailMask,
  kEmailStartTime,
  kEmailEndTime,
  kEmailServer,
  kEmailPortNo,
  kEmailSender,
  kDailyReport,
  // The Contacts key: numbered message contacts.
  kNetSendAddress,
  kNetSendLevel,
  kNetSendMask,
  kNetSendStartTime,
  kNetSendEndTime,
  // The AlertLogging key.
  kEnableAlertLogging,
  kAlertDataFile,
  kAlertString,
  kEnableDBLogging,
  kDatabase,
  kDatabaseSql,
  kDatabaseUser,
  kDatabasePassword,
  // The AlertEngine key: numbered files of each kind.
  kScriptCmdFile,
  kScriptCmdLevel,
  kScriptCmdMask,
  kScriptCmdStartTime,
  kScriptCmdEndTime,
  kScriptVbFile,
  kScriptVbLevel,
  kScriptVbMask,
  kScriptVbStartTime,
  kScriptVbEndTime,
  kScriptSmtpFile,
  kScriptSmtpLevel,
  kScriptSmtpMask,
  kScriptSmtpStartTime,
  kScriptSmtpEndTime,
  kScriptSysLogFile,
  kScriptSysLogLevel,
  kScriptSysLogMask,
  kScriptSysLogStartTime,
  kScriptSysLogEndTime,
  kScriptHttpFile,
  kScriptHttpLevel,
  kScriptHttpMask,
  kScriptHttpStartTime,
  kScriptHttpEndTime,
  // A monitored printer (Printers\PrinterN) and its checks (Printers\PrinterN\<check>).
  kPrinterName,
  kCheckEnabled,
  kCheckActionToTake,
  kCheckAlertLevel,
  kCheckNotifyOwner,
  kCheckIncludePaused,
  kCheckCommand,
  kCheckCountBeforeAction,
  kCheckNonNotificationPeriod,
  kCheckThreshold,
  kSettingCount
};

// The key a value lives in. Printer and PrinterCheck are patterns: their
// readers name the key (printerKeyPath, checkKeyPath).
enum class Key { Root, Contacts, AlertLogging, AlertEngine, WebAccess, Printer, PrinterCheck };

// How the value is stored: text (REG_SZ), number (REG_DWORD), flag (a
// REG_DWORD read as nonzero) or binary (REG_BINARY; the scrambled values).
enum class Kind { Text, Number, Flag, Binary };

// When a change of the stored value takes effect.
enum class Effect {
  AtStart,     // read once when the service (or the web server thread) starts
  FirstUse,    // read on first use and kept for the life of the process
  EachPass,    // read at every monitoring configuration load
  EachAlert,   // read for every alert delivered
  EachScan,    // read at every scan of the delayed notification thread
  EachRequest, // read for every web request or console message that uses it
  EachRun,     // read at every command or Alert Engine run
  State,       // written by the programs themselves; not a setting
  UtilityOnly, // read and written by the configuration utility only
};

struct Descriptor {
  Setting id;
  Key key;
  // The value name; of a numbered value the name before the number ("EMail"
  // for "EMail1", "EMail2", ...). Names match without regard to case.
  const char *name;
  Kind kind;
  bool numbered = false;
  bool scrambled = false;
  // Numbers and flags (flags: 0 or 1).
  std::uint32_t defaultNumber = 0;
  std::uint32_t min = 0;
  std::uint32_t max = 0xffffffffu;
  // A stored 0 reads as the default (readNumber).
  bool zeroIsDefault = false;
  // Texts: the default, the longest text plus one, the allowed texts (compared
  // without regard to case; nullptr: any), and whether an empty text reads as
  // the default (readText).
  const char *defaultText = "";
  std::size_t capacity = 260;
  const char *const *allowed = nullptr;
  bool emptyIsDefault = false;
  Effect effect = Effect::AtStart;
  // Who reads it where, and any reader that departs from the default.
  const char *note = "";
};

// Every value, in Setting order.
std::span<const Descriptor> allSettings();
const Descriptor &describe(Setting setting);

// The key paths below HKEY_LOCAL_MACHINE.
std::string keyPath(Key key); // Root, Contacts, AlertLogging, AlertEngine, WebAccess
std::string printerKeyPath(int printer);
std::string checkKeyPath(int printer, std::string_view checkName);
// The stored name: numbered values get the number appended.
std::string valueName(Setting setting, int number = 0);

// Where a value is read or written: the setting's own key unless key is given
// (it must be for the Printer and PrinterCheck values), and the number of a
// numbered value.
struct Where {
  std::string key{};
  int number = 0;
};

// What a read found. After Missing and WrongKind (a value of another kind)
// the default applies; Unreadable is a damaged or unreadable registry file.
enum class Outcome { Ok, Missing, WrongKind, Unreadable };
Outcome outcomeOf(int storeCode);

// Raw reads: the output is changed only when the outcome is Ok; texts are cut
// to capacity - 1 (the descriptor's capacity unless one is given). A
// scrambled value reads back unscrambled; it is Ok also when it does not
// exist (the output left as it was), as the scrambled reader answers.
Outcome fetchNumber(Setting setting, std::uint32_t *value, const Where &where = {});
Outcome fetchFlag(Setting setting, bool *value, const Where &where = {});
Outcome fetchText(Setting setting, std::string *value, const Where &where = {},
                  std::size_t capacity = 0);

// Reads with the table's default: a value that cannot be read (and a 0 or an
// empty text where the table says so) gives the default.
std::uint32_t readNumber(Setting setting, const Where &where = {});
bool readFlag(Setting setting, const Where &where = {});
std::string readText(Setting setting, const Where &where = {}, std::size_t capacity = 0);
// The stored number as it is (a 0 stays 0), or fallback when it cannot be
// read: for the readers whose default departs from the table's.
std::uint32_t readNumberOr(Setting setting, std::uint32_t fallback, const Where &where = {});

// A numbered list ("Address1", "Address2", ...), read from 1 up to the first
// number that cannot be read.
std::vector<std::string> readList(Setting setting, std::size_t capacity = 0);

// Writes; true when stored. Writing a scrambled value scrambles it (the key
// must exist).
bool writeNumber(Setting setting, std::uint32_t value, const Where &where = {});
bool writeFlag(Setting setting, bool value, const Where &where = {});
bool writeText(Setting setting, const std::string &value, const Where &where = {});

// The same on a key the caller holds open (vlREG_OpenKey).
Outcome fetchNumber(VLREGKEY key, Setting setting, std::uint32_t *value, int number = 0);
Outcome fetchFlag(VLREGKEY key, Setting setting, bool *value, int number = 0);
Outcome fetchText(VLREGKEY key, Setting setting, std::string *value, int number = 0,
                  std::size_t capacity = 0);
bool writeNumber(VLREGKEY key, Setting setting, std::uint32_t value, int number = 0);
bool writeFlag(VLREGKEY key, Setting setting, bool value, int number = 0);
bool writeText(VLREGKEY key, Setting setting, const std::string &value, int number = 0);
// True when the value existed and was deleted.
bool deleteValue(VLREGKEY key, Setting setting, int number = 0);

// The delivery window of a numbered contact or Alert Engine file list: the
// values holding its weekday mask, start and end times.
struct Window {
  Setting mask;
  Setting startTime;
  Setting endTime;
};
// The window of the list whose window values begin with prefix ("Email",
// "NetSend", "ScriptCMD", ...; without regard to case); nullopt for none.
std::optional<Window> windowNamed(std::string_view prefix);

// Whether a value lies in the table's range (texts: in the allowed set and
// shorter than the capacity).
bool inRange(Setting setting, std::uint32_t value);
bool allowedText(Setting setting, std::string_view text);

} // namespace vltr::settings
