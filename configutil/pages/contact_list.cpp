// See contact_list.h. The old entries are deleted by walking each kind from 1
// to its first gap, as the service reads them, before the list is written
// with fresh numbers.
#include "configutil/pages/contact_list.h"

#include "configutil/pages/page_support.h"
#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"

namespace vltr::cfg {

namespace {

constexpr std::size_t kTextCapacity = 256;
constexpr const char *kModule = "CMonitorAlertingPage";

const std::vector<const char *> kNetSendExtras = {"NETSENDLEVEL", "NETSENDMASK", "NETSENDSTARTTIME",
                                                  "NETSENDENDTIME"};
const std::vector<const char *> kEmailExtras = {"EMAILLEVEL",     "DAILYREPORT",  "EMAILMASK",
                                                "EMAILSTARTTIME", "EMAILENDTIME", "EMAILSERVER",
                                                "EMAILPORTNO",    "EMAILSENDER"};

std::string numbered(const char *prefix, int n) {
  return prefix + std::to_string(n);
}

// Reads a text value into field when present.
void readText(VLREGKEY key, const std::string &name, std::string *field) {
  std::string text;
  if (vlREG_ReadKeyString(key, name, &text, kTextCapacity) == VLREG_OK)
    *field = text;
}

// Reads the window values shared by both kinds.
void readSchedule(VLREGKEY key, const char *prefix, int n, AlertSchedule *schedule) {
  const std::string p(prefix);
  readText(key, numbered((p + "MASK").c_str(), n), &schedule->mask);
  readText(key, numbered((p + "STARTTIME").c_str(), n), &schedule->startTime);
  readText(key, numbered((p + "ENDTIME").c_str(), n), &schedule->endTime);
}

// Deletes entry prefix<n> and its extras for n = 1 ... until one is missing.
void clearKind(VLREGKEY key, const char *prefix, const std::vector<const char *> &extras) {
  for (int n = 1; vlREG_DeleteValue(key, numbered(prefix, n)) != 0; ++n) {
    for (const char *extra : extras)
      vlREG_DeleteValue(key, numbered(extra, n));
  }
}

void reportWriteFailure(const std::string &name) {
  vlLog_Write(kLogWarning, 0, nullptr, kModule, "SetContactsInREG", "ss",
              "Warning: Unable to Set the registry value - ", name.c_str());
}

// Writes one e-mail contact as number n; false when its address or report
// flag could not be written.
bool writeEmail(VLREGKEY key, const ContactEntry &entry, int n) {
  const std::string address = numbered("EMAIL", n);
  if (vlREG_WriteKeyString(key, address, entry.address) != VLREG_OK) {
    reportWriteFailure(address);
    return false;
  }
  vlREG_WriteKeyNumber(key, numbered("EMAILLEVEL", n), entry.levels);
  const std::string report = numbered("DAILYREPORT", n);
  if (vlREG_WriteKeyFlag(key, report, !entry.summary.empty() && entry.summary[0] == 'Y') !=
      VLREG_OK) {
    reportWriteFailure(report);
    return false;
  }
  vlREG_WriteKeyString(key, numbered("EMAILMASK", n), entry.schedule.mask);
  vlREG_WriteKeyString(key, numbered("EMAILSTARTTIME", n), entry.schedule.startTime);
  vlREG_WriteKeyString(key, numbered("EMAILENDTIME", n), entry.schedule.endTime);
  vlREG_WriteKeyString(key, numbered("EMAILSERVER", n), entry.server);
  vlREG_WriteKeyNumber(key, numbered("EMAILPORTNO", n),
                       static_cast<std::uint32_t>(std::strtoul(entry.port.c_str(), nullptr, 10)));
  vlREG_WriteKeyString(key, numbered("EMAILSENDER", n), entry.sender);
  return true;
}

// Writes one network message contact as number n; false when its address
// could not be written.
bool writeNetSend(VLREGKEY key, const ContactEntry &entry, int n) {
  const std::string address = numbered("NETSEND", n);
  if (vlREG_WriteKeyString(key, address, entry.address) != VLREG_OK) {
    reportWriteFailure(address);
    return false;
  }
  vlREG_WriteKeyNumber(key, numbered("NETSENDLEVEL", n), entry.levels);
  vlREG_WriteKeyString(key, numbered("NETSENDMASK", n), entry.schedule.mask);
  vlREG_WriteKeyString(key, numbered("NETSENDSTARTTIME", n), entry.schedule.startTime);
  vlREG_WriteKeyString(key, numbered("NETSENDENDTIME", n), entry.schedule.endTime);
  return true;
}

} // namespace

std::string ContactsKey() {
  return std::string(VLTR_ROOT_KEY) + "\\Contacts";
}

std::vector<ContactEntry> GetContactsFromREG() {
  std::vector<ContactEntry> contacts;
  VLREGKEY key = 0;
  if (vlREG_OpenKey(ContactsKey(), VLREG_KEY_READ, &key) != VLREG_OK) {
    vlLog_Write(kLogWarning, 0, nullptr, kModule, "GetContactsFromREG", "ss",
                "Warning: Unable to open the registry key ", ContactsKey().c_str());
    return contacts;
  }
  std::string address;
  for (int n = 1;
       vlREG_ReadKeyString(key, numbered("NETSEND", n), &address, kTextCapacity) == VLREG_OK; ++n) {
    ContactEntry entry;
    entry.address = address;
    if (vlREG_ReadKeyNumber(key, numbered("NETSENDLEVEL", n), &entry.levels) == VLREG_OK)
      entry.kind = kNetSendKind;
    readSchedule(key, "NETSEND", n, &entry.schedule);
    contacts.insert(contacts.begin(), entry);
  }
  for (int n = 1;
       vlREG_ReadKeyString(key, numbered("EMAIL", n), &address, kTextCapacity) == VLREG_OK; ++n) {
    ContactEntry entry;
    entry.address = address;
    if (vlREG_ReadKeyNumber(key, numbered("EMAILLEVEL", n), &entry.levels) == VLREG_OK)
      entry.kind = kEmailKind;
    bool report = false;
    vlREG_ReadKeyFlag(key, numbered("DAILYREPORT", n), &report);
    entry.summary = report ? "Y" : "N";
    readSchedule(key, "EMAIL", n, &entry.schedule);
    readText(key, numbered("EMAILSERVER", n), &entry.server);
    std::uint32_t port = 0;
    if (vlREG_ReadKeyNumber(key, numbered("EMAILPORTNO", n), &port) == VLREG_OK)
      entry.port = std::to_string(port);
    readText(key, numbered("EMAILSENDER", n), &entry.sender);
    contacts.insert(contacts.begin(), entry);
  }
  vlREG_CloseKey(key);
  return contacts;
}

bool SetContactsInREG(const std::vector<ContactEntry> &contacts) {
  const std::string path = ContactsKey();
  VLREGKEY key = 0;
  if (vlREG_OpenKey(path, VLREG_SET_VALUE, &key) == VLREG_OK) {
    clearKind(key, "NETSEND", kNetSendExtras);
    clearKind(key, "EMAIL", kEmailExtras);
  } else {
    vlLog_Write(kLogWarning, 0, nullptr, kModule, "SetContactsInREG", "ss",
                "Warning: Unable to open the registry key ", path.c_str());
    if (vlREG_CreateKey(path) == 0) {
      vlLog_Write(kLogWarning, 1, nullptr, kModule, "SetContactsInREG", "ss",
                  "Warning: Unable to create the registry key ", path.c_str());
      return false;
    }
    if (vlREG_OpenKey(path, VLREG_SET_VALUE, &key) != VLREG_OK) {
      vlLog_Write(kLogWarning, 1, nullptr, kModule, "SetContactsInREG", "sss",
                  "Warning: Unable to open the registry key", " ", path.c_str());
      return false;
    }
  }
  int email = 0;
  int netSend = 0;
  bool written = true;
  for (const ContactEntry &entry : contacts) {
    written =
        entry.isEmail() ? writeEmail(key, entry, ++email) : writeNetSend(key, entry, ++netSend);
    if (!written)
      break;
  }
  vlREG_CloseKey(key);
  return written;
}

} // namespace vltr::cfg
