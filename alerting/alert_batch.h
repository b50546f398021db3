// Group commit of the alerts one thread raises in a row (a monitoring pass).
//
// Alone, an alert is durable when NotifyError returns: its record and its
// pending-list line are fsynced and StoredMsgNo is written through the
// registry's atomic replace, three flushes of up to several ms each. A
// pass in which hundreds of printers report would spend seconds on them.
// Inside an AlertBatch, NotifyError on the batch's thread writes the record
// and appends the list line without flushing them, and keeps StoredMsgNo
// in memory; the batch ends with one durability point:
//   1. one flush of every record and list line of the batch: one syncfs()
//      of the data directory's file system, or for a few files their
//      fsyncs, the cheaper of the two here;
//   2. StoredMsgNo written once, after the records it counts;
//   3. the alert event set, so the notification thread is woken once.
// What write() has handed to the kernel survives a crash of the process,
// so a killed service still finds every record and list line of the batch
// at its next start; only a crash of the machine before the batch ends can
// lose them.
//
// While records are unflushed, nothing that names them is made durable
// first: a rewrite of the pending list (by the notification thread) flushes
// them before it writes a list that names them, and
// StoredMsgNo is written only after the flush. The list line and the record
// of one alert can still reach the disk in either order through the kernel's
// own write-back, so delivery passes over a listed record that a crash left
// empty (notification.cpp).
//
// The notification thread may deliver a batch's alerts before the batch
// ends (it looks at the list once a second). Every change it makes to the
// list happens under the alert-file lock, as the batch's appends do, so a
// line appended by the batch is never lost by a rewrite.
//
// A reboot response inside a pass goes through the system's orderly
// shutdown, which flushes the file systems, so the pass's alerts outlive it.
//
// A flush that fails (a write-back error of the disk) is logged and returned
// by commit(); the alerts of the batch are still delivered from what the
// kernel holds, since withholding them would help nobody, but they are not
// known to be on disk. A rewrite of the list whose flush fails goes ahead
// the same way, the failure logged.
//
// Other threads (web pages raising alerts) are not part of the batch and
// keep the per-alert durability. A batch begun while one is open on the
// same thread joins the outer one.
#pragma once

#include <set>
#include <string>

namespace vltr::alerting {

class AlertBatch {
public:
  AlertBatch();
  // Ends the batch with commit() unless that was done.
  ~AlertBatch();
  AlertBatch(const AlertBatch &) = delete;
  AlertBatch &operator=(const AlertBatch &) = delete;

  // The durability point; 0, or the errno value of a failed flush (logged).
  // A batch that raised nothing flushes nothing. Later calls return 0.
  int commit();

private:
  bool outermost_;
  bool committed_ = false;
};

// True while the calling thread is inside an AlertBatch.
bool InAlertBatch();

// Notes that the calling thread's batch wrote a record and its list line
// without flushing them: the flush, the StoredMsgNo write and the event are
// due at its end. Called under the alert-file lock.
void NoteBatchedAlert(const std::string &recordPath, const std::string &listPath);

// Flushes the records and list lines that batches have written and not yet
// flushed, so a durable rewrite of the pending list never names a record
// that a machine crash could lose. Called under the alert-file lock; 0 or
// an errno value (logged).
int FlushBatchedRecordsLocked();

// The same before the alert-file lock is taken for a rewrite, without
// holding it during the flush, so a batch raising alerts meanwhile does not
// wait for it; what is written during the flush is left for the flush
// under the lock, which then has little to do.
void FlushBatchedRecords();

// Makes the files durable: a few are fsynced one by one, more at once
// with one syncfs() of the data directory's file system, whose cost does
// not grow with their number. 0 or the first errno value.
int FlushAlertFiles(const std::string &dataDirectory, const std::set<std::string> &paths);

} // namespace vltr::alerting
