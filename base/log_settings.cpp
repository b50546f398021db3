// LogFile and LogLevel, read and applied the same way by every program.
#include "base/log_settings.h"

#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"

#include <cstdint>

namespace vltr::base {

// Reads LogFile from the product's root key, allowing up to 260 characters. A failed read and an
// empty value both fall back to VLTR.LOG.
std::string ConfiguredLogFile() {
  std::string logFile;
  if (vlREG_ReadString(VLTR_ROOT_KEY, "LogFile", &logFile, 260) != VLREG_OK || logFile.empty())
    logFile = "VLTR.LOG";
  return logFile;
}

void ApplyLogSettings(const char *module) {
  std::string logFile = ConfiguredLogFile();
  // Level 3 is the default in both cases: when LogLevel is absent, and when a failed read might
  // have changed level.
  std::uint32_t level = 3;
  if (vlREG_ReadNumber(VLTR_ROOT_KEY, "LogLevel", &level) != VLREG_OK)
    level = 3;
  // The level is set before the file. A refused file is then reported under the new level, through
  // the logging that stays in use. vlLog_SetLogFile returns 0 when it refuses the file.
  vlLog_SetLogLevel(static_cast<int>(level));
  if (vlLog_SetLogFile(logFile.c_str()) == 0)
    vlLog_Write(kLogWarning, 0, nullptr, module, "FetchAndSetLogging", "sss", "The new log file (",
                logFile.c_str(),
                ") cannot be used. Logging will continue to use the original or default file");
}

} // namespace vltr::base
