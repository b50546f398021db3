// The pending list "Unsent.prq": full paths of the alert records that wait
// for delivery, one per line, oldest first, each at most once.
//
// Every change is durable before it returns (an append inside an AlertBatch
// is made durable at the batch's end, alert_batch.h): an append is fsynced, and the
// removal of an entry writes the rest to "Unsent.tmp.prq" beside the list,
// fsyncs it and renames it over the list, so a crash leaves either the old
// or the new list, never an empty or half-written one.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vltr::alerting {

// <data directory>/Unsent.prq and the temporary file beside it.
std::string PendingListPath();
std::string PendingListTemporaryPath();

// The notification thread's take: the oldest entry, already removed from
// the list. An entry that could not be removed is handed out once; until it
// can be removed, later takes report nothing to do rather than repeat it.
std::optional<std::string> TakeNextPendingRecord();

// An entry handed to delivery, with the text its record held just before
// (none: the record could not be read) and the stamp of its file then.
struct PendingDelivery {
  std::string path;
  std::optional<std::string> recordText;
  std::optional<std::string> stamp;
};

// For a consumer that removes entries only after delivering them, several
// at a time: the oldest entries, at most limit, left in place, each with
// its record's text read now. Entries of delivered are passed over unless
// their record changed since; a change is seen from the file's stamp, so a
// delivered record is opened once.
std::vector<PendingDelivery> PeekPendingRecords(std::size_t limit,
                                                const std::vector<PendingDelivery> &delivered = {});

// Removes the delivered entries in one rewrite, except an entry whose record
// changed since it was read (its stamp differs): a record is not written
// again while it is listed, but one written by another process or by hand
// holds an alert that is still to be delivered. False, with the list
// unchanged, when the list cannot be rewritten.
bool RemoveDeliveredRecords(const std::vector<PendingDelivery> &delivered);

// What the pending list held when this process last read or wrote it, and
// the identity of the file then (device, inode, size, modification time).
// The numbering and NotifyError's lookup ask it for every alert; the file
// is read again only when its identity changed, that is when someone else
// (another process, a test, an editor) changed it, so an alert does not
// cost a read of the whole list.
struct ListedEntries {
  bool known = false;
  std::string listPath;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::multiset<std::string> entries;
};

// The entries of the pending list, read again only when the file changed
// since this process last read or wrote it. Under the alert-file lock.
const std::multiset<std::string> &ListedEntriesLocked();

// The entries in list order (for pages and checks).
std::vector<std::string> ReadPendingRecords();
// The same for a caller that holds the alert-file lock already.
std::vector<std::string> ReadPendingRecordsLocked();

// A list line as an entry: cut at its first control character.
std::string PendingEntryFromLine(const std::string &line);

// True when the list holds the record path. Creates a missing list.
bool CheckFileForFile(const std::string &listPath, const std::string &recordPath);
// Appends the record path as the list's last line (creating the list); 1 on success.
int AddToUnsentMsgFile(const std::string &recordPath, const std::string &listPath);
// The same, flushed to disk only when flush is set; true on success.
bool AppendPendingEntry(const std::string &recordPath, const std::string &listPath, bool flush);
// Replaces the list by the remaining text through the temporary file; 1 on
// success, 0 (list unchanged) when the temporary file cannot be written.
// Records that a batch has not flushed yet are flushed first.
int ReplaceWithRemainingFile(const std::string &remaining, const std::string &listPath,
                             const std::string &temporaryPath);

} // namespace vltr::alerting
