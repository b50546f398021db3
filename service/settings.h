// The required directory settings of the service.
#pragma once

#include "settings/settings_table.h"

#include <optional>
#include <string>

namespace vltr::service {

// A directory path (up to 259 characters); nullopt when missing or empty.
std::optional<std::string> readDirectorySetting(settings::Setting setting);

} // namespace vltr::service
