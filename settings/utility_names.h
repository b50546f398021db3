// The names under which the configuration utility writes its values. Names
// match without regard to case and a stored value keeps the spelling it was
// first written with, so this changes no reader: it keeps the files the
// utility writes as they have always been (its contact and Alert Engine
// lists in capitals, "EMAIL1" for the "EMail1" the service reads, and two
// web session values in their own case).
#pragma once

#include "settings/settings_table.h"

#include <string>

namespace vltr::settings {

// The stored name as the utility writes it; the same as valueName without
// regard to case.
std::string utilityValueName(Setting setting, int number = 0);

} // namespace vltr::settings
