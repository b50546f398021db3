// The utility as its main starts it (this computer named on the command
// line, so no dialog), ending as soon as the property sheet is first painted.
#include "configutil/frame/icons.h"
#include "configutil/frame/program_start.h"
#include "configutil/frame/trelli_sheet.h"

#include <QApplication>
#include <QEvent>

#include <cstdlib>
#include <unistd.h>

namespace {

// Ends the process after the sheet's first paint.
class FirstSheetPaint : public QObject {
protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint && dynamic_cast<vltr::cfg::CTrelliMonitorSheet *>(watched))
      QMetaObject::invokeMethod(
          qApp, [] { std::_Exit(0); }, Qt::QueuedConnection);
    return false;
  }
};

} // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(vltr::cfg::programIcon());
  FirstSheetPaint watcher;
  application.installEventFilter(&watcher);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return vltr::cfg::runConfigurationUtility({QString::fromLocal8Bit(host)});
}
