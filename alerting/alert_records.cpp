// NotifyError and NotifyInternalError: writing an alert record and, for
// NotifyError, queuing it for delivery.
//
// A record for which NotifyError returned 1 survives a crash of the service
// until the notification thread takes it: the whole record is written as a
// new file in one write and fsynced, and only then is the path appended to
// the pending list and fsynced. A record number is only reused once its
// record has left the list, so the record is created afresh rather than
// renamed over: the fsync of a new file makes its directory entry durable on
// Linux file systems (ext4 with or without a journal, xfs, btrfs), where a
// rename would need the directory fsynced as well. An alert thus costs three
// fsyncs: record, list, StoredMsgNo.
#include "alerting/alert_records.h"

#include "alerting/alert_record.h"
#include "alerting/alert_state.h"
#include "alerting/alert_time.h"
#include "alerting/pending_list.h"
#include "base/process_state.h"
#include "console/activity.h"
#include "console/console_table.h"
#include "outside/durable_file.h"
#include "outside/vlTRLog.h"
#include "platform/clock.h"
#include "platform/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace vltr::alerting {

namespace {

constexpr std::size_t kTitleReadLimit = 260;

// The record being written: its number and path, the time of the call, the
// texts as stored and its keys in the order they are stored.
struct NewRecord {
  int number = 0;
  std::string path;
  std::string time;
  std::string title;
  std::string message;
  std::vector<std::pair<std::string, std::string>> entries;
};

void writeKey(NewRecord &record, const char *key, const std::string &value) {
  record.entries.emplace_back(key, value);
}

// Steps shared by both entry points: number, path and the first keys.
NewRecord startRecord(const std::string &message, const std::string &title) {
  NewRecord record;
  record.time = FormatAlertTime();
  record.number = ReserveRecordNumber();
  record.path = AlertRecordPath(record.number);
  // Stored as the profile functions store it: a line break is a blank.
  record.title = CutRecordValue(title);
  for (char &c : record.title)
    if (c == '\r' || c == '\n')
      c = ' ';
  record.message = CutRecordValue(message);
  writeKey(record, "Message", record.message);
  writeKey(record, "MessageSize", std::to_string(record.message.size()));
  return record;
}

// The record's text as the profile functions read it.
std::string recordText(const NewRecord &record) {
  ini::IniDocument document = ini::IniDocument::parse("");
  for (const auto &[key, value] : record.entries)
    document.setValue(kRecordSection, key, value);
  return document.serialize();
}

// Writes text as a new file at path, replacing the delivered record that
// held the number before.
bool createRecordFile(const std::string &path, const std::string &text) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return false;
  bool written = file::WriteAll(fd, text) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written)
    unlink(path.c_str());
  return written;
}

// Writes the record; false (logged, number released) when it cannot be.
bool commitRecord(const NewRecord &record, const char *function) {
  if (createRecordFile(record.path, recordText(record)))
    return true;
  {
    std::lock_guard lock(alertState().fileLock);
    ReleaseRecordNumber(record.number);
  }
  vlLog_Write(kLogError, 0, nullptr, kAlertModule, function, "ss",
              "Unable to write the error message to the file ", record.path);
  return false;
}

void writeCommonKeys(NewRecord &record, const std::string &source) {
  writeKey(record, "UserID", base::processState().computerName);
  writeKey(record, "Time", record.time);
  writeKey(record, "AppName", CutRecordValue(source));
  writeKey(record, "Origin", "50");
  writeKey(record, "Sent", "N");
  writeKey(record, "RunningTime", std::to_string(tickCount() / 1000));
}

// The console hears of the title as it was stored; it was just written, so
// it is taken from memory.
void reportStoredTitle(const NewRecord &record, const char *reportText) {
  console::ReportConsoleActivity(console::kActivityAlertNotify,
                                 reportText + record.title.substr(0, kTitleReadLimit - 1));
}

void writeClosingKeys(NewRecord &record) {
  writeKey(record, "APILogged", "N");
  writeKey(record, "LoggedOn", "N/A");
  writeKey(record, "TestID", "N/A");
  writeKey(record, "ErrorXStatus", "5");
}

void notifyConsoles(const NewRecord &record) {
  if (!base::processState().settings.enableConsoleSupport)
    return;
  ManageConsoleClient(console::kConsoleNotifyAlert, "", 0, record.time, record.title,
                      record.message);
}

// Queues the record unless it is queued already, and hands its number back
// to the numbering, which from now on sees it in the list.
bool queueRecord(const NewRecord &record) {
  std::string listPath = PendingListPath();
  std::lock_guard lock(alertState().fileLock);
  bool queued =
      CheckFileForFile(listPath, record.path) || AddToUnsentMsgFile(record.path, listPath) == 1;
  ReleaseRecordNumber(record.number);
  return queued;
}

} // namespace

int NotifyError(int errorType, int levelMask, int action, const std::string &title,
                const std::string &source, std::string &message,
                const std::optional<std::string> &info1, const std::optional<std::string> &info2,
                const std::optional<std::string> &info3, int autoResponse) {
  CleanAlertText(message);
  NewRecord record = startRecord(message, title);
  writeKey(record, "ErrorType", std::to_string(errorType));
  writeKey(record, "AlertLevel", std::to_string(levelMask));
  writeKey(record, "AlertAction", std::to_string(action));
  writeKey(record, "Auto-Response", autoResponse == 1 ? "1" : "0");
  writeCommonKeys(record, source);
  writeKey(record, "ErrorTitle", record.title);
  if (info1)
    writeKey(record, "AdditionalInfo1", CutRecordValue(*info1));
  if (info2)
    writeKey(record, "AdditionalInfo2", CutRecordValue(*info2));
  if (info3)
    writeKey(record, "AdditionalInfo3", CutRecordValue(*info3));
  writeClosingKeys(record);
  if (!commitRecord(record, "NotifyError"))
    return 0;
  reportStoredTitle(record, "Recording alert information for check ");
  CountAlert(errorType);
  queueRecord(record);
  vltr::base::processState().alertEvent.set();
  notifyConsoles(record);
  return 1;
}

int NotifyError(int errorType, int levelMask, int action, const std::string &title,
                const std::string &source, const std::string &message,
                const std::optional<std::string> &info1, const std::optional<std::string> &info2,
                const std::optional<std::string> &info3, int autoResponse) {
  std::string cleaned = message;
  return NotifyError(errorType, levelMask, action, title, source, cleaned, info1, info2, info3,
                     autoResponse);
}

int NotifyInternalError(int counterType, const std::string &title, const std::string &source,
                        const std::string &message) {
  std::string cleaned = message;
  CleanAlertText(cleaned);
  NewRecord record = startRecord(cleaned, title);
  writeKey(record, "ErrorType", std::to_string(kErrorTypeInternal));
  writeCommonKeys(record, source);
  writeKey(record, "ErrorTitle", record.title);
  writeClosingKeys(record);
  if (!commitRecord(record, "NotifyInternalError"))
    return 0;
  {
    std::lock_guard lock(alertState().fileLock);
    ReleaseRecordNumber(record.number);
  }
  reportStoredTitle(record, "Recording internal/configuration error information for check ");
  CountInternalError(counterType);
  notifyConsoles(record);
  return 1;
}

} // namespace vltr::alerting
