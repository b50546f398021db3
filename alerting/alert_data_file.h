// The alert data file: a file the user names that receives one line per
// alert, built from a placemarker template. It is opened and closed for
// every alert, so other programs may read or move it between alerts.
#pragma once

#include "alerting/alert_record.h"

#include <string>

namespace vltr::alerting {

// Appends the record's line when the file is configured; false when it is
// configured but cannot be written (logged).
bool WriteAlertDataFile(const AlertRecord &record);

// Reads the record and writes its line: 1 = written or not configured, 0 =
// a failure (logged).
int WriteAlertFileFromFile(const std::string &recordPath);

} // namespace vltr::alerting
