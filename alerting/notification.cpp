// The notification thread.
//
// A record is removed from the pending list only after its delivery, so a
// service killed in the middle of a delivery finds the record still pending
// at its next start and delivers it then (at worst a second time); taking
// it off the list before delivery would lose it.
//
// Removal is a durable rewrite of the whole list (two fsyncs), which costs
// more than an e-mail to a nearby server. Delivered entries are therefore
// removed in batches, one rewrite for up to kBatchEntries of them or for
// what was delivered in kBatchTime: a kill re-delivers at most one batch,
// and loses nothing. A record whose number comes round again while its
// entry waits for the rewrite holds a new alert and stays listed
// (RemoveDeliveredRecords).
//
// Besides the alert event the thread looks at the pending list about once
// a second: entries queued by another process (a second service instance,
// a test fixture) have no way to set this process's event.
//
// A listed record that is empty was cut short by a crash of the machine
// (its list line reached the disk, its text did not: alert_batch.h); it
// holds no alert, so it is logged and removed rather than delivered as an
// alert of "N/A" texts.
//
// A registry that cannot be read (an editor saving it in place) is not an
// empty configuration: a record whose contacts cannot be read stays listed,
// with the records after it, and the pass ends; the once-a-second look
// tries again, so nothing counts as delivered that was not.
#include "alerting/notification.h"

#include "alerting/alert_data_file.h"
#include "alerting/alert_log.h"
#include "alerting/alert_record.h"
#include "alerting/alert_records.h"
#include "alerting/alert_settings.h"
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "alerting/database_log.h"
#include "alerting/email.h"
#include "alerting/netsend.h"
#include "alerting/pending_list.h"
#include "foundation/vlTRLog.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"

#include <chrono>
#include <sys/stat.h>

namespace vltr::alerting {

namespace {

constexpr int kAlertActionLogOnly = 1;
constexpr int kWaitSliceMs = 200;
constexpr int kSlicesPerListLook = 5;
constexpr std::size_t kBatchEntries = 32;
constexpr auto kBatchTime = std::chrono::seconds(1);
// How long a drained list is watched for one more alert before the rewrite:
// alerts of a burst then share it, and a lone alert waits no longer.
constexpr int kLingerMs = 20;

void report(const std::string &text) {
  runtime::PublishActivity(runtime::kActivityAlertNotify, text);
}

// Logs the failure of a channel and records it for the error pages; never
// queued, so a failing channel cannot raise a further alert.
void raiseAlertingError(const char *text) {
  vlLog_Line(kLogError, kAlertModule, "TriggerAlertFromFile", "s", text);
  NotifyInternalError(1, "Alerting Error", "Alerting Error", text);
}

// The record of a pending entry, from the text read when it was peeked.
AlertRecord recordOf(const PendingDelivery &entry) {
  if (!entry.recordText)
    return ParseAlertRecord(entry.path, "");
  return ParseAlertRecord(entry.path, *entry.recordText);
}

// Logs the first record of a spell that waits for a readable registry.
void reportWaiting(const AlertRecord &record) {
  AlertState &state = alertState();
  if (state.deliveryWaiting)
    return;
  state.deliveryWaiting = true;
  vlLog_Line(kLogWarning, kAlertModule, "AlertNotification", "sss",
             "The alerting contacts cannot be read from the registry; the alert ",
             record.errorTitle, " and those after it wait for delivery until they can");
}

// True (logged) for an entry whose record is there but empty.
bool emptyRecord(const PendingDelivery &entry) {
  if (!entry.recordText || !entry.recordText->empty())
    return false;
  vlLog_Line(kLogWarning, kAlertModule, "AlertNotification", "sss", "The alert record ", entry.path,
             " is empty (the system stopped before it was written) and is not delivered");
  return true;
}

bool pendingListHasEntries() {
  struct stat info {};
  return stat(PendingListPath().c_str(), &info) == 0 && info.st_size > 0;
}

} // namespace

int DeliverPendingAlerts() {
  base::ProcessState &h = base::processState();
  std::vector<PendingDelivery> &unremoved = alertState().deliveredUnremoved;
  // Delivered already, but the list could not be rewritten then: remove
  // them before anything else is delivered, rather than deliver them again.
  if (!unremoved.empty()) {
    if (!RemoveDeliveredRecords(unremoved))
      return 0;
    unremoved.clear();
  }
  using Clock = std::chrono::steady_clock;
  int delivered = 0;
  std::vector<PendingDelivery> done; // delivered, still listed
  Clock::time_point batchStart;
  bool stopping = false;
  for (;;) {
    // Reset before looking, so an alert queued after the look sets it again.
    h.alertEvent.reset();
    std::vector<PendingDelivery> batch = PeekPendingRecords(kBatchEntries - done.size(), done);
    if (batch.empty() && !done.empty() && !stopping && Clock::now() - batchStart < kBatchTime &&
        h.alertEvent.wait(kLingerMs))
      continue; // another alert came: deliver it before the rewrite
    if (done.empty())
      batchStart = Clock::now();
    bool waiting = false;
    for (PendingDelivery &entry : batch) {
      if (emptyRecord(entry)) {
        done.push_back(std::move(entry));
        continue;
      }
      report("------------ Alert notification detected ------------");
      AlertRecord record = recordOf(entry);
      if (TriggerAlert(record) == Delivery::Waiting) {
        reportWaiting(record);
        waiting = true;
        break;
      }
      alertState().deliveryWaiting = false;
      AppendToAlertLog(record);
      report("------------ Alert notification complete ------------");
      ++delivered;
      done.push_back(std::move(entry));
      stopping = h.stopEvent.isSet();
      if (stopping || Clock::now() - batchStart >= kBatchTime)
        break;
    }
    const bool full = done.size() >= kBatchEntries || Clock::now() - batchStart >= kBatchTime;
    if (!batch.empty() && !full && !stopping && !waiting)
      continue;
    if (!RemoveDeliveredRecords(done)) {
      unremoved = std::move(done);
      return delivered;
    }
    done.clear();
    if (batch.empty() || stopping || waiting)
      return delivered;
  }
}

Delivery TriggerAlert(const AlertRecord &record) {
  const bool logOnly = record.alertAction == kAlertActionLogOnly;
  Recipients<EmailRecipient> email;
  Recipients<std::string> names;
  if (!logOnly) {
    // Read before anything is sent, so a record that must wait has not
    // reached anybody yet.
    email = EmailRecipientsFor(record.alertLevel);
    names = NetSendRecipientsFor(record.alertLevel);
    if (!email.readable || !names.readable || (!email.list.empty() && !ReadSmtpDefaults().readable))
      return Delivery::Waiting;
  }
  report("Triggering alert " + record.errorTitle);
  if (!logOnly) {
    report("Processing configured e-mail alerts");
    if (!SendEMailAlert(record, email.list))
      raiseAlertingError(
          "One or more errors occurred when sending e-mail notification. Please check that your "
          "SMTP server is running, the Trelli Monitor's alert configuration and the Velorin log "
          "file");
    if (!SendNetworkMessageAlert(record, names.list))
      raiseAlertingError("One or more errors occurred when sending network message "
                         "notification. Please check the Velorin log file & Configuration "
                         "Utility settings");
  }
  // The alert data file and the database row, then the Alert Engine.
  WriteAlertDataFile(record);
  WriteAlertToDatabase(record);
  if (!logOnly && alertState().alertEngine)
    alertState().alertEngine(record);
  return Delivery::Done;
}

void RunAlertNotification() {
  base::ProcessState &h = base::processState();
  report("Starting Alert Notification handler");
  StartAlertLog();
  for (;;) {
    if (DeliverPendingAlerts() > 0 && h.settings.enableWebReports)
      if (void (*rebuild)() = alertState().errorPageBuilder.load())
        rebuild();
    if (h.stopEvent.isSet()) {
      vlLog_Line(kLogProgress, kAlertModule, "AlertNotification", "s",
                 "The Trelli Monitor is being shutdown");
      return;
    }
    report("Waiting for notification");
    for (int slice = 1;; ++slice) {
      if (h.alertEvent.wait(kWaitSliceMs)) {
        h.alertEvent.reset();
        break;
      }
      if (h.stopEvent.isSet())
        return;
      if (slice % kSlicesPerListLook == 0 && pendingListHasEntries())
        break;
    }
  }
}

int TriggerAlertFromFile(const std::string &recordPath) {
  TriggerAlert(ReadAlertRecord(recordPath));
  return 1;
}

} // namespace vltr::alerting
