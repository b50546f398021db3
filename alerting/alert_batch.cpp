// AlertBatch: the batch of the calling thread and its durability point.
#include "alerting/alert_batch.h"

#include "alerting/alert_records.h"
#include "alerting/alert_settings.h"
#include "alerting/alert_state.h"
#include "foundation/durable_file.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vltr::alerting {

namespace {

// The calling thread's batch: open, and whether it queued an alert.
struct ThreadBatch {
  bool open = false;
  bool queued = false;
};

thread_local ThreadBatch threadBatch;

// Flushes the files (through the test seam when one is set); a failure is
// logged, and kept for the batch's commit to report.
int flushPaths(const std::set<std::string> &paths) {
  AlertState &state = alertState();
  const std::string &directory = base::processState().settings.dataDirectory;
  int error = state.flushAlertFiles ? state.flushAlertFiles(directory, paths)
                                    : FlushAlertFiles(directory, paths);
  if (error != 0)
    vlLog_Line(
        kLogError, kAlertModule, "NotifyError", "ssss", "Unable to flush the alert records of ",
        directory,
        " to disk; they are delivered but may be lost if the system stops: ", std::strerror(error));
  return error;
}

} // namespace

AlertBatch::AlertBatch() : outermost_(!threadBatch.open) {
  if (!outermost_)
    return;
  threadBatch.open = true;
  threadBatch.queued = false;
}

AlertBatch::~AlertBatch() {
  commit();
}

int AlertBatch::commit() {
  if (!outermost_ || committed_)
    return 0;
  committed_ = true;
  threadBatch.open = false;
  AlertState &state = alertState();
  int error = 0;
  {
    std::lock_guard lock(state.fileLock);
    FlushBatchedRecordsLocked();
    // Also a failure of a flush made for a rewrite of the list meanwhile:
    // the kernel reports a failed write-back once.
    if (threadBatch.queued) {
      error = state.batchFlushError;
      state.batchFlushError = 0;
    }
    // After the flush: StoredMsgNo never names a record that is not on disk.
    if (state.storedNumberDeferred)
      StoreRecordNumber(state.lastRecordNumber);
  }
  if (threadBatch.queued)
    base::processState().alertEvent.set();
  threadBatch.queued = false;
  return error;
}

bool InAlertBatch() {
  return threadBatch.open;
}

void NoteBatchedAlert(const std::string &recordPath, const std::string &listPath) {
  threadBatch.queued = true;
  AlertState &state = alertState();
  state.unflushedPaths.insert(recordPath);
  state.unflushedPaths.insert(listPath);
  ++state.unflushedGeneration;
}

int FlushBatchedRecordsLocked() {
  AlertState &state = alertState();
  if (state.unflushedPaths.empty())
    return 0;
  // Taken whatever the outcome: a failed write-back is reported once by
  // the kernel, and a second flush would not bring the data back.
  std::set<std::string> paths = std::move(state.unflushedPaths);
  state.unflushedPaths.clear();
  int error = flushPaths(paths);
  if (error != 0)
    state.batchFlushError = error;
  return error;
}

void FlushBatchedRecords() {
  AlertState &state = alertState();
  std::set<std::string> paths;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(state.fileLock);
    if (state.unflushedPaths.empty())
      return;
    // Left in place while the flush runs, so a commit meanwhile flushes
    // them itself rather than take them as flushed.
    paths = state.unflushedPaths;
    generation = state.unflushedGeneration;
  }
  int error = flushPaths(paths);
  std::lock_guard lock(state.fileLock);
  if (error != 0)
    state.batchFlushError = error;
  if (state.unflushedGeneration == generation)
    state.unflushedPaths.clear();
}

int FlushAlertFiles(const std::string &dataDirectory, const std::set<std::string> &paths) {
  // Measured on ext4: one fsync 4 to 15 ms, one syncfs 5 to 25 ms whatever
  // the number of files.
  constexpr std::size_t kFsyncEachLimit = 3;
  if (paths.size() > kFsyncEachLimit) {
    int fd = open(dataDirectory.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return errno;
    int error = syncfs(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
  }
  int firstError = 0;
  for (const std::string &path : paths) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int error = fd < 0 ? errno : (file::SyncFile(fd) == 0 ? 0 : errno);
    if (fd >= 0)
      close(fd);
    // A file removed since (a list emptied by delivery) leaves nothing to flush.
    if (error != 0 && error != ENOENT && firstError == 0)
      firstError = error;
  }
  return firstError;
}

} // namespace vltr::alerting
