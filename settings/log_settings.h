// Where and how much the programs log: the LogFile and LogLevel values that
// the service, the configuration utility and the utility's test tool all
// follow, so a test alert logs where the service's own alerts do.
#pragma once

#include <string>

namespace vltr::base {

// The configured log file: LogFile, or VLTR.LOG when it is missing or empty.
std::string ConfiguredLogFile();

// Applies LogFile and LogLevel (3 when missing) to this process's log. A log
// file that cannot be used is reported under module, and logging goes on
// where it went before.
void ApplyLogSettings(const char *module);

} // namespace vltr::base
