// See data_source_dialog.h.
#include "configutil/pages/data_source_dialog.h"

#include "configutil/pages/page_support.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vltr::cfg {

// Builds the form and fills the driver list from InstalledOdbcDrivers. When no driver is listed,
// the combo has no current item, and accept refuses that case.
CDataSourceDlg::CDataSourceDlg(QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Create a New Data Source"));
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  nameEdit_ = new QLineEdit;
  nameEdit_->setObjectName(QStringLiteral("dsnNameEdit"));
  nameEdit_->setMaxLength(32);
  driverCombo_ = new QComboBox;
  driverCombo_->setObjectName(QStringLiteral("driverCombo"));
  for (const std::string &driver : InstalledOdbcDrivers())
    driverCombo_->addItem(fromBytes(driver));
  databaseEdit_ = new QLineEdit;
  databaseEdit_->setObjectName(QStringLiteral("databaseEdit"));
  // Wide enough for about 40 average characters of the current font.
  databaseEdit_->setMinimumWidth(databaseEdit_->fontMetrics().averageCharWidth() * 40);
  auto *userButton = new QRadioButton(QStringLiteral("User data source"));
  systemButton_ = new QRadioButton(QStringLiteral("System data source"));
  systemButton_->setObjectName(QStringLiteral("systemButton"));
  // User scope is the default. Only the system button is kept as a member, and accept derives the
  // scope from it.
  userButton->setChecked(true);
  auto *scopeRow = new QHBoxLayout;
  scopeRow->addWidget(userButton);
  scopeRow->addWidget(systemButton_);
  scopeRow->addStretch(1);
  form->addRow(QStringLiteral("Data Source Name : "), nameEdit_);
  form->addRow(QStringLiteral("Driver : "), driverCombo_);
  form->addRow(QStringLiteral("Database : "), databaseEdit_);
  form->addRow(QString(), scopeRow);
  layout->addLayout(form);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDataSourceDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDataSourceDlg::reject);
  layout->addWidget(buttons);
}

// Creates the source; a refusal of the installer is shown and keeps the dialog.
void CDataSourceDlg::accept() {
  if (!vlTRUTL_ValidateEntry(nameEdit_, "Data Source Name"))
    return;
  // currentIndex is -1 only when no driver was listed.
  if (driverCombo_->currentIndex() < 0) {
    showWarning(this, QStringLiteral("No ODBC driver is installed on this computer ..."));
    return;
  }
  // source_ is filled before creation is tried, so after a refusal it holds the refused values.
  // The name is trimmed at both ends, although the entry check ran on the untrimmed text.
  source_.scope = systemButton_->isChecked() ? DataSourceScope::System : DataSourceScope::User;
  source_.name = toBytes(nameEdit_->text().trimmed());
  source_.driver = toBytes(driverCombo_->currentText());
  // Cleared first, so a retry after a refusal does not repeat the Database attribute; the
  // attribute is added only for non-empty text.
  source_.attributes.clear();
  if (!databaseEdit_->text().isEmpty())
    source_.attributes.emplace_back("Database", toBytes(databaseEdit_->text()));
  std::string error;
  // CreateOdbcDataSource fills error, and that text is appended to the warning.
  if (!CreateOdbcDataSource(source_, &error)) {
    showWarning(this,
                QStringLiteral("The data source could not be created: %1").arg(fromBytes(error)));
    return;
  }
  QDialog::accept();
}

} // namespace vltr::cfg
