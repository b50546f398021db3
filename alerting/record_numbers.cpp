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
#include "alerting/alert_records.h"

#include "alerting/alert_settings.h"
#include "alerting/alert_state.h"
#include "alerting/pending_list.h"
#include "base/process_state.h"
#include "outside/vlTRLog.h"

#include <cstdint>
#include <set>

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
  std::set<std::uint64_t> taken(state.numbersInFlight.begin(), state.numbersInFlight.end());
  for (const std::string &entry : ReadPendingRecordsLocked())
    if (std::optional<int> number = RecordNumberOfPath(entry))
      taken.insert(static_cast<std::uint64_t>(*number));

  const std::uint64_t maxStored = numbering.maxStored;
  std::uint64_t start = static_cast<std::uint64_t>(numbering.last) + 1;
  if (start > maxStored)
    start = 1;
  std::uint64_t next = 0;
  // At most one step more than there are taken numbers.
  for (std::uint64_t step = 0; step < maxStored && next == 0; ++step) {
    std::uint64_t candidate = (start - 1 + step) % maxStored + 1;
    if (taken.count(candidate) == 0)
      next = candidate;
  }
  if (next != 0) {
    state.beyondLimitReported = false;
  } else {
    next = maxStored + 1;
    while (taken.count(next) != 0)
      ++next;
    if (!state.beyondLimitReported) {
      vlLog_Write(kLogWarning, 0, nullptr, kAlertModule, "GetNextFileNo", "sisi",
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
