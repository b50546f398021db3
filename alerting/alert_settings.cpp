// The registry reads of the alerting subsystem, and what the alerting state
// keeps of them.
#include "alerting/alert_settings.h"

#include "alerting/alert_batch.h"
#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "config_stores/registry_store.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"

#include <algorithm>
#include <mutex>
#include <strings.h>

namespace vltr::alerting {

namespace {

using settings::Outcome;

// A read that failed for another reason than a missing value (or one of
// another kind): the file is damaged or cannot be read just now.
bool unreadable(Outcome outcome) {
  // Only Unreadable counts; Ok and the other outcomes, such as a missing value, are not treated as
  // unreadable.
  return outcome == Outcome::Unreadable;
}

} // namespace

RecordNumbering ReadRecordNumbering() {
  AlertState &state = alertState();
  RecordNumbering numbering;
  std::uint32_t maxStored = 0;
  Outcome result = settings::fetchNumber(settings::kMaxStoredMsgs, &maxStored);
  if (result != Outcome::Ok) {
    vlLog_Line(kLogWarning, kAlertModule, "GetNextFileNo", "ss",
               "Warning: Error reading maximum stored error msg. no. from ", VLTR_ROOT_KEY);
    // An unreadable store keeps the last value this process saw; any other failure counts as 0 and
    // falls through to the default below.
    maxStored = unreadable(result) ? state.maxStoredMsgs : 0;
  }
  if (maxStored == 0) {
    maxStored = settings::describe(settings::kMaxStoredMsgs).defaultNumber;
    // The default is written back only when the value was missing or zero, never when the store
    // could not be read, so a store that is unreadable for now is not overwritten.
    if (!unreadable(result))
      settings::writeNumber(settings::kMaxStoredMsgs, maxStored);
  }
  // Record numbers are ints in paths and messages.
  maxStored = std::min(maxStored, settings::describe(settings::kMaxStoredMsgs).max);
  state.maxStoredMsgs = maxStored;
  numbering.maxStored = maxStored;

  std::uint32_t last = 0;
  result = settings::fetchNumber(settings::kStoredMsgNo, &last);
  // During a batch the store still holds the number from before the batch, so the in-memory number
  // is used; a missing StoredMsgNo starts the numbering from 0.
  if (unreadable(result) || state.storedNumberDeferred)
    last = state.lastRecordNumber; // a batch's number is written at its end
  else if (result != Outcome::Ok)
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
  if (!settings::writeNumber(settings::kStoredMsgNo, number))
    vlLog_Line(kLogError, kAlertModule, "GetNextFileNo", "ss",
               "Error writing StoredMsgNo to the registry key ", VLTR_ROOT_KEY);
}

int AlertDateFormat() {
  AlertState &state = alertState();
  // Read once per process: a DateFormat changed later is not seen until the process restarts.
  std::call_once(state.dateFormatRead, [&state] {
    state.dateFormat = static_cast<int>(settings::readNumber(settings::kDateFormat));
  });
  return state.dateFormat;
}

AlertTemplates ReadAlertTemplates() {
  AlertState &state = alertState();
  std::lock_guard lock(state.templateLock);
  // Cached under templateLock until ForgetAlertTemplates clears the flag; the caller gets a copy,
  // so a later reread does not change texts already handed out.
  if (!state.templatesRead) {
    state.templates.messageText = settings::readText(settings::kMessageText);
    state.templates.titleText = settings::readText(settings::kTitleText);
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
  std::string sender;
  Outcome senderRead = settings::fetchText(settings::kDefaultSender, &sender);
  Outcome serverRead = settings::fetchText(settings::kDefaultMailServer, &defaults.server);
  std::uint32_t port = 25;
  Outcome portRead = settings::fetchNumber(settings::kDefaultMailServerPort, &port);
  // If any of the three reads is unreadable, readable is false and the server is cleared, so
  // RelayOptionsFor matches no server and applies no default settings.
  if (unreadable(senderRead) || unreadable(serverRead) || unreadable(portRead)) {
    defaults.readable = false;
    defaults.server.clear();
    return defaults;
  }
  if (senderRead == Outcome::Ok && !sender.empty())
    defaults.sender = sender;
  if (serverRead != Outcome::Ok)
    defaults.server.clear();
  // defaults.port changes only on a successful read of a nonzero value; a missing or zero port
  // keeps the SmtpDefaults default.
  if (portRead == Outcome::Ok && port != 0)
    defaults.port = static_cast<int>(port);

  Outcome securityRead = settings::fetchText(settings::kSmtpSecurity, &defaults.security);
  Outcome userRead = settings::fetchText(settings::kSmtpUserName, &defaults.userName);
  Outcome fingerprintRead =
      settings::fetchText(settings::kSmtpCertFingerprint, &defaults.certFingerprint);
  // The whole struct is reset, so a sender and server read above are dropped as well.
  if (unreadable(securityRead) || unreadable(userRead) || unreadable(fingerprintRead)) {
    defaults = SmtpDefaults();
    defaults.readable = false;
    return defaults;
  }
  // A password is required only when a user name is set; any outcome other than Ok, including a
  // missing value, makes the defaults unreadable.
  if (!defaults.userName.empty() &&
      settings::fetchText(settings::kSmtpPassword, &defaults.password) != Outcome::Ok) {
    defaults = SmtpDefaults();
    defaults.readable = false;
  }
  return defaults;
}

bool RelayOptionsFor(const SmtpDefaults &defaults, const std::string &server,
                     const std::string &senderSetting, vltr::SmtpOptions *options) {
  *options = vltr::SmtpOptions();
  options->senderSetting = senderSetting;
  // Only the default server, compared without regard to case, gets security and credentials; any
  // other server, or no default server, gets plain options carrying just senderSetting.
  if (defaults.server.empty() || strcasecmp(server.c_str(), defaults.server.c_str()) != 0)
    return true;
  if (!vltr::ParseSmtpSecurity(defaults.security, &options->security)) {
    vlLog_Line(kLogError, kAlertModule, "SendEMailMessage", "sssss", "The SMTPSecurity value ",
               defaults.security,
               " of the Contacts key is none of none, starttls and tls: no e-mail is sent to the "
               "SMTP server ",
               server, " until it is corrected");
    // False tells the caller not to send to this server while SMTPSecurity holds an unrecognised
    // value.
    return false;
  }
  options->userName = defaults.userName;
  options->password = defaults.password;
  options->certFingerprint = defaults.certFingerprint;
  return true;
}

std::string ReadNetSendServer() {
  std::string server = settings::readText(settings::kNetSendServer);
  // E.g. "host" becomes "\\host" (two backslashes); a name already starting with a backslash, or
  // an empty name, is returned as it is.
  if (!server.empty() && server.front() != '\\')
    server = "\\\\" + server;
  return server;
}

std::uint32_t ReadAlertLogLimit() {
  return settings::readNumber(settings::kMaxStoredMsgs);
}

AlertDataFileSettings ReadAlertDataFileSettings() {
  AlertDataFileSettings settings;
  settings.enabled = settings::readFlag(settings::kEnableAlertLogging);
  // When logging is disabled, the path and line template are left empty and not read.
  if (!settings.enabled)
    return settings;
  settings.path = settings::readText(settings::kAlertDataFile);
  settings.lineTemplate = settings::readText(settings::kAlertString);
  return settings;
}

DatabaseSettings ReadDatabaseSettings() {
  AlertState &state = alertState();
  std::lock_guard lock(state.databaseSettingsLock);
  // Once a read has succeeded, the cached settings are returned until ForgetDatabaseSettings is
  // called.
  if (state.databaseSettingsRead)
    return state.databaseSettings;
  DatabaseSettings &settings = state.databaseSettings;
  settings = {};
  bool enabled = false;
  Outcome flagRead = settings::fetchFlag(settings::kEnableDBLogging, &enabled);
  Outcome sourceRead = settings::fetchText(settings::kDatabase, &settings.dataSource);
  // A registry caught half-written is not a choice to switch logging off
  // for the life of the process: this alert goes without, the next reads again.
  if (unreadable(flagRead) || unreadable(sourceRead)) {
    settings = {};
    return settings;
  }
  state.databaseSettingsRead = true;
  // A missing flag, a false flag or an empty data source disables logging, and this outcome is
  // cached like an enabled one.
  if (flagRead != Outcome::Ok || !enabled || settings.dataSource.empty()) {
    settings.enabled = false;
    return settings;
  }
  settings.enabled = true;
  settings.statement = settings::readText(settings::kDatabaseSql);
  // The outcomes of the user and password reads are ignored: a failed read leaves that field as it
  // is.
  settings::fetchText(settings::kDatabaseUser, &settings.loginName);
  settings::fetchText(settings::kDatabasePassword, &settings.password);
  return settings;
}

void ForgetDatabaseSettings() {
  AlertState &state = alertState();
  std::lock_guard lock(state.databaseSettingsLock);
  // The next ReadDatabaseSettings reads the registry again.
  state.databaseSettingsRead = false;
}

} // namespace vltr::alerting
