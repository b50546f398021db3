// The web server's settings, read once when the listener starts: the port
// from vlTRWebServer.ini in the home directory and the registry values of
// the listener, the sessions and remote execution.
#pragma once

#include "web/web_state.h"

#include <cstdint>
#include <string>

namespace vltr::web {

inline constexpr const char *kWebServerIniName = "vlTRWebServer.ini";
inline constexpr const char *kWebServerIniSection = "TrelliPrintQ";

// The port the ini file in home names; 80 when it is missing or 0.
int ReadWebServerPort(const std::string &home);

// MaxWebServerThreads as stored (nullopt when missing) to the limit used:
// 50 when missing or below 1, at most 255.
int WorkerLimitFromSetting(std::optional<std::uint32_t> stored);

// The registry values of the listener's step 4 and 6 (not the port nor the
// password) into settings.
void ReadListenerSettings(WebSettings &settings);

// The Administrators password (scrambled Data2); empty when there is none.
std::string ReadAdministratorsPassword();

} // namespace vltr::web
