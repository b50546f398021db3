// See script_dialogs.h. Files are written with a line feed after every line
// (the last one too): the service runs command files with /bin/sh, which
// would take a carriage return for part of a command.
#include "configutil/pages/script_dialogs.h"

#include "configutil/pages/level_schedule_box.h"
#include "configutil/pages/page_support.h"
#include "configutil/remote/server_commands.h"
#include "foundation/vlTRLog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {

// Longest path the file field accepts; the constructor applies it with setMaxLength.
constexpr int kFileChars = 255;
// editFile checks and opens only this many leading characters of the file field.
constexpr int kEditPathChars = 259;
// Only this many leading characters of the file name appear in the group caption.
constexpr int kCaptionNameChars = 279;
constexpr int kNoSuchFile = 3; // vlTRAlertFile read: the file does not exist

// Writes the text to the error log under the utility module, tagged with the given function name;
// both the read and the write failures of the editor go through here.
void reportEditorError(const char *function, const char *text) {
  vlLog_Write(kLogError, 1, nullptr, kUtilityLogModule, function, "s", text);
}

} // namespace

// The layout is built before load runs, because load fills textEdit_.
CEditScriptDlg::CEditScriptDlg(ServerCommands &server, const QString &fileName, int kind,
                               QWidget *parent)
    : QDialog(parent), server_(server), fileName_(fileName), kind_(kind) {
  setWindowTitle(QStringLiteral("Edit File or Script"));
  auto *group =
      new QGroupBox(QStringLiteral("Edit the file %1").arg(fileName.left(kCaptionNameChars)));
  group->setObjectName(QStringLiteral("fileGroup"));
  textEdit_ = new QPlainTextEdit;
  textEdit_->setObjectName(QStringLiteral("fileText"));
  // With no wrapping and a fixed font, each row on screen is one line of the file as it will be
  // written.
  textEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  textEdit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  textEdit_->setMinimumSize(640, 400);
  auto *groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(textEdit_);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CEditScriptDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CEditScriptDlg::reject);
  load();
}

// The file's text, or for a file that does not exist yet the kind's template.
void CEditScriptDlg::load() {
  // The tool's input is the file name and a line feed; its output is the file's content.
  const CommandResult read = server_.run("vlTRAlertFile", {"read"}, toBytes(fileName_) + "\n");
  // Exit code kNoSuchFile opens a new file on the kind's template; nothing reaches the server
  // until OK writes it.
  if (read.started && !read.timedOut && read.exitCode == kNoSuchFile) {
    textEdit_->setPlainText(scriptTemplate(kind_));
    QMessageBox::information(
        this, QStringLiteral("Velorin Trelli Monitor Alert Engine Template"),
        QStringLiteral("The entered file does not exist. A default template will be displayed "
                       "...\n\nPlease enter the appropriate values to reflect your environment, "
                       "external system or provider, removing any lines that are not required."));
    return;
  }
  // Any other failure (not started, timed out or a nonzero exit) logs the error and leaves the
  // editor empty, with the dialog still open.
  if (!read.started || read.timedOut || read.exitCode != 0) {
    reportEditorError("CEditScriptDlg::OnInitDialog",
                      "Error: Unable to read the specified file ...");
    return;
  }
  textEdit_->setPlainText(fromBytes(read.output));
}

void CEditScriptDlg::accept() {
  // Each line gets exactly one line feed, the last line too: "a\nb" becomes "a\nb\n", text ending
  // in a line feed gains an empty last line ("a\n" becomes "a\n\n"), and empty text becomes "\n".
  std::string text;
  for (const QString &line : textEdit_->toPlainText().split(QLatin1Char('\n')))
    text += toBytes(line) + '\n';
  // The input has the same shape as the read request: the name line, then the content.
  const CommandResult written =
      server_.run("vlTRAlertFile", {"write"}, toBytes(fileName_) + "\n" + text);
  // On failure the dialog stays open with the text intact, so the user can retry or cancel.
  if (!written.started || written.timedOut || written.exitCode != 0) {
    reportEditorError("CEditScriptDlg::OnOK",
                      "Unable to save the file. Please check that the path exists, the file name "
                      "is valid, you have sufficient disk space and privileges to write to the "
                      "directory specified ...");
    return;
  }
  QDialog::accept();
}

CAddScriptDlg::CAddScriptDlg(const ScriptEntry &entry, ServerCommands &server, QWidget *parent)
    : QDialog(parent), server_(server) {
  runDialog = [](QDialog &dialog) { return dialog.exec(); };
  setWindowTitle(QStringLiteral("Run a New Alert Engine File or Script "));
  fileEdit_ = new QLineEdit(fromBytes(entry.file));
  fileEdit_->setObjectName(QStringLiteral("fileEdit"));
  fileEdit_->setMaxLength(kFileChars);
  auto *browseButton = new QPushButton(QStringLiteral("..."));
  browseButton->setObjectName(QStringLiteral("browseButton"));
  // The file dialog shows this computer's files, not the server's.
  browseButton->setEnabled(!server.isRemote());
  editButton_ = new QPushButton(QStringLiteral("Edit ..."));
  editButton_->setObjectName(QStringLiteral("editFile"));
  kindCombo_ = new QComboBox;
  kindCombo_->setObjectName(QStringLiteral("kindCombo"));
  for (int kind = 0; kind < kScriptKindCount; ++kind)
    kindCombo_->addItem(QString::fromLatin1(scriptKind(kind).comboText));
  // A type that scriptKindOf does not recognise selects the first kind.
  kindCombo_->setCurrentIndex(scriptKindOf(entry.type).value_or(0));
  levels_ = new LevelScheduleBox;
  levels_->setLevels(entry.levels);
  levels_->setSchedule(entry.schedule);

  auto *fileRow = new QHBoxLayout;
  fileRow->addWidget(fileEdit_, 1);
  fileRow->addWidget(browseButton);
  fileRow->addWidget(editButton_);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("File or Script : "), fileRow);
  form->addRow(QStringLiteral("Type : "), kindCombo_);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                       QDialogButtonBox::Help);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(levels_);
  layout->addWidget(buttons);

  // Editing the path marks the dialog changed and updates whether Edit is available.
  connect(fileEdit_, &QLineEdit::textChanged, this, [this] {
    changed_ = true;
    applyEditButton();
  });
  connect(kindCombo_, &QComboBox::currentIndexChanged, this, [this] { changed_ = true; });
  connect(levels_, &LevelScheduleBox::changed, this, [this] { changed_ = true; });
  connect(browseButton, &QPushButton::clicked, this, &CAddScriptDlg::browse);
  connect(editButton_, &QPushButton::clicked, this, &CAddScriptDlg::editFile);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAddScriptDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAddScriptDlg::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
    if (help)
      help();
  });
  applyEditButton();
  fileEdit_->setFocus();
  // changed_ is cleared after the whole setup, so a freshly opened dialog reports no change.
  changed_ = false;
}

void CAddScriptDlg::applyEditButton() {
  // Edit needs a nonempty path; editFile still refuses one that is not a full path.
  editButton_->setEnabled(!fileEdit_->text().isEmpty());
}

void CAddScriptDlg::browse() {
  // Browsing starts at the file named by the current text. A cancelled dialog returns an empty
  // string, which leaves the field as it was.
  const QString chosen = QFileDialog::getOpenFileName(
      this, QStringLiteral("Select a file"), scriptFileName(fileEdit_->text()),
      QStringLiteral("Batch Files (*.bat);;VBScrit Files (*.vbs);;Text Files (*.txt);;Shell "
                     "Scripts (*.sh);;All Files (*)"));
  if (!chosen.isEmpty())
    fileEdit_->setText(chosen);
}

void CAddScriptDlg::editFile() {
  const QString value = fileEdit_->text().left(kEditPathChars);
  if (!isFullPath(value)) {
    showWarning(this, QStringLiteral("Please enter a full path ... "));
    focusField(fileEdit_);
    return;
  }
  // The editor gets the selected kind, so a missing file opens on that kind's template. The editor
  // writes the file at its own OK, so runDialog's result is not used.
  CEditScriptDlg editor(server_, scriptFileName(value), kindCombo_->currentIndex(), this);
  runDialog(editor);
}

void CAddScriptDlg::accept() {
  // The checks run in order (entry, full path, levels and schedule), and the first failure keeps
  // the dialog open.
  if (!vlTRUTL_ValidateEntry(fileEdit_, "New Script"))
    return;
  if (!isFullPath(fileEdit_->text())) {
    showWarning(this, QStringLiteral("Please enter a full path ... "));
    focusField(fileEdit_);
    return;
  }
  if (!levels_->validate())
    return;
  QDialog::accept();
}

ScriptEntry CAddScriptDlg::entry() const {
  ScriptEntry entry;
  entry.file = toBytes(fileEdit_->text());
  entry.levels = levels_->levels();
  // The type is stored as the chosen kind's typeText.
  entry.type = scriptKind(kindCombo_->currentIndex()).typeText;
  entry.schedule = levels_->schedule();
  return entry;
}

} // namespace vltr::cfg
