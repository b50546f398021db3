// Companion programs on this computer, started directly (no shell).
#include "configutil/remote/local_commands.h"

#include "configutil/remote/child_run.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

namespace vltr::cfg {

// The path of a companion program on this computer.
std::string localToolPath(const std::string &program) {
  QString name = QString::fromStdString(program);
  if (const char *dir = std::getenv("VLTR_TOOLS_DIR"); dir != nullptr && *dir != '\0')
    return (QString::fromLocal8Bit(dir) + "/" + name).toStdString();
  QString beside = QCoreApplication::applicationDirPath() + "/" + name;
  if (QFileInfo(beside).isExecutable())
    return beside.toStdString();
  QString found = QStandardPaths::findExecutable(name);
  return found.isEmpty() ? program : found.toStdString();
}

// Runs the program directly, without a shell.
CommandResult LocalServerCommands::run(const std::string &program,
                                       const std::vector<std::string> &arguments,
                                       const std::string &input,
                                       const std::function<void(std::string_view line)> &onLine,
                                       std::chrono::milliseconds timeout) {
  QStringList list;
  for (const std::string &argument : arguments)
    list << QString::fromStdString(argument);
  return runChild(QString::fromStdString(localToolPath(program)), list, input, onLine, timeout);
}

} // namespace vltr::cfg
