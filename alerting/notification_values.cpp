// Placemarker values from an alert record. Missing string keys read as
// "N/A", so a placemarker whose value is missing shows "N/A", never
// "[not defined]".
#include "alerting/notification_values.h"

#include "alerting/alert_records.h"
#include "alerting/alert_time.h"
#include "base/process_state.h"
#include "platform/profile.h"
#include "platform/sysinfo.h"

namespace vltr::alerting {

// Uses the name held in the process state and falls back to the platform's computerName() only
// when that name is empty.
std::string AlertComputerName() {
  const std::string &name = base::processState().computerName;
  return name.empty() ? computerName() : name;
}

// An empty service pack text reads as "[None]", so the placemarker never shows blank.
std::string AlertServicePack() {
  std::string text = servicePackText();
  return text.empty() ? "[None]" : text;
}

// Reads the key from kRecordSection of the record file itself; a missing key gives "N/A".
std::string ReadRecordString(const std::string &recordPath, const std::string &key) {
  return profile::getString(kRecordSection, key, "N/A", recordPath);
}

// A missing or unreadable key gives 0.
int ReadRecordNumber(const std::string &recordPath, const std::string &key) {
  return profile::getInt(kRecordSection, key, 0, recordPath);
}

std::string ReadRecordMessage(const std::string &recordPath) {
  int size = ReadRecordNumber(recordPath, "MessageSize");
  std::string message = ReadRecordString(recordPath, "Message");
  // The buffer holds MessageSize + 4 characters and the terminator.
  std::size_t limit = size < 0 ? 4 : static_cast<std::size_t>(size) + 4;
  // Cuts the message to MessageSize + 4 characters: with MessageSize 10, a 20-character message
  // keeps 14. A negative size still allows 4, and a message already within the limit stays whole.
  if (message.size() > limit)
    message.resize(limit);
  return message;
}

} // namespace vltr::alerting

using namespace vltr::alerting;

// Every text field is cut to 255 characters, except the message (cut by its own size), the logged
// time (29) and the server name (not cut). A missing AlertLevel reads as 0 before
// LevelNumberFromMask sees it.
void FillPlacemarkerValues(const std::string &recordPath, vltr::PlacemarkerValues *values) {
  values->message = ReadRecordMessage(recordPath);
  values->title = ReadRecordString(recordPath, "ErrorTitle").substr(0, 255);
  values->loggedTime = ReadRecordString(recordPath, "Time").substr(0, 29);
  values->timeNow = FormatAlertTime();
  values->info1 = ReadRecordString(recordPath, "AdditionalInfo1").substr(0, 255);
  values->info2 = ReadRecordString(recordPath, "AdditionalInfo2").substr(0, 255);
  values->info3 = ReadRecordString(recordPath, "AdditionalInfo3").substr(0, 255);
  values->source = ReadRecordString(recordPath, "AppName").substr(0, 255);
  values->osName = vltr::osName().substr(0, 255);
  values->servicePack = AlertServicePack().substr(0, 255);
  values->serverName = AlertComputerName();
  values->level =
      LevelNumberFromMask(static_cast<std::uint32_t>(ReadRecordNumber(recordPath, "AlertLevel")));
}
