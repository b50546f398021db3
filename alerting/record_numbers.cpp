// Record numbering: StoredMsgNo is the last number used, MaxStoredMsgs the
// number of records kept. Runs under the alert-file lock, so the registry
// read-modify-write is never interleaved within the service.
//
// A record whose path is still in the pending list is never overwritten:
// the numbering passes over pending numbers (and numbers handed out whose
// records are not queued yet). When every number up to MaxStoredMsgs is
// pending, the alert is kept above the limit, at the lowest free number,
// rather than lost; the numbering comes back below the limit as soon as a
// number there is free again.
//
// The list's entries come from what this process last read or wrote of it
// (ListedEntriesLocked), so a number costs no read of the whole list: a
// pass of hundreds of alerts would otherwise read a list that grows with
// every alert, once per alert.
//
// Since the list alone decides which records are kept, StoredMsgNo is only
// where the search starts: a value that a crash of the machine set back to
// an earlier one makes the numbering reuse a delivered record sooner, never
// a listed one. Its write therefore skips the directory flush (alert_settings.cpp).
#include "alerting/alert_records.h"

#include "alerting/alert_settings.h"
#include "alerting/alert_state.h"
#include "alerting/pending_list.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"

#include <cstdint>
#include <set>
#include <string>

namespace vltr::alerting {

std::optional<int> RecordNumberOfPath(const std::string &path) {
  const std::string prefix = base::processState().settings.dataDirectory + "/PRQ";
  const std::string suffix = ".err";
  if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
      !path.ends_with(suffix))
    return std::nullopt;
  std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  if (digits.size() > 10 || digits.front() == '0')
    return std::nullopt;
  long long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > 0x7fffffff)
    return std::nullopt;
  return static_cast<int>(number);
}

int ReserveRecordNumber() {
  std::lock_guard lock(alertState().fileLock);
  int number = GetNextFileNo();
  alertState().numbersInFlight.insert(number);
  return number;
}

void ReleaseRecordNumber(int number) {
  alertState().numbersInFlight.erase(number);
}

int GetNextFileNo() {
  AlertState &state = alertState();
  RecordNumbering numbering = ReadRecordNumbering();
  const std::multiset<std::string> &listed = ListedEntriesLocked();
  auto taken = [&](std::uint64_t number) {
    return state.numbersInFlight.count(static_cast<int>(number)) != 0 ||
           listed.count(AlertRecordPath(static_cast<int>(number))) != 0;
  };

  const std::uint64_t maxStored = numbering.maxStored;
  std::uint64_t start = static_cast<std::uint64_t>(numbering.last) + 1;
  if (start > maxStored)
    start = 1;
  std::uint64_t next = 0;
  // At most one step more than there are taken numbers.
  for (std::uint64_t step = 0; step < maxStored && next == 0; ++step) {
    std::uint64_t candidate = (start - 1 + step) % maxStored + 1;
    if (!taken(candidate))
      next = candidate;
  }
  if (next != 0) {
    state.beyondLimitReported = false;
  } else {
    next = maxStored + 1;
    while (taken(next))
      ++next;
    if (!state.beyondLimitReported) {
      vlLog_Line(kLogWarning, kAlertModule, "GetNextFileNo", "sisi",
                 "Every alert record up to the limit of MaxStoredMsgs (",
                 static_cast<int>(maxStored),
                 ") still waits for delivery; new alerts are kept above the limit until "
                 "they are delivered, starting with record ",
                 static_cast<int>(next));
      state.beyondLimitReported = true;
    }
  }
  StoreRecordNumber(static_cast<std::uint32_t>(next));
  return static_cast<int>(next);
}

} // namespace vltr::alerting
