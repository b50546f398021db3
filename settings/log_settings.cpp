// LogFile and LogLevel, read and applied the same way by every program.
#include "settings/log_settings.h"

#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"

#include <cstdint>

namespace vltr::base {

std::string ConfiguredLogFile() {
  return settings::readText(settings::kLogFile);
}

// LogLevel is read through readNumber, which gives 3 when the value is missing. LogFile goes
// through ConfiguredLogFile, which gives VLTR.LOG when it is missing or empty.
void ApplyLogSettings(const char *module) {
  std::string logFile = ConfiguredLogFile();
  const std::uint32_t level = settings::readNumber(settings::kLogLevel);
  vlLog_SetLogLevel(static_cast<int>(level));
  // A zero from vlLog_SetLogFile means the new file was not taken. The warning is then written to
  // the log already in use.
  if (vlLog_SetLogFile(logFile.c_str()) == 0)
    vlLog_Line(kLogWarning, module, "FetchAndSetLogging", "sss", "The new log file (",
               logFile.c_str(),
               ") cannot be used. Logging will continue to use the original or default file");
}

} // namespace vltr::base
