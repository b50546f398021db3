// See contact_list.h. The old entries are deleted by walking each kind from 1
// to its first gap, as the service reads them, before the list is written
// with fresh numbers.
#include "configutil/pages/contact_list.h"

#include "config_stores/vlTRREG.h"
#include "configutil/pages/page_support.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"
#include "settings/utility_names.h"

#include <span>

namespace vltr::cfg {

namespace {

using namespace settings;

// The capacity passed to fetchText for every text value read here.
constexpr std::size_t kTextCapacity = 256;
constexpr const char *kModule = "CMonitorAlertingPage";

// The values of an entry besides its address, deleted with it.
constexpr Setting kNetSendExtras[] = {kNetSendLevel, kNetSendMask, kNetSendStartTime,
                                      kNetSendEndTime};
// clearKind deletes these alongside each address number. An entry's level and window values go
// with it, and for e-mail also its report and own server values.
constexpr Setting kEmailExtras[] = {kEmailLevel,   kDailyReport, kEmailMask,   kEmailStartTime,
                                    kEmailEndTime, kEmailServer, kEmailPortNo, kEmailSender};

// Reads a text value into field when present.
void readText(VLREGKEY key, Setting setting, int n, std::string *field) {
  // A failed read leaves field as it was, so the entry keeps its default empty value.
  std::string text;
  if (fetchText(key, setting, &text, n, kTextCapacity) == Outcome::Ok)
    *field = text;
}

// Reads the window values of an entry.
void readSchedule(VLREGKEY key, const Window &window, int n, AlertSchedule *schedule) {
  readText(key, window.mask, n, &schedule->mask);
  readText(key, window.startTime, n, &schedule->startTime);
  readText(key, window.endTime, n, &schedule->endTime);
}

// Deletes entry <address><n> and its extras for n = 1 ... until one is missing.
void clearKind(VLREGKEY key, Setting address, std::span<const Setting> extras) {
  // The result of deleteValue ends the walk. With EMAIL1 and EMAIL2 stored, n = 1 and 2 are
  // deleted with their extras and n = 3 stops the loop, so any values past a gap are left in
  // place.
  for (int n = 1; deleteValue(key, address, n); ++n) {
    for (Setting extra : extras)
      deleteValue(key, extra, n);
  }
}

void reportWriteFailure(const std::string &name) {
  vlLog_Line(kLogWarning, kModule, "SetContactsInREG", "ss",
             "Warning: Unable to Set the registry value - ", name.c_str());
}

// Writes one e-mail contact as number n; false when its address or report
// flag could not be written.
bool writeEmail(VLREGKEY key, const ContactEntry &entry, int n) {
  // Only a failed address or report flag stops the write; failures of the other values are not
  // checked.
  if (!storeText(key, kEmailAddress, entry.address, n)) {
    reportWriteFailure(utilityValueName(kEmailAddress, n));
    return false;
  }
  storeNumber(key, kEmailLevel, entry.levels, n);
  // The report flag is set when summary begins with 'Y'; an empty summary stores false.
  if (!storeFlag(key, kDailyReport, !entry.summary.empty() && entry.summary[0] == 'Y', n)) {
    reportWriteFailure(utilityValueName(kDailyReport, n));
    return false;
  }
  storeText(key, kEmailMask, entry.schedule.mask, n);
  storeText(key, kEmailStartTime, entry.schedule.startTime, n);
  storeText(key, kEmailEndTime, entry.schedule.endTime, n);
  storeText(key, kEmailServer, entry.server, n);
  // The port text becomes a number through strtoul in base 10. "25" stores 25, while an empty port
  // stores 0; accept leaves the port empty when no server is given.
  storeNumber(key, kEmailPortNo,
              static_cast<std::uint32_t>(std::strtoul(entry.port.c_str(), nullptr, 10)), n);
  storeText(key, kEmailSender, entry.sender, n);
  return true;
}

// Writes one network message contact as number n; false when its address
// could not be written.
bool writeNetSend(VLREGKEY key, const ContactEntry &entry, int n) {
  if (!storeText(key, kNetSendAddress, entry.address, n)) {
    reportWriteFailure(utilityValueName(kNetSendAddress, n));
    return false;
  }
  storeNumber(key, kNetSendLevel, entry.levels, n);
  storeText(key, kNetSendMask, entry.schedule.mask, n);
  storeText(key, kNetSendStartTime, entry.schedule.startTime, n);
  storeText(key, kNetSendEndTime, entry.schedule.endTime, n);
  return true;
}

// The mask, start and end values of each kind, in the form readSchedule reads them.
const Window kEmailWindow{kEmailMask, kEmailStartTime, kEmailEndTime};
const Window kNetSendWindow{kNetSendMask, kNetSendStartTime, kNetSendEndTime};

} // namespace

std::string ContactsKey() {
  return keyPath(Key::Contacts);
}

std::vector<ContactEntry> GetContactsFromREG() {
  std::vector<ContactEntry> contacts;
  VLREGKEY key = 0;
  if (vlREG_OpenKey(ContactsKey(), VLREG_KEY_READ, &key) != VLREG_OK) {
    vlLog_Line(kLogWarning, kModule, "GetContactsFromREG", "ss",
               "Warning: Unable to open the registry key ", ContactsKey().c_str());
    return contacts;
  }
  std::string address;
  // Reads NETSEND1, NETSEND2 and so on until the first address that cannot be read. Each entry is
  // inserted at the front, so the last number read ends up first.
  for (int n = 1; fetchText(key, kNetSendAddress, &address, n, kTextCapacity) == Outcome::Ok; ++n) {
    ContactEntry entry;
    entry.address = address;
    // kind is set only when the level value reads. An entry without one keeps an empty kind, which
    // the dialog opens as e-mail.
    if (fetchNumber(key, kNetSendLevel, &entry.levels, n) == Outcome::Ok)
      entry.kind = kNetSendKind;
    readSchedule(key, kNetSendWindow, n, &entry.schedule);
    contacts.insert(contacts.begin(), entry);
  }
  // The e-mail loop runs second and also inserts at the front, which puts every e-mail contact
  // before the network message contacts.
  for (int n = 1; fetchText(key, kEmailAddress, &address, n, kTextCapacity) == Outcome::Ok; ++n) {
    ContactEntry entry;
    entry.address = address;
    if (fetchNumber(key, kEmailLevel, &entry.levels, n) == Outcome::Ok)
      entry.kind = kEmailKind;
    bool report = false;
    fetchFlag(key, kDailyReport, &report, n);
    entry.summary = report ? "Y" : "N";
    readSchedule(key, kEmailWindow, n, &entry.schedule);
    readText(key, kEmailServer, n, &entry.server);
    // port stays empty unless the number reads; a stored 25 becomes the text "25".
    std::uint32_t port = 0;
    if (fetchNumber(key, kEmailPortNo, &port, n) == Outcome::Ok)
      entry.port = std::to_string(port);
    readText(key, kEmailSender, n, &entry.sender);
    contacts.insert(contacts.begin(), entry);
  }
  vlREG_CloseKey(key);
  return contacts;
}

bool SetContactsInREG(const std::vector<ContactEntry> &contacts) {
  const std::string path = ContactsKey();
  VLREGKEY key = 0;
  // An existing key is cleared of both kinds before writing. The fresh numbering from 1 therefore
  // leaves no stale higher numbers behind.
  if (vlREG_OpenKey(path, VLREG_SET_VALUE, &key) == VLREG_OK) {
    clearKind(key, kNetSendAddress, kNetSendExtras);
    clearKind(key, kEmailAddress, kEmailExtras);
  } else {
    vlLog_Line(kLogWarning, kModule, "SetContactsInREG", "ss",
               "Warning: Unable to open the registry key ", path.c_str());
    // A key that cannot be opened is created and then opened again; being new, it has nothing to
    // clear.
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
  // Separate counters number each kind from 1 in list order. A list of e-mail, network, e-mail
  // contacts writes EMAIL1, NETSEND1, EMAIL2.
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
