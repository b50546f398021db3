// The Alert Engine file dialogs: CAddScriptDlg ("Run a New Alert Engine
// File or Script ") chooses a file, its kind, its alert levels and window;
// CEditScriptDlg ("Edit File or Script") edits the file itself, starting
// from the kind's template when it does not exist yet, and writes it at OK.
// The file is read and written on the selected server through the companion
// tool vlTRAlertFile, so a remote server's files are edited where they are.
#pragma once

#include "configutil/pages/alert_engine_files.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vltr::cfg {

class LevelScheduleBox;
class ServerCommands;

class CEditScriptDlg : public QDialog {
  Q_OBJECT
public:
  CEditScriptDlg(ServerCommands &server, const QString &fileName, int kind,
                 QWidget *parent = nullptr);

  // Writes the file; a failure is shown and keeps the dialog open.
  void accept() override;

private:
  void load();

  ServerCommands &server_;
  QString fileName_;
  int kind_;
  QPlainTextEdit *textEdit_ = nullptr;
};

class CAddScriptDlg : public QDialog {
  Q_OBJECT
public:
  CAddScriptDlg(const ScriptEntry &entry, ServerCommands &server, QWidget *parent = nullptr);

  ScriptEntry entry() const;
  bool changed() const { return changed_; }

  void accept() override;

  // The Help button; the page opens the manual at the dialog's topic.
  std::function<void()> help;
  // "Edit ...": opens the editor on the file the field names.
  void editFile();

  // Runs the editor modally; tests replace it.
  std::function<int(QDialog &)> runDialog;

private:
  void applyEditButton();
  void browse();

  ServerCommands &server_;
  QLineEdit *fileEdit_ = nullptr;
  QPushButton *editButton_ = nullptr;
  QComboBox *kindCombo_ = nullptr;
  LevelScheduleBox *levels_ = nullptr;
  bool changed_ = false;
};

} // namespace vltr::cfg
