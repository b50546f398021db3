// Reading the general settings and setting up the log.
#include "service/settings.h"
#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"
#include "service/service.h"
#include "settings/log_settings.h"

namespace vltr::service {

std::optional<std::string> readDirectorySetting(const char *name) {
  std::string value;
  // An empty path is as unusable as a missing one: it would put the
  // service's files at the root of the file system.
  if (vlREG_ReadString(VLTR_ROOT_KEY, name, &value, 260) != 0 || value.empty())
    return std::nullopt;
  return value;
}

bool readFlagSetting(const char *name, bool defaultValue) {
  bool value = false;
  return vlREG_ReadFlag(VLTR_ROOT_KEY, name, &value) == 0 ? value : defaultValue;
}

std::uint32_t readNumberSetting(const char *name, std::uint32_t defaultValue) {
  std::uint32_t value = 0;
  return vlREG_ReadNumber(VLTR_ROOT_KEY, name, &value) == 0 ? value : defaultValue;
}

void FetchAndSetLogging() {
  vltr::base::ApplyLogSettings("vlTRPrintQ");
}

} // namespace vltr::service
