// Reading the general settings and setting up the log.
#include "service/settings.h"
#include "foundation/vlTRLog.h"
#include "service/service.h"
#include "settings/log_settings.h"

namespace vltr::service {

std::optional<std::string> readDirectorySetting(settings::Setting setting) {
  std::string value;
  // An empty path is as unusable as a missing one: it would put the
  // service's files at the root of the file system.
  if (settings::fetchText(setting, &value) != settings::Outcome::Ok || value.empty())
    return std::nullopt;
  return value;
}

void FetchAndSetLogging() {
  vltr::base::ApplyLogSettings("vlTRPrintQ");
}

} // namespace vltr::service
