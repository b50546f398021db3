// What the utility opens outside itself: its help manual at a topic, the
// service's web pages, and the alert log in the user's editor. Programs are
// started through the utility's launcher seam.
#pragma once

#include <QString>

#include <cstdint>

class QWidget;

namespace vltr::cfg {

// The manual's file name below the Help folder of the home directory.
inline constexpr const char *kHelpFileName = "Velorin Trelli Print Queue Monitor.htm";

// Opens the manual at topic ("#Alerting"); with showErrors, a missing home
// directory or a missing manual or browser is reported. True when started.
bool vlTRUTL_LaunchHelpFile(const QString &topic, bool showErrors, QWidget *parent = nullptr);

// The address of the service's pages on the selected server and port.
QString reportsAddress(const QString &serverName, std::uint32_t port);
// Opens the service's pages in the browser (port from HTTPListenPortNo).
void openReports(const QString &serverName);
// Opens DataDirectory/AlertLog.txt in $VISUAL/$EDITOR in a terminal, or
// with xdg-open; nothing happens when DataDirectory cannot be read.
void displayLogFile();

} // namespace vltr::cfg
