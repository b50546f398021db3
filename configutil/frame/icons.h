// The utility's icons, drawn in code so the program carries no image files:
// the program icon (a printer with a watching eye, as the .desktop icon), and
// the three sheet buttons.
#pragma once

#include <QIcon>

namespace vltr::cfg {

QIcon programIcon();
QIcon reportsIcon();
QIcon startIcon();
QIcon stopIcon();
QIcon logFileIcon();

} // namespace vltr::cfg
