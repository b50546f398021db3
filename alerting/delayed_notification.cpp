// The delayed notification thread and the send of one marked record.
#include "alerting/delayed_notification.h"

#include "alerting/alert_record.h"
#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "alerting/email.h"
#include "config_stores/profile.h"
#include "foundation/vlTRLog.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"

#include <dirent.h>
#include <memory>
#include <mutex>
#include <strings.h>
#include <vector>

namespace vltr::alerting {

namespace {

// The record files of the data directory ("PRQ*.err", any case), in the
// order the directory lists them.
std::vector<std::string> recordFiles(const std::string &directory) {
  std::vector<std::string> paths;
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(directory.c_str()), closedir);
  if (!dir)
    return paths;
  while (const dirent *entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    // Prefix and suffix are compared without regard to case, and seven characters is exactly "PRQ"
    // plus ".err", so the two checks never overlap and the suffix offset stays in range:
    // "prq12.ERR" (9) passes, "PRQ.er" (6) does not. An unreadable directory yields no paths.
    if (name.size() >= 7 && strncasecmp(name.c_str(), "PRQ", 3) == 0 &&
        strcasecmp(name.c_str() + name.size() - 4, ".err") == 0)
      paths.push_back(directory + "/" + name);
  }
  return paths;
}

void report(const std::string &text) {
  runtime::PublishActivity(runtime::kActivityDelayedAlertNotify, text);
}

} // namespace

std::uint32_t ReadDelayedCheckInterval() {
  return settings::readNumber(settings::kDelayedSmtpCheckInterval);
}

int ScanForDelayedNotifications() {
  base::ProcessState &h = base::processState();
  int sent = 0;
  for (const std::string &path : recordFiles(h.settings.dataDirectory)) {
    int result = 0;
    bool marked = false;
    {
      std::lock_guard lock(alertState().fileLock);
      // The record is read here only to count it. The mark compared is the first nine characters
      // of SMTPDelayed, so "true" or "TRUE" counts while "TRUE " or "Yes" does not. The lock spans
      // this read and the whole send, SMTP conversation included.
      marked = strcasecmp(ReadAlertRecord(path).smtpDelayed.substr(0, 9).c_str(), "TRUE") == 0;
      result = SendDelayedNotification(path);
    }
    // A failed send (0) ends the scan and leaves later records for the next interval; the stop
    // event is checked after every record, so shutdown waits for at most one send.
    if (result == 0 || h.stopEvent.isSet())
      break;
    sent += marked ? 1 : 0;
  }
  return sent;
}

void RunDelayedAlertNotification() {
  base::ProcessState &h = base::processState();
  const std::uint32_t minutes = ReadDelayedCheckInterval();
  if (minutes == 0)
    return;
  report("Starting Delayed Notification handler");
  for (;;) {
    if (h.stopEvent.isSet())
      break;
    report("Checking for delayed e-mails");
    ScanForDelayedNotifications();
    // The interval is widened to 64 bits before the multiply: as 32-bit values, 100000 minutes *
    // 60000 = 6,000,000,000 would wrap. A true return means the stop event was set, which ends the
    // loop without another scan.
    if (h.stopEvent.wait(static_cast<long long>(minutes) * 60000))
      break;
  }
  vlLog_Line(kLogProgress, "vlTRDelayedAlertNotification", "DelayedAlertNotification", "s",
             "The Trelli Monitor is being shutdown");
}

int SendDelayedNotification(const std::string &recordPath) {
  std::string mark = ReadAlertRecord(recordPath).smtpDelayed.substr(0, 9);
  if (strcasecmp(mark.c_str(), "TRUE") != 0)
    return 1;
  if (SendEMailMessageFromFile(recordPath) != 1)
    return 0;
  runtime::PublishActivity(runtime::kActivityDelayedAlertNotify,
                           "Sending delayed notification e-mail for the file " + recordPath);
  // The mark is cleared only after a successful send; if this write fails the record stays marked
  // and is e-mailed again at the next scan, yet the result is still 1.
  if (!vltr::profile::writeString(kRecordSection, "SMTPDelayed", "FALSE", recordPath))
    vlLog_Line(kLogError, "vlTRDelayedAlertNotification", "SendDelayedNotification", "ss",
               "Unable to clear the delayed e-mail mark of ", recordPath);
  return 1;
}

} // namespace vltr::alerting
