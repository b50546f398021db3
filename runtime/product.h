// The monitor's name and version as it announces them to consoles and in
// its alert log.
#pragma once

namespace vltr::runtime {

inline constexpr const char *kProductName = "Velorin Trelli Print Queue Monitor";
inline constexpr const char *kMonitorVersion = "4.2";

} // namespace vltr::runtime
