// Alert records: one small INI file per alert in the data directory
// ("PRQ<n>.err", section "Default"), numbered 1 to MaxStoredMsgs and then
// round again, so the oldest delivered record is overwritten. A record still
// waiting for delivery is never overwritten (record_numbers.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vltr::alerting {

inline constexpr int kErrorTypeMonitor = 2;
inline constexpr int kErrorTypeConfigTest = 15;
inline constexpr int kErrorTypeInternal = 16;
inline constexpr int kAllLevelsMask = 1023;
inline constexpr const char *kRecordSection = "Default";
inline constexpr const char *kAlertModule = "vlTRAlertNotification";

// The record file of a number: <data directory>/PRQ<n>.err.
std::string AlertRecordPath(int number);

// The number of a record path of the data directory, else none.
std::optional<int> RecordNumberOfPath(const std::string &path);

// A record number for a new record, held back from the numbering until
// ReleaseRecordNumber (called under the alert-file lock) once the record is
// queued or abandoned.
int ReserveRecordNumber();
void ReleaseRecordNumber(int number);

// Level n for a mask with exactly the one bit 2^(n-1) (n = 1..20), else 0.
int LevelNumberFromMask(std::uint32_t mask);

// Writes an alert record, queues it for the notification thread, wakes the
// thread and tells the consoles. The record and its pending entry are on
// disk when this returns 1 (inside an AlertBatch: written at once, on disk
// when the batch ends, alert_batch.h); 0 when the record cannot be written. The
// message is cleaned in place (CleanAlertText); the overload for a constant
// message cleans a copy. Values longer than kRecordValueLimit are stored cut
// (alert_record.h), so a long document name never costs the alert.
int NotifyError(int errorType, int levelMask, int action, const std::string &title,
                const std::string &source, std::string &message,
                const std::optional<std::string> &info1 = std::nullopt,
                const std::optional<std::string> &info2 = std::nullopt,
                const std::optional<std::string> &info3 = std::nullopt, int autoResponse = 0);
int NotifyError(int errorType, int levelMask, int action, const std::string &title,
                const std::string &source, const std::string &message,
                const std::optional<std::string> &info1 = std::nullopt,
                const std::optional<std::string> &info2 = std::nullopt,
                const std::optional<std::string> &info3 = std::nullopt, int autoResponse = 0);

// Writes a record of type 16 for the error pages; never queued, so a
// failure in alerting cannot raise a further alert.
int NotifyInternalError(int counterType, const std::string &title, const std::string &source,
                        const std::string &message);

// The next record number, kept in StoredMsgNo: 1..MaxStoredMsgs, passing
// over records still pending; above MaxStoredMsgs only when every number up
// to it is pending. Called under the alert-file lock.
int GetNextFileNo();

// Blanks every CR, LF, "~", single and double quote; the length stays.
void CleanAlertText(std::string &text);

} // namespace vltr::alerting
