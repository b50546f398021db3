// An alert record as one value: read from its file once, then handed to
// every channel that delivers it (e-mail, network messages, commands, and
// the logs and pages that show it), so no channel goes back to the file for
// a key of its own.
#pragma once

#include "placemarkers/placemarkers.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vltr::alerting {

// A value longer than this is cut before it is stored: a record line must
// stay well below the longest line a profile file keeps (64 KB), or the
// record could not be written and its alert would be lost.
inline constexpr std::size_t kRecordValueLimit = 4096;
// What a cut value ends with, inside the limit.
inline constexpr std::string_view kCutMarker = " ... (cut)";

// The keys the delivery code reads; missing strings read as "N/A" and
// missing numbers as 0, as the channels have always seen them.
struct AlertRecord {
  std::string path; // the file it was read from (empty: built in memory)
  std::string message;
  int messageSize = 0;
  int errorType = 0;
  int alertLevel = 0;
  int alertAction = 0;
  std::string userId = "N/A";
  std::string time = "N/A";
  std::string appName = "N/A";
  std::string errorTitle = "N/A";
  std::string info1 = "N/A";
  std::string info2 = "N/A";
  std::string info3 = "N/A";
  std::string smtpDelayed = "FALSE";
};

// The record held in text (the whole file); damaged lines count as missing.
AlertRecord ParseAlertRecord(const std::string &path, std::string_view text);
// The record read from its file in one read; a missing or unreadable file
// reads as a record of defaults.
AlertRecord ReadAlertRecord(const std::string &path);

// The message as the channels use it: through a buffer of MessageSize + 5
// bytes, so a shorter MessageSize cuts it.
std::string RecordMessage(const AlertRecord &record);

// Value cut to kRecordValueLimit bytes, ending with kCutMarker when it was
// cut; never in the middle of a UTF-8 sequence.
std::string CutRecordValue(std::string value);

// The facts of the running system that alerts show, read once per process
// (/etc/os-release does not change under a running service).
struct SystemFacts {
  std::string osName;
  std::string servicePack; // "[None]" when the system gives none
};
const SystemFacts &AlertSystemFacts();

// The computer name the alerts show (the service's, else the host name).
std::string AlertComputerName();

// What the standard e-mail and network message texts of an alert show, when
// no template of the user's replaces them. timeNow is the alert time.
struct StandardAlertFields {
  std::string computerName;
  std::string message;
  std::string title;
  std::string loggedTime;
  std::string timeNow;
  std::string source;
  std::string osName;
  std::string servicePack;
};
StandardAlertFields StandardAlertFieldsFor(const AlertRecord &record, const std::string &timeNow);

// The placemarker values of an alert: the one builder for messages,
// templates and commands. timeNow is the alert time at the fill.
PlacemarkerValues PlacemarkerValuesFor(const AlertRecord &record, const std::string &timeNow);

} // namespace vltr::alerting
