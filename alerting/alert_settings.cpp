// The registry reads of the alerting subsystem, and what the alerting state
// keeps of them.
#include "alerting/alert_settings.h"

#include "alerting/alert_batch.h"
#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "outside/registry_store.h"
#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"
#include "settings/scrambled_values.h"

#include <mutex>
#include <strings.h>

namespace vltr::alerting {

namespace {

constexpr const char *kDefaultTitleText = "* Error detected on Server <$$SERVER> (<$$TEST>)";
constexpr const char *kDefaultAlertString =
    "<$$TIMELOGGED>,<$$ALERTLEVEL>,<$$SERVERNAME>,<$$TEST>,<$$SOURCE>,<$$ERROR>";
constexpr const char *kDefaultStatement =
    "INSERT INTO Velorin_Alerts (TimeLogged, AlertLevel, Server, CheckName, AlertText) VALUES "
    "('<$$TIMELOGGED>', <$$ALERTLEVEL>, '<$$SERVER>', '<$$TEST>', '<$$ERROR>')";

// The key the configuration utility writes the logging choices to.
std::string alertLoggingKey() {
  return std::string(VLTR_ROOT_KEY) + "\\AlertLogging";
}

// A read that failed for another reason than a missing value (or one of
// another kind): the file is damaged or cannot be read just now.
bool unreadable(int result) {
  return result != VLREG_OK && result != VLREG_NOT_FOUND && result != VLREG_WRONG_KIND;
}

} // namespace

RecordNumbering ReadRecordNumbering() {
  AlertState &state = alertState();
  RecordNumbering numbering;
  std::uint32_t maxStored = 0;
  int result = vlREG_ReadNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", &maxStored);
  if (result != VLREG_OK) {
    vlLog_Write(kLogWarning, 0, nullptr, kAlertModule, "GetNextFileNo", "ss",
                "Warning: Error reading maximum stored error msg. no. from ", VLTR_ROOT_KEY);
    maxStored = unreadable(result) ? state.maxStoredMsgs : 0;
  }
  if (maxStored == 0) {
    maxStored = kDefaultMaxStoredMsgs;
    if (!unreadable(result))
      vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", maxStored);
  }
  if (maxStored > 0x7fffffffu)
    maxStored = 0x7fffffffu; // record numbers are ints in paths and messages
  state.maxStoredMsgs = maxStored;
  numbering.maxStored = maxStored;

  std::uint32_t last = 0;
  result = vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &last);
  if (unreadable(result) || state.storedNumberDeferred)
    last = state.lastRecordNumber; // a batch's number is written at its end
  else if (result != VLREG_OK)
    last = 0;
  numbering.last = last;
  return numbering;
}

void StoreRecordNumber(std::uint32_t number) {
  AlertState &state = alertState();
  state.lastRecordNumber = number;
  // A batch writes the number once, after its records are on disk.
  state.storedNumberDeferred = InAlertBatch();
  if (state.storedNumberDeferred)
    return;
  // A crash may bring back the previous StoredMsgNo, which the numbering
  // copes with (record_numbers.cpp); the state file itself stays whole.
  vltr::reg::StateWritesMayRollBack mayRollBack;
  if (vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", number) != VLREG_OK)
    vlLog_Write(kLogError, 0, nullptr, kAlertModule, "GetNextFileNo", "ss",
                "Error writing StoredMsgNo to the registry key ", VLTR_ROOT_KEY);
}

int AlertDateFormat() {
  AlertState &state = alertState();
  std::call_once(state.dateFormatRead, [&state] {
    std::uint32_t value = 0;
    if (vlREG_ReadNumber(VLTR_ROOT_KEY, "DateFormat", &value) == VLREG_OK && value != 0)
      state.dateFormat = static_cast<int>(value);
  });
  return state.dateFormat;
}

AlertTemplates ReadAlertTemplates() {
  AlertState &state = alertState();
  std::lock_guard lock(state.templateLock);
  if (!state.templatesRead) {
    std::string key = ContactsKeyPath();
    vlREG_ReadString(key, "MessageText", &state.templates.messageText, 600, "NONE");
    vlREG_ReadString(key, "TitleText", &state.templates.titleText, 260, kDefaultTitleText);
    state.templatesRead = true;
  }
  return state.templates;
}

void ForgetAlertTemplates() {
  AlertState &state = alertState();
  std::lock_guard lock(state.templateLock);
  state.templatesRead = false;
}

SmtpDefaults ReadSmtpDefaults() {
  SmtpDefaults defaults;
  std::string key = ContactsKeyPath();
  std::string sender;
  int senderRead = vlREG_ReadString(key, "Sender", &sender, 260);
  int serverRead = vlREG_ReadString(key, "E-Mail Server", &defaults.server, 260);
  std::uint32_t port = 25;
  int portRead = vlREG_ReadNumber(key, "E-Mail Server Port", &port);
  if (unreadable(senderRead) || unreadable(serverRead) || unreadable(portRead)) {
    defaults.readable = false;
    defaults.server.clear();
    return defaults;
  }
  if (senderRead == VLREG_OK && !sender.empty())
    defaults.sender = sender;
  if (serverRead != VLREG_OK)
    defaults.server.clear();
  if (portRead == VLREG_OK && port != 0)
    defaults.port = static_cast<int>(port);

  int securityRead = vlREG_ReadString(key, "SMTPSecurity", &defaults.security, 260);
  int userRead = vlREG_ReadString(key, "SMTPUserName", &defaults.userName, 260);
  int fingerprintRead =
      vlREG_ReadString(key, "SMTPCertFingerprint", &defaults.certFingerprint, 260);
  if (unreadable(securityRead) || unreadable(userRead) || unreadable(fingerprintRead)) {
    defaults = SmtpDefaults();
    defaults.readable = false;
    return defaults;
  }
  if (!defaults.userName.empty() &&
      !vlHlpSvc2(vlRootKey::HKeyLocalMachine, key, "SMTPPassword", &defaults.password, 260)) {
    defaults = SmtpDefaults();
    defaults.readable = false;
  }
  return defaults;
}

bool RelayOptionsFor(const SmtpDefaults &defaults, const std::string &server,
                     const std::string &senderSetting, vltr::SmtpOptions *options) {
  *options = vltr::SmtpOptions();
  options->senderSetting = senderSetting;
  if (defaults.server.empty() || strcasecmp(server.c_str(), defaults.server.c_str()) != 0)
    return true;
  if (!vltr::ParseSmtpSecurity(defaults.security, &options->security)) {
    vlLog_Write(kLogError, 0, nullptr, kAlertModule, "SendEMailMessage", "sssss",
                "The SMTPSecurity value ", defaults.security,
                " of the Contacts key is none of none, starttls and tls: no e-mail is sent to the "
                "SMTP server ",
                server, " until it is corrected");
    return false;
  }
  options->userName = defaults.userName;
  options->password = defaults.password;
  options->certFingerprint = defaults.certFingerprint;
  return true;
}

std::string ReadNetSendServer() {
  std::string server;
  vlREG_ReadString(ContactsKeyPath(), "NetSend Server", &server, 260);
  if (!server.empty() && server.front() != '\\')
    server = "\\\\" + server;
  return server;
}

std::uint32_t ReadAlertLogLimit() {
  std::uint32_t limit = 0;
  if (vlREG_ReadNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", &limit) != VLREG_OK || limit == 0)
    return kDefaultMaxStoredMsgs;
  return limit;
}

AlertDataFileSettings ReadAlertDataFileSettings() {
  AlertDataFileSettings settings;
  const std::string key = alertLoggingKey();
  if (vlREG_ReadFlag(key, "EnableAlertLogging", &settings.enabled) != VLREG_OK)
    settings.enabled = false;
  if (!settings.enabled)
    return settings;
  vlREG_ReadString(key, "AlertDataFile", &settings.path, 260);
  vlREG_ReadString(key, "AlertString", &settings.lineTemplate, 520);
  if (settings.lineTemplate.empty())
    settings.lineTemplate = kDefaultAlertString;
  return settings;
}

DatabaseSettings ReadDatabaseSettings() {
  AlertState &state = alertState();
  std::lock_guard lock(state.databaseSettingsLock);
  if (state.databaseSettingsRead)
    return state.databaseSettings;
  DatabaseSettings &settings = state.databaseSettings;
  settings = {};
  const std::string key = alertLoggingKey();
  bool enabled = false;
  int flagRead = vlREG_ReadFlag(key, "EnableDBLogging", &enabled);
  int sourceRead = vlREG_ReadString(key, "Database", &settings.dataSource, 256);
  // A registry caught half-written is not a choice to switch logging off
  // for the life of the process: this alert goes without, the next reads again.
  if (unreadable(flagRead) || unreadable(sourceRead)) {
    settings = {};
    return settings;
  }
  state.databaseSettingsRead = true;
  if (flagRead != VLREG_OK || !enabled || settings.dataSource.empty()) {
    settings.enabled = false;
    return settings;
  }
  settings.enabled = true;
  vlREG_ReadString(key, "SQL", &settings.statement, 520);
  if (settings.statement.empty())
    settings.statement = kDefaultStatement;
  vlHlpSvc2(vlRootKey::HKeyLocalMachine, key, "Data1", &settings.loginName, 256);
  vlHlpSvc2(vlRootKey::HKeyLocalMachine, key, "Data2", &settings.password, 256);
  return settings;
}

void ForgetDatabaseSettings() {
  AlertState &state = alertState();
  std::lock_guard lock(state.databaseSettingsLock);
  state.databaseSettingsRead = false;
}

} // namespace vltr::alerting
