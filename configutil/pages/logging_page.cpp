// See logging_page.h. The fields are checked before the first write; a
// missing AlertLogging key is created at OK, so a fresh installation's
// logging can be configured at all.
#include "configutil/pages/logging_page.h"

#include "config_stores/vlTRREG.h"
#include "configutil/pages/data_source_dialog.h"
#include "configutil/pages/page_support.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"
#include "settings/utility_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {

using namespace settings;

// Each single-line edit holds at most 259 characters, and OK also cuts the file path and the SQL
// text to that length; kReadCapacity, one more than that, is the capacity handed to fetchText when
// the fields are loaded.
constexpr int kFieldChars = 259;
constexpr std::size_t kReadCapacity = 260;

// Both loading and OK work on this one path from the settings table, so the page reads and writes
// the same key.
std::string alertLoggingKey() {
  return keyPath(Key::AlertLogging);
}

// A line edit that carries an object name and is held to the 259-character field limit.
QLineEdit *limitedEdit(const char *name) {
  auto *edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(kFieldChars);
  return edit;
}

// The button is held to the width of four dots plus 20 pixels, so it stays narrow beside the field
// or list it serves.
QPushButton *dotsButton(const char *name) {
  auto *button = new QPushButton(QStringLiteral("..."));
  button->setObjectName(QString::fromLatin1(name));
  button->setMaximumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 20);
  return button;
}

} // namespace

// The controls must exist before OnInitDialog, because loading writes straight into them; loaded_
// stays false until loading ends, so the signals that loading fires do not mark the sheet
// modified.
CMonitorLoggingPage::CMonitorLoggingPage(SheetServices &sheet, QWidget *parent)
    : SheetPage(sheet, kLoggingPageIndex, parent) {
  buildControls();
  OnInitDialog();
}

// Lays out the file box above the database box.
void CMonitorLoggingPage::buildControls() {
  auto *layout = new QVBoxLayout(this);
  auto *group = new QGroupBox(QStringLiteral("Alert Logging"));
  auto *groupLayout = new QVBoxLayout(group);

  fileBox_ = new QCheckBox(QStringLiteral("Log Triggered Alerts to a file ..."));
  fileBox_->setObjectName(QStringLiteral("fileBox"));
  recordEdit_ = limitedEdit("recordEdit");
  fileEdit_ = limitedEdit("fileEdit");
  browseButton_ = dotsButton("browseButton");
  auto *fileForm = new QFormLayout;
  fileForm->addRow(QStringLiteral("File Record String : "), recordEdit_);
  auto *fileRow = new QHBoxLayout;
  fileRow->addWidget(fileEdit_, 1);
  fileRow->addWidget(browseButton_);
  fileForm->addRow(QStringLiteral("File Path/Name : "), fileRow);
  groupLayout->addWidget(fileBox_);
  groupLayout->addLayout(fileForm);
  groupLayout->addWidget(
      new QLabel(QStringLiteral("(e.g. <$$TIMELOGGED>, <$$ERROR>, <$$SERVER> etc.) ...")));

  databaseBox_ = new QCheckBox(QStringLiteral("Log Triggered Alerts to a database ..."));
  databaseBox_->setObjectName(QStringLiteral("databaseBox"));
  dataSourceCombo_ = new QComboBox;
  dataSourceCombo_->setObjectName(QStringLiteral("dataSourceCombo"));
  dataSourceCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  dataSourceCombo_->setMinimumContentsLength(24);
  createButton_ = dotsButton("createButton");
  userEdit_ = limitedEdit("userEdit");
  passwordEdit_ = limitedEdit("passwordEdit");
  passwordEdit_->setEchoMode(QLineEdit::Password);
  sqlEdit_ = new QPlainTextEdit;
  sqlEdit_->setObjectName(QStringLiteral("sqlEdit"));
  sqlEdit_->setTabChangesFocus(true);
  // The SQL box is held to four lines of text plus 12 pixels, so a long insert string scrolls
  // instead of pushing the form down.
  sqlEdit_->setMaximumHeight(sqlEdit_->fontMetrics().lineSpacing() * 4 + 12);
  auto *databaseForm = new QFormLayout;
  auto *sourceRow = new QHBoxLayout;
  sourceRow->addWidget(dataSourceCombo_, 1);
  sourceRow->addWidget(createButton_);
  databaseForm->addRow(QStringLiteral("Connecting DSN : "), sourceRow);
  databaseForm->addRow(QStringLiteral("User ID : "), userEdit_);
  databaseForm->addRow(QStringLiteral("Password : "), passwordEdit_);
  databaseForm->addRow(QStringLiteral("SQL Insert String : "), sqlEdit_);
  groupLayout->addSpacing(8);
  groupLayout->addWidget(databaseBox_);
  groupLayout->addLayout(databaseForm);
  layout->addWidget(group);
  layout->addStretch(1);

  // A toggle first enables or disables that box's fields and then reports the change; markModified
  // drops the report while loaded_ is false.
  connect(fileBox_, &QCheckBox::toggled, this, [this] {
    applyFileBox();
    markModified();
  });
  connect(databaseBox_, &QCheckBox::toggled, this, [this] {
    applyDatabaseBox();
    markModified();
  });
  for (QLineEdit *edit : {recordEdit_, fileEdit_, userEdit_, passwordEdit_})
    connect(edit, &QLineEdit::textChanged, this, &CMonitorLoggingPage::markModified);
  connect(sqlEdit_, &QPlainTextEdit::textChanged, this, &CMonitorLoggingPage::markModified);
  // The combo also fires while fillDataSources rebuilds it, but that function clears loaded_ for
  // the rebuild, so only a user's choice marks the sheet.
  connect(dataSourceCombo_, &QComboBox::currentIndexChanged, this,
          &CMonitorLoggingPage::markModified);
  connect(browseButton_, &QPushButton::clicked, this, &CMonitorLoggingPage::browseFile);
  connect(createButton_, &QPushButton::clicked, this, &CMonitorLoggingPage::createDataSource);
}

// Reads the AlertLogging key into the fields; a missing key leaves them empty.
void CMonitorLoggingPage::OnInitDialog() {
  // These stay empty when the key cannot be opened, so the edits are cleared and the data source
  // list falls back to its first entry.
  std::string database;
  std::string user;
  std::string password;
  std::string sql;
  VLREGKEY key = 0;
  if (vlREG_OpenKey(alertLoggingKey(), VLREG_KEY_READ, &key) == VLREG_OK) {
    bool flag = false;
    std::string text;
    // A box is ticked only when the flag was read and is true; a missing or unreadable flag leaves
    // it clear.
    fileBox_->setChecked(fetchFlag(key, kEnableAlertLogging, &flag) == Outcome::Ok && flag);
    if (fetchText(key, kAlertDataFile, &text, 0, kReadCapacity) == Outcome::Ok)
      fileEdit_->setText(fromBytes(text));
    if (fetchText(key, kAlertString, &text, 0, kReadCapacity) == Outcome::Ok)
      recordEdit_->setText(fromBytes(text));
    flag = false;
    databaseBox_->setChecked(fetchFlag(key, kEnableDBLogging, &flag) == Outcome::Ok && flag);
    // A failed read leaves these locals empty, and the matching fields are then cleared below.
    fetchText(key, kDatabase, &database, 0, kReadCapacity);
    fetchText(key, kDatabaseSql, &sql, 0, kReadCapacity);
    vlREG_CloseKey(key);
    // The log-on is read by setting rather than on the open key, which matches OK, where it is
    // written through writeText instead of storeText; it is read only when the key itself could be
    // opened.
    fetchText(kDatabaseUser, &user, {}, kReadCapacity);
    fetchText(kDatabasePassword, &password, {}, kReadCapacity);
  }
  userEdit_->setText(fromBytes(user));
  passwordEdit_->setText(fromBytes(password));
  sqlEdit_->setPlainText(fromBytes(sql));
  // One call both lists the server's data sources and selects the stored one.
  fillDataSources(fromBytes(database));
  // These run explicitly because setChecked(false) on a box that is already clear emits no
  // toggled, which would leave its fields enabled.
  applyDatabaseBox();
  applyFileBox();
  // From here on, any edit marks the sheet modified.
  loaded_ = true;
}

// Rebuilds the data source list from the server and selects wanted (letter
// case ignored), else the first entry.
void CMonitorLoggingPage::fillDataSources(const QString &wanted) {
  // Clearing and refilling the combo fires currentIndexChanged, so loaded_ is cleared for the
  // rebuild and then restored; during OnInitDialog it was false to begin with and stays false.
  const bool wasLoaded = loaded_;
  loaded_ = false;
  dataSourceCombo_->clear();
  // The names come from the companion vlTRDataSources run on the configured server; if it cannot
  // run or fails, the list stays empty.
  if (const auto names = outputLines(sheet().server().run("vlTRDataSources", {}))) {
    for (const std::string &name : *names)
      dataSourceCombo_->addItem(fromBytes(name));
  }
  // MatchFixedString compares the whole text and ignores letter case, so a stored "Sales" selects
  // a listed "SALES"; with no match the first entry is selected, or none (-1) when the list is
  // empty.
  const int found = dataSourceCombo_->findText(wanted, Qt::MatchFixedString);
  dataSourceCombo_->setCurrentIndex(found >= 0 ? found : (dataSourceCombo_->count() > 0 ? 0 : -1));
  loaded_ = wasLoaded;
}

// The first show follows the constructor's own fill, so only later shows fetch the list again;
// they keep the current name selected if it is still listed.
void CMonitorLoggingPage::showEvent(QShowEvent *event) {
  SheetPage::showEvent(event);
  if (shownBefore_)
    fillDataSources(dataSourceCombo_->currentText());
  shownBefore_ = true;
}

void CMonitorLoggingPage::applyFileBox() {
  const bool enabled = fileBox_->isChecked();
  for (QWidget *control : std::initializer_list<QWidget *>{recordEdit_, fileEdit_, browseButton_})
    control->setEnabled(enabled);
}

// Data sources are created on this computer only, so "..." needs the local server.
void CMonitorLoggingPage::applyDatabaseBox() {
  const bool enabled = databaseBox_->isChecked();
  for (QWidget *control :
       std::initializer_list<QWidget *>{userEdit_, passwordEdit_, dataSourceCombo_, sqlEdit_})
    control->setEnabled(enabled);
  // For example, a ticked box while a server name is set enables the other database fields but
  // leaves this button disabled.
  createButton_->setEnabled(enabled && sheet().serverName().isEmpty());
}

void CMonitorLoggingPage::browseFile() {
  // The dialog opens at the current path; Cancel returns an empty string, which leaves the field
  // as it was.
  const QString chosen =
      QFileDialog::getOpenFileName(this, QStringLiteral("Select a file"), fileEdit_->text(),
                                   QStringLiteral("CSV Files (*.csv);;All Files (*)"));
  if (!chosen.isEmpty())
    fileEdit_->setText(chosen);
}

// Cancel changes nothing. After a data source is created, the list is fetched again with no wanted
// name, so it selects the first entry; the sheet is marked directly because fillDataSources
// suppresses markModified.
void CMonitorLoggingPage::createDataSource() {
  CDataSourceDlg dialog(this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  fillDataSources(QString());
  if (dataSourceCombo_->count() > 0)
    dataSourceCombo_->setCurrentIndex(0);
  sheet().setModified(true);
}

// Signals that arrive during loading or during a list refill are ignored here.
void CMonitorLoggingPage::markModified() {
  if (loaded_)
    sheet().setModified(true);
}

// The file fields are checked only when their box is ticked, and the database fields only when
// theirs is. The order is record string, file name, SQL, data source, and the first blank one
// stops the check and takes the focus.
bool CMonitorLoggingPage::onKillActive() {
  if (fileBox_->isChecked()) {
    if (!vlTRUTL_ValidateEntry(recordEdit_, "File String") ||
        !vlTRUTL_ValidateEntry(fileEdit_, "File name"))
      return false;
  }
  if (databaseBox_->isChecked()) {
    if (!vlTRUTL_ValidateText(sqlEdit_, sqlEdit_->toPlainText(), "SQL Insert String") ||
        !vlTRUTL_ValidateText(dataSourceCombo_, dataSourceCombo_->currentText(), "Data Source"))
      return false;
  }
  return true;
}

// OK runs the leave checks again, so nothing is written while a needed field is blank.
bool CMonitorLoggingPage::onOK() {
  if (!onKillActive())
    return false;
  const char *function = "CMonitorLoggingPage::OnOK";
  const std::string path = alertLoggingKey();
  vlREG_CreateKey(path);
  VLREGKEY key = 0;
  // If the key cannot be opened, the failure is logged, OK is refused and nothing is written.
  if (vlREG_OpenKey(path, VLREG_SET_VALUE, &key) != VLREG_OK) {
    vlLog_Write(kLogError, 1, nullptr, kUtilityLogModule, function, "sss",
                "Warning: Unable to open the registry key", " ", path.c_str());
    return false;
  }
  storeFlag(key, kEnableAlertLogging, fileBox_->isChecked());
  // The file path and SQL text are cut to 259 characters here; the record string relies on its
  // edit's length limit.
  storeText(key, kAlertDataFile, toBytes(fileEdit_->text().left(kFieldChars)));
  storeText(key, kAlertString, toBytes(recordEdit_->text()));
  storeFlag(key, kEnableDBLogging, databaseBox_->isChecked());
  // The user and password are written by setting through writeText, not on the open key; a failure
  // is logged as a warning and OK goes on.
  auto writeScrambled = [function](Setting setting, const QLineEdit *edit) {
    if (!writeText(setting, toBytes(edit->text())))
      vlLog_Line(kLogWarning, kUtilityLogModule, function, "ss",
                 "Warning: Unable to Set the registry value - ", utilityValueName(setting).c_str());
  };
  writeScrambled(kDatabaseUser, userEdit_);
  writeScrambled(kDatabasePassword, passwordEdit_);
  storeText(key, kDatabaseSql, toBytes(sqlEdit_->toPlainText().left(kFieldChars)));
  storeText(key, kDatabase, toBytes(dataSourceCombo_->currentText()));
  vlREG_CloseKey(key);
  // applyStep runs only after every value has been written and the key closed.
  sheet().applyStep(*this);
  return true;
}

} // namespace vltr::cfg
