// The alerting subsystem's process-wide state, kept in this one place: the
// alert counters, the settings read once (date format, templates, facts of
// the system), the record numbers this process knows, and what the pending
// list remembers between takes, with the locks that guard them.
#pragma once

#include "alerting/alert_record.h"
#include "alerting/alert_records.h"
#include "alerting/alert_settings.h"
#include "alerting/pending_list.h"
#include "settings/settings_table.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vltr::alerting {

struct AlertState {
  std::mutex fileLock;    // record numbering and the pending list
  std::mutex counterLock; // the alert counters below
  std::mutex emailLock;   // one SMTP conversation at a time on the e-mail path

  // Guarded by counterLock.
  std::uint32_t monitorAlertCount = 0;  // type 2 alerts since the last summary report
  std::uint32_t internalErrorCount = 0; // NotifyInternalError records, counter type 1

  // DateFormat for alert times: read on first use, kept for the process.
  std::once_flag dateFormatRead;
  int dateFormat = 1;

  // TitleText and MessageText: read on first use, kept for the process.
  std::mutex templateLock;
  bool templatesRead = false;
  AlertTemplates templates;

  // The operating system's name and release, read on first use.
  std::once_flag systemFactsRead;
  SystemFacts systemFacts;

  // Guarded by fileLock: the record numbering as this process last knew it,
  // for when the registry cannot be read, and the numbers handed out whose
  // records are not queued yet, which the numbering must not hand out again.
  std::uint32_t maxStoredMsgs = 0;
  std::uint32_t lastRecordNumber = 0;
  std::set<int> numbersInFlight;
  bool beyondLimitReported = false; // numbering above MaxStoredMsgs was logged

  // Guarded by fileLock: the group commit of AlertBatch (alert_batch.h).
  // The records and list that batches wrote and have not flushed yet, and a
  // StoredMsgNo that is newer in lastRecordNumber than in the registry.
  std::set<std::string> unflushedPaths;
  std::uint64_t unflushedGeneration = 0; // counts the additions to unflushedPaths
  int batchFlushError = 0;               // a failed flush, for the next commit to report
  bool storedNumberDeferred = false;
  // Flushes the files of the data directory (FlushAlertFiles); a seam for
  // tests that count or fail the flushes. None: FlushAlertFiles itself.
  int (*flushAlertFiles)(const std::string &dataDirectory,
                         const std::set<std::string> &paths) = nullptr;

  // Guarded by fileLock: a pending entry that was handed to
  // delivery but could not be removed from the list. It is not handed out
  // again; the next take tries once more to remove it.
  std::string undeletedPendingHead;
  // Guarded by fileLock: the pending list's entries as this process last
  // read or wrote them (ListedEntriesLocked).
  ListedEntries listed;

  // The notification thread's only: entries it delivered but could not
  // remove from the list. They are not delivered again; the next delivery
  // pass removes them first and delivers nothing until it can.
  std::vector<PendingDelivery> deliveredUnremoved;
  // The notification thread's only: a record waits for a readable registry
  // and that was logged.
  bool deliveryWaiting = false;

  // The Alert Engine, which sits above alerting: set by the service at
  // start-up, called for every alert that is not "log only".
  std::function<void(const AlertRecord &)> alertEngine;

  // The notification thread's only: the alert log's record limit, read when
  // the thread starts, and the appends since its last trimming rewrite.
  std::uint32_t alertLogLimit = settings::describe(settings::kMaxStoredMsgs).defaultNumber;
  int alertLogAppends = 0;

  // The database settings, read at the first alert and kept for the process.
  std::mutex databaseSettingsLock;
  bool databaseSettingsRead = false;
  DatabaseSettings databaseSettings;

  // Rebuilds the web errors data after alerts were delivered: set by the web
  // server's thread when it starts, read by the notification thread.
  std::atomic<void (*)()> errorPageBuilder{nullptr};
};

AlertState &alertState();

// Counts one alert of the given type (only type 2 is counted as monitor-specific).
void CountAlert(int errorType);
// Counts one internal error under its counter type.
void CountInternalError(int counterType);
// The monitor-specific alert count, and its reset by the summary report.
std::uint32_t MonitorAlertCount();
std::uint32_t TakeMonitorAlertCount();

} // namespace vltr::alerting
