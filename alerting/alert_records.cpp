// NotifyError and NotifyInternalError: writing an alert record and, for
// NotifyError, queuing it for delivery.
//
// A record for which NotifyError returned 1 survives a crash of the service
// or of the machine until the notification thread takes it. An alert alone
// costs three flushes, in this order:
//   1. StoredMsgNo, written under the alert-file lock when the number is
//      taken: the state file's new generation is flushed before it is
//      put in place, the directory is not. A crash of the machine may
//      bring back the previous StoredMsgNo, never a damaged state file;
//      the numbering passes over every listed record whatever StoredMsgNo
//      says (record_numbers.cpp), so the earlier number reuses a delivered
//      record sooner and overwrites no alert that waits for delivery. It is
//      in place before the record appears, not written beside it: another
//      process numbering its own alert (the utility, a second instance)
//      learns only from StoredMsgNo that the number of a record that is not
//      listed (an internal error, a delivered alert) is taken.
//   2. The whole record, written in one write and flushed. A record number
//      is only reused once its record has left the list, so the record is
//      written in place (the old record's file rewritten, or a new file
//      created) rather than renamed over: the flush of a new file makes its
//      directory entry durable on Linux file systems (ext4 with or without
//      a journal, xfs, btrfs), where a rename would need the directory
//      flushed as well.
//   3. Only then the path appended to the pending list and flushed, so the
//      list never names a record that a crash could lose or leave holding
//      the alert that had the number before.
// Inside an AlertBatch (alert_batch.h) the same writes are made without the
// flushes, and the batch's end makes them durable together.
#include "alerting/alert_records.h"

#include "alerting/alert_batch.h"
#include "alerting/alert_record.h"
#include "alerting/alert_state.h"
#include "alerting/alert_time.h"
#include "alerting/pending_list.h"
#include "config_stores/ini_file.h"
#include "foundation/clock.h"
#include "foundation/durable_file.h"
#include "foundation/vlTRLog.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// The old record of the number, opened for a rewrite in place when it is
// a plain file of ours with no other name; else -1. *size is its size.
int openOldRecord(const std::string &path, std::size_t *size) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return -1;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
      info.st_uid == geteuid()) {
    *size = static_cast<std::size_t>(info.st_size);
    return fd;
  }
  close(fd);
  return -1;
}

// Writes text as the record file at path, replacing the delivered record
// that held the number before; flushed unless a batch flushes it later.
//
// The old file is overwritten in place, neither unlinked nor truncated to
// nothing first: freeing its blocks costs milliseconds on a disk mounted
// with discard, hundreds of times the write. A shorter record is written
// padded with blank lines to the old size, which readers pass over, and
// then cut to its length, so a reader or a crash in between finds the new
// record whole, never the new one's head on the old one's tail. Anything
// else at the path (a link, another owner's file) is removed and the record
// created afresh.
bool createRecordFile(const std::string &path, const std::string &text, bool flush) {
  std::size_t oldSize = 0;
  int fd = openOldRecord(path, &oldSize);
  if (fd < 0) {
    unlink(path.c_str());
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    oldSize = 0;
  }
  if (fd < 0)
    return false;
  bool written = oldSize <= text.size()
                     ? file::WriteAll(fd, text)
                     : file::WriteAll(fd, text + std::string(oldSize - text.size(), '\n')) &&
                           ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  written = written && (!flush || file::SyncFile(fd) == 0);
  written = close(fd) == 0 && written;
  if (!written)
    unlink(path.c_str());
  return written;
}

// Writes the record, flushed unless a batch flushes it with its list line;
// false (logged, number released) when it cannot be written.
bool commitRecord(const NewRecord &record, const char *function, bool flush) {
  if (createRecordFile(record.path, recordText(record), flush))
    return true;
  {
    std::lock_guard lock(alertState().fileLock);
    ReleaseRecordNumber(record.number);
  }
  vlLog_Line(kLogError, kAlertModule, function, "ss",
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
  runtime::PublishActivity(runtime::kActivityAlertNotify,
                           reportText + record.title.substr(0, kTitleReadLimit - 1));
}

void writeClosingKeys(NewRecord &record) {
  writeKey(record, "APILogged", "N");
  writeKey(record, "LoggedOn", "N/A");
  writeKey(record, "TestID", "N/A");
  writeKey(record, "ErrorXStatus", "5");
}

// Queues the record unless it is queued already, and hands its number back
// to the numbering, which from now on sees it in the list. In a batch the
// list line is flushed with the record at the batch's end.
bool queueRecord(const NewRecord &record) {
  std::string listPath = PendingListPath();
  const bool batched = InAlertBatch();
  std::lock_guard lock(alertState().fileLock);
  bool queued = CheckFileForFile(listPath, record.path) ||
                AppendPendingEntry(record.path, listPath, !batched);
  if (batched)
    NoteBatchedAlert(record.path, listPath);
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
  if (!commitRecord(record, "NotifyError", !InAlertBatch()))
    return 0;
  reportStoredTitle(record, "Recording alert information for check ");
  CountAlert(errorType);
  queueRecord(record);
  // A batch wakes the notification thread once its alerts are on disk.
  if (!InAlertBatch())
    vltr::base::processState().alertEvent.set();
  runtime::PublishAlert(record.time, record.title, record.message);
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
  // Never queued, so never part of a batch's flush: flushed on its own.
  if (!commitRecord(record, "NotifyInternalError", true))
    return 0;
  {
    std::lock_guard lock(alertState().fileLock);
    ReleaseRecordNumber(record.number);
  }
  reportStoredTitle(record, "Recording internal/configuration error information for check ");
  CountInternalError(counterType);
  runtime::PublishAlert(record.time, record.title, record.message);
  return 1;
}

} // namespace vltr::alerting
