// Help, reports and log file launchers.
#include "configutil/frame/launchers.h"

#include "config_stores/registry_session.h"
#include "config_stores/vlTRREG.h"
#include "configutil/frame/utility_state.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>

#ifndef VLTR_INSTALLED_HELP_DIR
#define VLTR_INSTALLED_HELP_DIR "/usr/local/share/vltrprintq/Help"
#endif

namespace vltr::cfg {

namespace {

// The manual below Home, else where the package installed it.
QString helpFilePath(const std::string &home) {
  QString inHome = QString::fromStdString(home) + "/Help/" + kHelpFileName;
  if (QFileInfo::exists(inHome))
    return inHome;
  QString installed = QString(VLTR_INSTALLED_HELP_DIR) + "/" + kHelpFileName;
  return QFileInfo::exists(installed) ? installed : inHome;
}

// Whether the variable is set and not empty.
bool hasEnvironment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

} // namespace

// Opens the manual at a topic in the browser.
bool vlTRUTL_LaunchHelpFile(const QString &topic, bool showErrors, QWidget *parent) {
  std::string home;
  {
    // The manual is installed with the utility: the home of this computer.
    vltr::reg::SessionBypass local;
    if (settings::fetchText(settings::kHome, &home) != settings::Outcome::Ok || home.empty()) {
      if (showErrors)
        vlLog_Write(kLogError, 1, parent, "vlTRUTL", "vlTRUTL_LaunchHelpFile", "s",
                    "The Home directory for the Trelli Monitor is not set in the local Registry");
      return false;
    }
  }
  QString file = helpFilePath(home);
  QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty() || !QFileInfo::exists(file)) {
    if (showErrors)
      utilityState().prompter->message(
          parent, "Velorin",
          "Unable to launch the HTML file because no file association is available for the "
          "browser or the required file is missing ...",
          Prompter::Icon::Warning);
    return false;
  }
  QUrl url = QUrl::fromLocalFile(file);
  if (topic.startsWith('#'))
    url.setFragment(topic.mid(1));
  return utilityState().launcher->startDetached(opener, {url.toString(QUrl::FullyEncoded)});
}

// The web pages' address: the server without its leading backslashes.
QString reportsAddress(const QString &serverName, std::uint32_t port) {
  if (serverName.isEmpty())
    return QString("http://localhost:%1").arg(port);
  if (serverName.startsWith("\\\\"))
    return QString("http://%1:%2").arg(serverName.mid(2)).arg(port);
  return QString("http://%1:%2").arg(serverName).arg(port);
}

// Opens the web pages of the selected server.
void openReports(const QString &serverName) {
  // Without a stored port the address says 0, as it always has.
  std::uint32_t port = 0;
  settings::fetchNumber(settings::kHttpListenPortNo, &port);
  utilityState().launcher->startDetached("xdg-open", {reportsAddress(serverName, port)});
}

// Opens the alert log for reading.
void displayLogFile() {
  std::string dataDirectory;
  if (settings::fetchText(settings::kDataDirectory, &dataDirectory) != settings::Outcome::Ok)
    return;
  QString file = QString::fromStdString(dataDirectory) + "/AlertLog.txt";
  QString terminal = QStandardPaths::findExecutable("x-terminal-emulator");
  if ((hasEnvironment("VISUAL") || hasEnvironment("EDITOR")) && !terminal.isEmpty()) {
    // The editor variable may carry options ("emacs -nw"): the shell splits it.
    utilityState().launcher->startDetached(
        terminal, {"-e", "sh", "-c", "exec ${VISUAL:-$EDITOR} \"$1\"", "vlTRPrintQCfg", file});
    return;
  }
  utilityState().launcher->startDetached("xdg-open", {file});
}

} // namespace vltr::cfg
