// Web server settings; see settings.h. Every value the listener uses is read
// here, so a reader finds them in one place.
#include "web/settings.h"

#include "outside/vlTRREG.h"
#include "platform/profile.h"
#include "settings/scrambled_values.h"

#include <algorithm>

namespace vltr::web {

namespace {

constexpr int kDefaultPort = 80;
constexpr int kDefaultWorkerLimit = 50;
constexpr int kHighestWorkerLimit = 255;
constexpr std::size_t kPasswordCapacity = 100;

std::optional<std::uint32_t> readNumber(const char *name) {
  std::uint32_t value = 0;
  if (vlREG_ReadNumber(VLTR_ROOT_KEY, name, &value) != VLREG_OK)
    return std::nullopt;
  return value;
}

} // namespace

int ReadWebServerPort(const std::string &home) {
  std::string file = home + (!home.empty() && home.back() == '/' ? "" : "/") + kWebServerIniName;
  int port = profile::getInt(kWebServerIniSection, "Port", 0, file);
  return port == 0 ? kDefaultPort : port;
}

int WorkerLimitFromSetting(std::optional<std::uint32_t> stored) {
  if (!stored || *stored < 1)
    return kDefaultWorkerLimit;
  return static_cast<int>(std::min<std::uint32_t>(*stored, kHighestWorkerLimit));
}

void ReadListenerSettings(WebSettings &settings) {
  settings.maxWorkerThreads = WorkerLimitFromSetting(readNumber("MaxWebServerThreads"));
  settings.sessionTimeoutMinutes = readNumber("WebSessionTimeout").value_or(5);
  settings.enableRemoteExecution = readNumber("EnableRExecSessions").value_or(0) != 0;
  settings.remoteExecutionTimeout = readNumber("RExecSessionTimeout").value_or(5);
  settings.logonMode = readNumber("WebSessionLogon").value_or(1);
  settings.closeSeconds = static_cast<int>(
      std::min<std::uint32_t>(readNumber("WebSessionIPShutdownTimeout").value_or(2), 3600));
}

std::string ReadAdministratorsPassword() {
  std::string password;
  if (!vlHlpSvc2(vlRootKey::HKeyLocalMachine, VLTR_ROOT_KEY, "Data2", &password, kPasswordCapacity))
    return "";
  return password;
}

} // namespace vltr::web
