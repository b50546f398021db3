// See web_security_dialog.h.
#include "configutil/pages/web_security_dialog.h"

#include "configutil/pages/ip_address_dialog.h"
#include "configutil/pages/page_support.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {

// Upper bound on the characters of each password field. passwordEdit applies it through
// setMaxLength, so longer typed or pasted text is cut off at this length.
constexpr int kPasswordChars = 259;

// Builds one masked password field. Its object name lets the field be found by name, for example
// with findChild.
QLineEdit *passwordEdit(const char *name) {
  auto *edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(kPasswordChars);
  return edit;
}

} // namespace

// stored_ and result_ both start as copies of settings. stored_ holds the password that accept()
// checks the current entry against. result_ is overwritten only when accept() passes every check,
// so after Cancel result() still equals the values passed in.
CWebSecurityDlg::CWebSecurityDlg(const WebSecuritySettings &settings,
                                 std::function<void(const QString &)> help, QWidget *parent)
    : QDialog(parent), stored_(settings), result_(settings), help_(std::move(help)) {
  setWindowTitle(QStringLiteral("Velorin Trelli Monitor - Configure Web Server Security"));
  auto *layout = new QVBoxLayout(this);

  auto *logon = new QGroupBox(QStringLiteral("Administrators must log on"));
  auto *logonLayout = new QVBoxLayout(logon);
  alwaysButton_ = new QRadioButton(QStringLiteral("Before accessing any web reports"));
  changesButton_ = new QRadioButton(QStringLiteral("Before accessing non-read-only reports"));
  neverButton_ = new QRadioButton(QStringLiteral("Never (not recommended)"));
  alwaysButton_->setObjectName(QStringLiteral("logonAlways"));
  changesButton_->setObjectName(QStringLiteral("logonForChanges"));
  neverButton_->setObjectName(QStringLiteral("logonNever"));
  for (QRadioButton *button : {alwaysButton_, changesButton_, neverButton_})
    logonLayout->addWidget(button);
  layout->addWidget(logon);

  auto *form = new QFormLayout;
  auto *timeoutRow = new QHBoxLayout;
  timeoutEdit_ = new QLineEdit;
  timeoutEdit_->setObjectName(QStringLiteral("timeoutEdit"));
  makeNumericEdit(timeoutEdit_, 8);
  timeoutRow->addWidget(timeoutEdit_);
  timeoutRow->addWidget(new QLabel(QStringLiteral("minutes inactivity")));
  form->addRow(QStringLiteral("Sessions time out after : "), timeoutRow);
  currentPassword_ = passwordEdit("currentPassword");
  newPassword_ = passwordEdit("newPassword");
  confirmPassword_ = passwordEdit("confirmPassword");
  form->addRow(QStringLiteral("Current Password : "), currentPassword_);
  form->addRow(QStringLiteral("New Password : "), newPassword_);
  form->addRow(QStringLiteral("Confirm Password : "), confirmPassword_);
  layout->addLayout(form);

  auto *access = new QGroupBox(QStringLiteral("Only these IP addresses may see the web reports"));
  auto *accessLayout = new QHBoxLayout(access);
  addressList_ = new QListWidget;
  addressList_->setObjectName(QStringLiteral("addressList"));
  // The list keeps its rows sorted by text, so an added or edited address may move to another row.
  // For that reason addAddress and editAddress select the item itself rather than a row number.
  addressList_->setSortingEnabled(true);
  accessLayout->addWidget(addressList_, 1);
  auto *listButtons = new QVBoxLayout;
  auto *addButton = new QPushButton(QStringLiteral("Add ..."));
  editButton_ = new QPushButton(QStringLiteral("Edit ..."));
  removeButton_ = new QPushButton(QStringLiteral("Remove"));
  addButton->setObjectName(QStringLiteral("addButton"));
  editButton_->setObjectName(QStringLiteral("editButton"));
  removeButton_->setObjectName(QStringLiteral("removeButton"));
  for (QPushButton *button : {addButton, editButton_, removeButton_})
    listButtons->addWidget(button);
  listButtons->addStretch(1);
  accessLayout->addLayout(listButtons);
  layout->addWidget(access, 1);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CWebSecurityDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CWebSecurityDlg::reject);
  layout->addWidget(buttons);
  connect(addButton, &QPushButton::clicked, this, &CWebSecurityDlg::addAddress);
  connect(editButton_, &QPushButton::clicked, this, &CWebSecurityDlg::editAddress);
  connect(removeButton_, &QPushButton::clicked, this, &CWebSecurityDlg::removeAddress);
  // A double-click takes the same path as the Edit button, which acts on the current item.
  connect(addressList_, &QListWidget::itemDoubleClicked, this, &CWebSecurityDlg::editAddress);

  // Opening: the stored mode (anything else is "never"), empty password fields.
  QRadioButton *mode = settings.logonMode == kLogonAlways       ? alwaysButton_
                       : settings.logonMode == kLogonForChanges ? changesButton_
                                                                : neverButton_;
  mode->setChecked(true);
  setEditNumber(timeoutEdit_, settings.sessionTimeoutMinutes);
  for (const std::string &address : settings.addresses)
    addressList_->addItem(QString::fromStdString(address));
  // Selecting the first row gives Edit and Remove a current item to act on from the start.
  if (addressList_->count() > 0)
    addressList_->setCurrentRow(0);
  updateButtons();
}

// Edit and Remove are enabled only while the list has a row. Every change to the row count calls
// this; for example, removing the only row disables both buttons.
void CWebSecurityDlg::updateButtons() {
  const bool any = addressList_->count() > 0;
  editButton_->setEnabled(any);
  removeButton_->setEnabled(any);
}

// Collects the row texts in the list's sorted order. The address dialog receives this list, and
// accept() copies it into result_.
QStringList CWebSecurityDlg::listedAddresses() const {
  QStringList listed;
  for (int i = 0; i < addressList_->count(); ++i)
    listed << addressList_->item(i)->text();
  return listed;
}

// The address dialog starts with an empty address. Only an accepted dialog adds and selects a row
// and sets changed_; Cancel leaves both the list and changed_ as they were.
void CWebSecurityDlg::addAddress() {
  CAddressDlg dialog(
      {}, listedAddresses(), [this] { help_(QStringLiteral("#AddingIPAddress")); }, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  auto *item = new QListWidgetItem(dialog.address());
  addressList_->addItem(item);
  addressList_->setCurrentItem(item);
  updateButtons();
  changed_ = true;
}

void CWebSecurityDlg::editAddress() {
  QListWidgetItem *item = addressList_->currentItem();
  if (!item)
    return;
  CAddressDlg dialog(
      item->text(), listedAddresses(), [this] { help_(QStringLiteral("#AddingIPAddress")); }, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // changed_ is set only when the text really differs, so accepting the dialog without an edit
  // does not count as a change.
  if (dialog.address() != item->text())
    changed_ = true;
  item->setText(dialog.address());
  addressList_->setCurrentItem(item);
}

void CWebSecurityDlg::removeAddress() {
  const int row = addressList_->currentRow();
  if (row < 0)
    return;
  if (!askYesNo(this, QStringLiteral("Are you sure you want to delete this entry ...?"),
                kProgramTitle))
    return;
  // takeItem detaches the row and hands it to the caller, so this delete frees it.
  delete addressList_->takeItem(row);
  changed_ = true;
  if (addressList_->count() > 0)
    addressList_->setCurrentRow(std::min(row, addressList_->count() - 1));
  updateButtons();
}

// Closes only with the stored password proven and a new one confirmed.
void CWebSecurityDlg::accept() {
  const std::string current = toBytes(currentPassword_->text());
  // The current entry must equal the stored password. When the stored mode is "never", the current
  // field must also be left empty.
  if (current != stored_.password || (stored_.logonMode == kLogonNever && !current.empty())) {
    showWarning(this, QStringLiteral("The password entered is incorrect ..."));
    focusField(currentPassword_);
    return;
  }
  // The confirmation is compared only when a new password was typed. An empty new password keeps
  // the stored one.
  if (!newPassword_->text().isEmpty() && newPassword_->text() != confirmPassword_->text()) {
    showWarning(this, QStringLiteral("The new password and it's confirmation do not match. Please "
                                     "re-enter these passwords ..."));
    focusField(confirmPassword_);
    return;
  }
  // mode stays "never" only through the confirmed first branch. Either of the other modes needs
  // text in the current or the new password field; otherwise a plain prompt appears and the dialog
  // stays open.
  std::uint32_t mode = kLogonNever;
  if (neverButton_->isChecked()) {
    if (!askYesNo(this,
                  QStringLiteral("Selecting no password means that no authentication will be "
                                 "performed before a Trelli Monitor web report is displayed "
                                 "...\n\nAre you sure you want to continue with no password "
                                 "verification ...?"),
                  QStringLiteral("Confirm No Password")))
      return;
  } else if (!currentPassword_->text().isEmpty() || !newPassword_->text().isEmpty()) {
    // For example, with no logon stored, an empty stored password and no new password typed,
    // choosing a logon mode ends at the plain prompt below.
    mode = alwaysButton_->isChecked() ? kLogonAlways : kLogonForChanges;
  } else {
    QMessageBox plain(QMessageBox::NoIcon, QString(),
                      QStringLiteral("Please enter and confirm your new password ..."),
                      QMessageBox::Ok, this);
    plain.exec();
    focusField(newPassword_);
    return;
  }
  // result_ changes only once every check has passed, so each early return above leaves the dialog
  // open and result_ untouched.
  result_.logonMode = mode;
  result_.sessionTimeoutMinutes = editNumber(timeoutEdit_);
  // An empty new password keeps the password that result_ copied in the constructor.
  if (!newPassword_->text().isEmpty())
    result_.password = toBytes(newPassword_->text());
  // Choosing "never" clears the password, even one typed just now.
  if (mode == kLogonNever)
    result_.password.clear();
  // The whole address list is replaced, in the list's sorted order.
  result_.addresses.clear();
  for (const QString &address : listedAddresses())
    result_.addresses.push_back(toBytes(address));
  QDialog::accept();
}

} // namespace vltr::cfg
