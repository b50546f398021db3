// Reading an alert record into its value, and the placemarker values built
// from that value. Keys are matched as the profile functions match them
// (section and key without regard to case, the first of duplicates wins).
#include "alerting/alert_record.h"

#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "config_stores/ini_file.h"
#include "config_stores/profile.h"
#include "runtime/process_state.h"
#include "system/sysinfo.h"

#include <algorithm>
#include <climits>
#include <strings.h>

namespace vltr::alerting {

namespace {

// Fills the record from its key=value pairs.
AlertRecord fromEntries(const std::string &path,
                        const std::vector<std::pair<std::string, std::string>> &entries) {
  AlertRecord record;
  record.path = path;
  // The string fields by key; numbers are read after.
  struct StringKey {
    const char *key;
    std::string AlertRecord::*field;
  };
  // Fields whose key is absent from entries keep the AlertRecord defaults ("N/A", or "FALSE" for
  // SMTPDelayed), so a record missing AppName still shows "N/A" in every channel.
  static const StringKey kStrings[] = {
      {"UserID", &AlertRecord::userId},         {"Time", &AlertRecord::time},
      {"AppName", &AlertRecord::appName},       {"ErrorTitle", &AlertRecord::errorTitle},
      {"AdditionalInfo1", &AlertRecord::info1}, {"AdditionalInfo2", &AlertRecord::info2},
      {"AdditionalInfo3", &AlertRecord::info3}, {"SMTPDelayed", &AlertRecord::smtpDelayed},
  };
  // Linear scan over the pairs: the first key that matches without regard to case wins, and a
  // later duplicate is never seen; the pointer refers into entries and is valid only while entries
  // lives.
  auto find = [&entries](const char *key) -> const std::string * {
    for (const auto &[name, value] : entries)
      if (strcasecmp(name.c_str(), key) == 0)
        return &value;
    return nullptr;
  };
  for (const StringKey &k : kStrings)
    if (const std::string *value = find(k.key))
      record.*k.field = *value;
  const std::string *message = find("Message");
  // Needed because AlertRecord's message defaults to empty, unlike the other strings: a record
  // with no Message key reads "N/A".
  record.message = message ? *message : "N/A";
  auto number = [&find](const char *key) {
    const std::string *value = find(key);
    // A missing key gives 0 without calling numberOf; a present one is converted with 0 as its
    // fallback.
    return value ? vltr::profile::numberOf(*value, 0) : 0;
  };
  record.messageSize = number("MessageSize");
  record.errorType = number("ErrorType");
  record.alertLevel = number("AlertLevel");
  record.alertAction = number("AlertAction");
  return record;
}

bool continuationByte(char c) {
  // A UTF-8 continuation byte has 10 as its top two bits, e.g. 0xA9 & 0xC0 == 0x80, while an ASCII
  // byte or a lead byte gives 0x00, 0x40 or 0xC0.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

AlertRecord ParseAlertRecord(const std::string &path, std::string_view text) {
  return fromEntries(path, ini::IniDocument::parse(text).entries(kRecordSection));
}

AlertRecord ReadAlertRecord(const std::string &path) {
  return fromEntries(path, profile::sectionEntries(kRecordSection, path));
}

std::string RecordMessage(const AlertRecord &record) {
  // The buffer holds MessageSize + 4 characters and the terminator.
  std::size_t limit = record.messageSize < 0 ? 4 : static_cast<std::size_t>(record.messageSize) + 4;
  return record.message.substr(0, limit);
}

std::string CutRecordValue(std::string value) {
  if (value.size() <= kRecordValueLimit)
    return value;
  std::size_t keep = kRecordValueLimit - kCutMarker.size();
  // keep starts at 4096 - 10 = 4086 and is in range because the value is longer than 4096; backing
  // off while value[keep] is a continuation byte moves the cut onto the lead byte, so the whole
  // partial character is dropped.
  while (keep > 0 && continuationByte(value[keep]))
    --keep;
  value.resize(keep);
  value += kCutMarker;
  return value;
}

const SystemFacts &AlertSystemFacts() {
  AlertState &state = alertState();
  // The OS name and service pack are read once per process under call_once; later calls return the
  // cached facts, and concurrent first calls wait for the one read.
  std::call_once(state.systemFactsRead, [&state] {
    state.systemFacts.osName = osName();
    state.systemFacts.servicePack = servicePackText();
    if (state.systemFacts.servicePack.empty())
      state.systemFacts.servicePack = "[None]";
  });
  return state.systemFacts;
}

std::string AlertComputerName() {
  const std::string &name = base::processState().computerName;
  // Not cached: while the service's name is empty, every call asks the system for the host name
  // again.
  return name.empty() ? computerName() : name;
}

StandardAlertFields StandardAlertFieldsFor(const AlertRecord &record, const std::string &timeNow) {
  const SystemFacts &facts = AlertSystemFacts();
  StandardAlertFields fields;
  fields.computerName = AlertComputerName();
  fields.message = RecordMessage(record);
  fields.title = record.errorTitle;
  fields.loggedTime = record.time;
  fields.timeNow = timeNow;
  fields.source = record.appName;
  fields.osName = facts.osName;
  fields.servicePack = facts.servicePack;
  return fields;
}

PlacemarkerValues PlacemarkerValuesFor(const AlertRecord &record, const std::string &timeNow) {
  const SystemFacts &facts = AlertSystemFacts();
  PlacemarkerValues values;
  values.message = RecordMessage(record);
  // Text fields are capped at 255 bytes and the two times at 29 bytes; the message keeps the
  // MessageSize cut from RecordMessage, and the server name is not capped.
  values.title = record.errorTitle.substr(0, 255);
  values.loggedTime = record.time.substr(0, 29);
  values.timeNow = timeNow.substr(0, 29);
  values.info1 = record.info1.substr(0, 255);
  values.info2 = record.info2.substr(0, 255);
  values.info3 = record.info3.substr(0, 255);
  values.source = record.appName.substr(0, 255);
  values.osName = facts.osName.substr(0, 255);
  values.servicePack = facts.servicePack.substr(0, 255);
  values.serverName = AlertComputerName();
  // The int level is taken as a bit mask; a negative value or a mask with more or fewer than one
  // bit set gives level 0.
  values.level = LevelNumberFromMask(static_cast<std::uint32_t>(record.alertLevel));
  return values;
}

} // namespace vltr::alerting
