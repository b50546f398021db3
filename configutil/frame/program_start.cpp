// Program start: logging, server choice, the sheet, the end.
#include "configutil/frame/program_start.h"

#include "settings/log_settings.h"

#include "config_stores/registry_session.h"
#include "config_stores/vlTRREG.h"
#include "configutil/frame/main_frame.h"
#include "configutil/frame/server_dialogs.h"
#include "configutil/frame/trelli_sheet.h"
#include "configutil/frame/utility_state.h"
#include "configutil/remote/local_commands.h"
#include "configutil/remote/remote_registry.h"
#include "configutil/remote/service_controller.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"

#include <QWidget>

#include <unistd.h>

namespace vltr::cfg {

namespace {

constexpr const char *kModule = "vlTRPrintQCfg";

// Whether name is this computer's name, full or short, in any case.
bool isThisComputer(const QString &name) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0)
    return false;
  QString full = QString::fromLocal8Bit(host);
  QString shortName = full.section('.', 0, 0);
  return name.compare(full, Qt::CaseInsensitive) == 0 ||
         name.compare(shortName, Qt::CaseInsensitive) == 0;
}

// Connects the registry library to server; the reason on failure.
int connectRegistry(const std::string &server, std::string *reason) {
  int code = vlREG_ConnectRemote(server);
  if (code != VLREG_OK)
    *reason = vlREG_LastConnectError();
  return code;
}

// The selection made: a remote session, or this computer's registry.
QString settle(const QString &chosen) {
  UtilityState &state = utilityState();
  if (!chosen.isEmpty() && vlREG_GetRemoteRoot() && state.server)
    return chosen;
  // This computer: its own tools, and the same one-commit apply.
  state.server = std::make_shared<LocalServerCommands>();
  std::string error;
  if (vlREG_BeginLocalSession(settings::keyPath(settings::Key::Root), &error) != VLREG_OK)
    vlLog_Line(kLogWarning, kModule, "InitInstance", "ss",
               "Changes are written one by one: ", error.c_str());
  return {};
}

} // namespace

// The log file and level, and message boxes for shown log lines.
void setUpLogging() {
  vltr::reg::SessionBypass local;
  vltr::base::ApplyLogSettings(kModule);
  vlLog_SetShowHandler([](void *owner, const std::string &message) {
    utilityState().prompter->message(static_cast<QWidget *>(owner),
                                     "Velorin Trelli Monitor Configuration Utility",
                                     QString::fromStdString(message), Prompter::Icon::Warning);
  });
}

// The selected server from the command line or the dialog.
std::optional<QString> chooseServer(const QStringList &arguments) {
  UtilityState &state = utilityState();
  installSshRegistryConnector(
      [](std::shared_ptr<ServerCommands> connection) { utilityState().server = connection; });
  QString argument;
  for (const QString &each : arguments)
    if (!each.startsWith('-')) {
      argument = each.left(259);
      break;
    }
  if (!argument.isEmpty()) {
    if (isThisComputer(argument))
      return settle({});
    std::string reason;
    if (connectRegistry(argument.toStdString(), &reason) != VLREG_OK) {
      vlLog_Line(kLogWarning, kModule, "InitInstance", "ssss", "Unable to connect to ",
                 argument.toStdString().c_str(), ": ", reason.c_str());
      showUnableToConnect(nullptr);
      return std::nullopt;
    }
    return settle(argument);
  }
  state.server.reset();
  CServerConnectDlg dialog(connectRegistry);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return settle(dialog.server());
}

// Start-up, the sheet, and the end.
int runConfigurationUtility(const QStringList &arguments) {
  vlLog_SetProgramName("vlTRPrintQCfg");
  setUpLogging();
  std::optional<QString> server = chooseServer(arguments);
  if (!server)
    return 0;
  UtilityState &state = utilityState();
  state.serverName = *server;
  CMainFrame frame;
  frame.showMinimized();
  CServiceController controller(*state.server, *state.prompter);
  controller.SetServerName(state.serverName);
  {
    CTrelliMonitorSheet sheet(state.serverName, *state.server, controller);
    sheet.exec();
  }
  frame.close();
  vlREG_EndSession();
  state.server.reset();
  return 0;
}

} // namespace vltr::cfg
