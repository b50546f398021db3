// The alert log: header, appends and the trimming rewrite.
#include "alerting/alert_log.h"

#include "alerting/alert_settings.h"
#include "alerting/alert_state.h"
#include "foundation/durable_file.h"
#include "foundation/vlTRLog.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"
#include "runtime/product.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vltr::alerting {

namespace {

constexpr const char *kFunction = "AppendAlertLog";
constexpr const char *kLineEnd = "\r\n";
// A log larger than this is not read back for a rewrite; the line is appended
// instead, so an oversized log is never replaced by a near-empty one.
constexpr std::size_t kLogReadLimit = std::size_t{512} << 20;

// Text padded with blanks to width; longer text is kept whole.
std::string padded(const std::string &text, std::size_t width) {
  // "Date/Time" padded to 19 gains ten blanks; a 40-character title stays 40 wide.
  if (text.size() >= width)
    return text;
  return text + std::string(width - text.size(), ' ');
}

// Logs an error line of the alert log.
void logError(const std::string &text) {
  vlLog_Line(kLogError, kAlertModule, kFunction, "s", text);
}

// Appends one line to the log, creating it when missing.
bool appendLine(const std::string &path, const std::string &line) {
  // Creates the log without a header when it is missing; the next trimming rewrite puts one in
  // front.
  file::FileDescriptor fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0 || !file::WriteAll(fd.get(), line + kLineEnd) || fd.closeNow() != 0) {
    logError("Unable to open the Alert Log " + path + ". One or more entries may be missing");
    return false;
  }
  return true;
}

// Rewrites the log trimmed to its limit, with the new line at its end.
bool rewriteLog(const std::string &path, std::uint32_t limit, const std::string &line) {
  file::ReadResult old = file::ReadWholeFile(path, kLogReadLimit);
  // A missing log is rebuilt from the header and the new line. Any other read failure, including a
  // log over the read limit, falls back to a plain append.
  if (!old && old.error != ENOENT) {
    vlLog_Line(kLogWarning, kAlertModule, kFunction, "ss",
               "The Alert Log cannot be read back for trimming; the entry is appended: ", path);
    return appendLine(path, line);
  }
  std::string text = TrimmedAlertLog(old ? old.text : std::string(), limit,
                                     AlertLogHeader(AlertComputerName()), line);
  file::ReplaceOptions options;
  // The replacement is written through a temporary beside the log. On failure the message names
  // that temporary and the new line is not written.
  options.temporaryPath = path + ".tmp";
  if (file::ReplaceFileAtomically(path, text, 0644, options) != 0) {
    logError("Unable to open the Alert log " + options.temporaryPath +
             ". One or more entries will be missing");
    return false;
  }
  return true;
}

} // namespace

std::string AlertLogPath() {
  return base::processState().settings.dataDirectory + "/AlertLog.txt";
}

std::string AlertLogHeader(const std::string &computerName) {
  // The header is nine lines: an empty line, product, version, a blank, the line naming the
  // computer, 74 dashes, a blank, the column headings and a blank.
  std::string header = kLineEnd;
  header += std::string("Monitor: ") + runtime::kProductName + kLineEnd;
  header += std::string("Version: ") + runtime::kMonitorVersion + kLineEnd;
  header += kLineEnd;
  header += "Recent Alerts generated from " + computerName + " will be listed below" + kLineEnd;
  header += std::string(74, '-') + kLineEnd;
  header += kLineEnd;
  header += padded("Date/Time", 19) + "\t" + padded("Error Source/Check Title", 30) +
            "\tDetails or Message" + kLineEnd;
  header += kLineEnd;
  return header;
}

std::string AlertLogLine(const AlertRecord &record) {
  // The time is cut to 29 characters and the title to 255, then padded to 19 and 30 and separated
  // by tabs before the message.
  return padded(record.time.substr(0, 29), 19) + "\t" +
         padded(record.errorTitle.substr(0, 255), 30) + "\t" + RecordMessage(record);
}

std::string TrimmedAlertLog(std::string_view oldLog, std::uint32_t limit, const std::string &header,
                            const std::string &newLine) {
  std::vector<std::string_view> lines;
  // Each line keeps its newline; a last line without one is still a line.
  for (std::size_t start = 0; start < oldLog.size();) {
    std::size_t end = oldLog.find('\n', start);
    end = end == std::string_view::npos ? oldLog.size() : end + 1;
    lines.push_back(oldLog.substr(start, end - start));
    start = end;
  }
  // Every line past the header count is taken as a record, whatever its content.
  std::size_t records =
      lines.size() > kAlertLogHeaderLines ? lines.size() - kAlertLogHeaderLines : 0;
  // Under the limit every record is kept; otherwise the newest limit-1, so with the new line the
  // log holds limit records. With a limit of 100 and 150 old records, the last 99 are kept.
  std::size_t keep = records < limit ? records : limit - 1;
  // The old header is replaced by the one given, whatever it held.
  std::string text = header;
  for (std::size_t i = lines.size() - keep; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // A last line cut by a crash still ends its line, so the new record
    // does not run on from it.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.remove_suffix(1);
    text.append(line);
    text += kLineEnd;
  }
  return text + newLine + kLineEnd;
}

bool StartAlertLog() {
  AlertState &state = alertState();
  state.alertLogLimit = ReadAlertLogLimit();
  // Starting the counter at the trim interval makes the first append after start a trimming
  // rewrite.
  state.alertLogAppends = kAlertLogTrimEvery;
  const std::string path = AlertLogPath();
  runtime::PublishActivity(runtime::kActivityAlertNotify, "Initialising alert log " + path);
  struct stat info {};
  // An existing log is kept untouched.
  if (stat(path.c_str(), &info) == 0)
    return true;
  file::FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0 || !file::WriteAll(fd.get(), AlertLogHeader(AlertComputerName())) ||
      fd.closeNow() != 0)
    logError("Unable to create the Alert Log " + path);
  // Returns true even when creation failed; the failure is only logged.
  return true;
}

bool AppendToAlertLog(const AlertRecord &record) {
  AlertState &state = alertState();
  const std::string path = AlertLogPath();
  runtime::PublishActivity(runtime::kActivityAlertNotify, "Appending alert details to " + path);
  // Appends between rewrites are plain. Every kAlertLogTrimEvery-th append rewrites the log and
  // resets the count, so after a reset appends 1 to kAlertLogTrimEvery-1 are plain.
  if (++state.alertLogAppends < kAlertLogTrimEvery)
    return appendLine(path, AlertLogLine(record));
  state.alertLogAppends = 0;
  return rewriteLog(path, state.alertLogLimit, AlertLogLine(record));
}

int AppendAlertLog(const std::string &recordPath, int start) {
  // A nonzero start initialises the log instead of appending, and recordPath is then unused.
  if (start)
    return StartAlertLog() ? 1 : 0;
  // An unreadable record file writes nothing and returns 0.
  if (access(recordPath.c_str(), R_OK) != 0) {
    vlLog_Line(kLogError, kAlertModule, "AppendAlertLog", "sss", "Unable to open the Alert file ",
               recordPath, ". No entry will be written");
    return 0;
  }
  return AppendToAlertLog(ReadAlertRecord(recordPath)) ? 1 : 0;
}

} // namespace vltr::alerting
