// Message boxes and started programs, each through one seam: the program
// shows real message boxes and starts real programs, the tests answer and
// record them.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace vltr::cfg {

class Prompter {
public:
  enum class Icon { Information, Warning, Error, Question };
  virtual ~Prompter() = default;
  // A message with an OK button.
  virtual void message(QWidget *parent, const QString &caption, const QString &text, Icon icon) = 0;
  // A question with Yes and No (question icon); true for Yes.
  virtual bool askYesNo(QWidget *parent, const QString &caption, const QString &text) = 0;
};

class Launcher {
public:
  virtual ~Launcher() = default;
  // Starts a program detached (shown normally, not waited for); false when
  // it could not be started.
  virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
};

// Real message boxes.
class MessageBoxPrompter : public Prompter {
public:
  void message(QWidget *parent, const QString &caption, const QString &text, Icon icon) override;
  bool askYesNo(QWidget *parent, const QString &caption, const QString &text) override;
};

// Real processes.
class ProcessLauncher : public Launcher {
public:
  bool startDetached(const QString &program, const QStringList &arguments) override;
};

} // namespace vltr::cfg
