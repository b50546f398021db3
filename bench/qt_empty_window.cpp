// The yardstick of the utility's start: a Qt Widgets program with one empty
// window, ending as soon as that window is first painted. With --text the
// window shows one line of text, which costs the font set-up any real window pays.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <cstdlib>

namespace {

// Ends the process at the window's first paint.
class FirstPaint : public QObject {
protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType())
      QMetaObject::invokeMethod(
          qApp, [] { std::_Exit(0); }, Qt::QueuedConnection);
    return false;
  }
};

} // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  QWidget window;
  FirstPaint watcher;
  window.installEventFilter(&watcher);
  if (argc > 1 && QString(argv[1]) == "--text")
    new QLabel("Velorin Trelli Configuration Utility", &window);
  window.resize(660, 540);
  window.show();
  return QApplication::exec();
}
