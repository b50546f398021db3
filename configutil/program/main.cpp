// vlTRPrintQCfg - the configuration utility of the print queue monitor.
//   vlTRPrintQCfg [SERVER]
// Without SERVER it asks which server to configure; a server other than this
// computer is reached over SSH.
#include "configutil/frame/icons.h"
#include "configutil/frame/program_start.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("vlTRPrintQCfg");
  QApplication::setWindowIcon(vltr::cfg::programIcon());
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  return vltr::cfg::runConfigurationUtility(arguments);
}
