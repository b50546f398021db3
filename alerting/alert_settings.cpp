// The registry reads of the alerting subsystem, and what the alerting state
// keeps of them.
#include "alerting/alert_settings.h"

#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"

#include <mutex>

namespace vltr::alerting {

namespace {

constexpr const char *kDefaultTitleText = "* Error detected on Server <$$SERVER> (<$$TEST>)";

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
  if (unreadable(result))
    last = state.lastRecordNumber;
  else if (result != VLREG_OK)
    last = 0;
  numbering.last = last;
  return numbering;
}

void StoreRecordNumber(std::uint32_t number) {
  alertState().lastRecordNumber = number;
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
  return defaults;
}

std::string ReadNetSendServer() {
  std::string server;
  vlREG_ReadString(ContactsKeyPath(), "NetSend Server", &server, 260);
  if (!server.empty() && server.front() != '\\')
    server = "\\\\" + server;
  return server;
}

} // namespace vltr::alerting
