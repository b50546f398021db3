// The alert data file's line for each alert.
#include "alerting/alert_data_file.h"

#include "alerting/alert_records.h"
#include "alerting/alert_settings.h"
#include "alerting/alert_time.h"
#include "foundation/durable_file.h"
#include "foundation/vlTRLog.h"
#include "placemarkers/placemarkers.h"
#include "runtime/activity_feed.h"

#include <fcntl.h>
#include <unistd.h>

namespace vltr::alerting {

bool WriteAlertDataFile(const AlertRecord &record) {
  AlertDataFileSettings settings = ReadAlertDataFileSettings();
  // Disabled, or enabled without a path, is not an error: nothing is written and true is returned.
  if (!settings.enabled || settings.path.empty())
    return true;
  runtime::PublishActivity(runtime::kActivityAlertNotify,
                           "Logging alert to the file " + settings.path);
  std::string line;
  // The line template is expanded with the record's placemarker values.
  if (!SubstituteParamsForString_Dynamic(record.errorType, settings.lineTemplate, &line,
                                         PlacemarkerValuesFor(record, FormatAlertTime())))
    return true; // nothing is written for a line that could not be built
  // Opened for appending and created with mode 0644 when missing; each line is written with a CRLF
  // ending.
  file::FileDescriptor fd(
      open(settings.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  // A failed open, write or close each give false, with the same log line.
  if (fd.get() < 0 || !file::WriteAll(fd.get(), line + "\r\n") || fd.closeNow() != 0) {
    vlLog_Line(kLogError, kAlertModule, "WriteAlertFileFromFile", "sss",
               "Unable to write triggered alert to the Alert File ", settings.path,
               ". The Alert was not written");
    return false;
  }
  return true;
}

int WriteAlertFileFromFile(const std::string &recordPath) {
  // The record read from recordPath is written the same way; true maps to 1, false to 0.
  return vltr::alerting::WriteAlertDataFile(vltr::alerting::ReadAlertRecord(recordPath)) ? 1 : 0;
}

} // namespace vltr::alerting
