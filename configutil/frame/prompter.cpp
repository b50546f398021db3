// The real message boxes and process starts behind the seams.
#include "configutil/frame/prompter.h"

#include <QMessageBox>
#include <QProcess>

namespace vltr::cfg {

// A message box with the icon asked for.
void MessageBoxPrompter::message(QWidget *parent, const QString &caption, const QString &text,
                                 Icon icon) {
  QMessageBox::Icon boxIcon = QMessageBox::Information;
  if (icon == Icon::Warning)
    boxIcon = QMessageBox::Warning;
  else if (icon == Icon::Error)
    boxIcon = QMessageBox::Critical;
  else if (icon == Icon::Question)
    boxIcon = QMessageBox::Question;
  QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

// A Yes/No question box.
bool MessageBoxPrompter::askYesNo(QWidget *parent, const QString &caption, const QString &text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  return box.exec() == QMessageBox::Yes;
}

// Starts the program detached from the utility.
bool ProcessLauncher::startDetached(const QString &program, const QStringList &arguments) {
  return QProcess::startDetached(program, arguments);
}

} // namespace vltr::cfg
