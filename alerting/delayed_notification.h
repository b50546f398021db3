// Delayed e-mails: at a configured interval the stored alert records are
// scanned and every record marked SMTPDelayed = "TRUE" (any case) is e-mailed
// again and then marked "FALSE". Nothing in the service sets the mark; an
// administrator or another tool does.
#pragma once

#include <cstdint>
#include <string>

namespace vltr::alerting {

// "DelayedSMTPCheckInterval" of the Contacts key in minutes; 0 when missing.
std::uint32_t ReadDelayedCheckInterval();

// One scan of the data directory's records, each under the alert-file lock;
// a failed send ends the scan. Returns the number of records sent.
int ScanForDelayedNotifications();

// The thread's body after the start gate: ends at once without an interval,
// else scans at every interval until the stop event is set.
void RunDelayedAlertNotification();

// 1 = the record is not marked, or was sent and unmarked; 0 = the send
// failed (the mark stays for the next scan).
int SendDelayedNotification(const std::string &recordPath);

} // namespace vltr::alerting
