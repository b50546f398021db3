// The alert log "AlertLog.txt" in the data directory: a readable text file
// that always holds the most recent alerts, one line each below a header of
// nine lines.
//
// Appends are cheap (open, write one line, close); every fiftieth append
// rewrites the log down to the newest MaxStoredMsgs - 1 records plus the new
// one. The rewrite goes through "AlertLog.txt.tmp" in the same directory,
// flushed and renamed over the log, so a crash in the middle leaves the old
// log or the new one, never a cut or empty file.
#pragma once

#include "alerting/alert_record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vltr::alerting {

inline constexpr int kAlertLogHeaderLines = 9;
// Appends between two rewrites; also the count a start begins with, so the
// first append after a start trims the log.
inline constexpr int kAlertLogTrimEvery = 50;

// The log's path in the data directory.
std::string AlertLogPath();
// The nine header lines, each ending with CR LF.
std::string AlertLogHeader(const std::string &computerName);
// One record's line, without its line end.
std::string AlertLogLine(const AlertRecord &record);
// The log text rewritten to keep at most limit - 1 of its records (all of
// them when there are fewer than limit), under a fresh header, followed by
// newLine. A log without its header keeps no records.
std::string TrimmedAlertLog(std::string_view oldLog, std::uint32_t limit, const std::string &header,
                            const std::string &newLine);

// Prepares the log once the notification thread starts: reads MaxStoredMsgs,
// arms the trim of the first append, and creates a missing log with its
// header. True also when the log cannot be created (logged).
bool StartAlertLog();
// Adds the record's line (every fiftieth time by a trimming rewrite); false
// when the log could not be written (logged).
bool AppendToAlertLog(const AlertRecord &record);

// The alert log as the notification thread calls it: with start 1 prepares
// the log (recordPath unused); with 0 appends the record read from
// recordPath. 1 = done, 0 = failure (logged).
int AppendAlertLog(const std::string &recordPath, int start);

} // namespace vltr::alerting
