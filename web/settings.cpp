// Web server settings; see settings.h. Every value the listener uses is read
// here, so a reader finds them in one place.
#include "web/settings.h"

#include "config_stores/profile.h"
#include "settings/settings_table.h"

#include <algorithm>

namespace vltr::web {

namespace {

constexpr int kDefaultPort = 80;

} // namespace

int ReadWebServerPort(const std::string &home) {
  // A slash is added only when home does not already end in one: "/opt/vl" and "/opt/vl/" both
  // give "/opt/vl/vlTRWebServer.ini".
  std::string file = home + (!home.empty() && home.back() == '/' ? "" : "/") + kWebServerIniName;
  // The fallback 0 means a missing key and an explicit 0 both give the default port.
  int port = profile::getInt(kWebServerIniSection, "Port", 0, file);
  return port == 0 ? kDefaultPort : port;
}

int WorkerLimitFromSetting(std::optional<std::uint32_t> stored) {
  const settings::Descriptor &limit = settings::describe(settings::kMaxWebServerThreads);
  // Missing or below the minimum falls back to the default, while a value above the maximum is
  // clamped to the maximum rather than defaulted.
  if (!stored || *stored < limit.min)
    return static_cast<int>(limit.defaultNumber);
  return static_cast<int>(std::min(*stored, limit.max));
}

void ReadListenerSettings(WebSettings &settings) {
  std::uint32_t workers = 0;
  // Any fetch outcome other than Ok counts as missing, so a failed read gives the default worker
  // limit.
  settings.maxWorkerThreads = WorkerLimitFromSetting(
      settings::fetchNumber(settings::kMaxWebServerThreads, &workers) == settings::Outcome::Ok
          ? std::optional<std::uint32_t>(workers)
          : std::nullopt);
  settings.sessionTimeoutMinutes = settings::readNumber(settings::kWebSessionTimeout);
  settings.enableRemoteExecution = settings::readNumber(settings::kEnableRExecSessions) != 0;
  settings.remoteExecutionTimeout = settings::readNumber(settings::kRExecSessionTimeout);
  settings.logonMode = settings::readNumber(settings::kWebSessionLogon);
  // Only an upper bound is applied here: the stored timeout is capped at its descriptor's maximum
  // before the cast to int.
  settings.closeSeconds =
      static_cast<int>(std::min(settings::readNumber(settings::kWebSessionIPShutdownTimeout),
                                settings::describe(settings::kWebSessionIPShutdownTimeout).max));
}

std::string ReadAdministratorsPassword() {
  std::string password;
  // Any failed fetch gives an empty password, the same as none being stored.
  if (settings::fetchText(settings::kAdministratorsPassword, &password) != settings::Outcome::Ok)
    return "";
  return password;
}

} // namespace vltr::web
