// See alerting_page.h. The contact list is the page's only copy of the
// contacts between loading and OK; OK rewrites them all with fresh numbers.
// The relay password is stored scrambled, as the service reads it, and is
// never logged.
#include "configutil/pages/alerting_page.h"

#include "config_stores/vlTRREG.h"
#include "configutil/pages/alert_test_dialog.h"
#include "configutil/pages/contact_dialog.h"
#include "configutil/pages/page_support.h"
#include "configutil/pages/script_dialogs.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"
#include "settings/utility_names.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vltr::cfg {

namespace {

using namespace settings;

// Character limit of the server and sender edits. Loading, saving and the default-relay test
// request all cut these texts to the same 49 characters, so what is shown, what is stored and what
// is tested agree.
constexpr int kServerChars = 49;
constexpr int kPortDigits = 8;
// Capacity handed to fetchText for the server, sender and network message server reads. The server
// and sender are then cut to kServerChars; the network message server is kept as read.
constexpr std::size_t kServerCapacity = 50;
// readLoggedText always logs under kFunctionInit, and writeShownText always under kFunctionOK,
// whichever method calls them.
constexpr const char *kFunctionOK = "CMonitorAlertingPage::OnOK";
constexpr const char *kFunctionInit = "CMonitorAlertingPage::OnInitDialog";

// The encryption choices offered. readGeneralValues appends any other stored value, so the combo
// can hold more than these three.
const QStringList kSecurityChoices = {QStringLiteral("none"), QStringLiteral("starttls"),
                                      QStringLiteral("tls")};

// The object name lets the button be looked up with findChild.
QPushButton *namedButton(const QString &text, const char *name) {
  auto *button = new QPushButton(text);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// maxLength limits what the user can type into the edit.
QLineEdit *namedEdit(const char *name, int maxLength) {
  auto *edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(maxLength);
  return edit;
}

// Reads a text value of the open key; a failed read is logged and leaves "".
QString readLoggedText(VLREGKEY key, Setting setting, std::size_t capacity = 0) {
  std::string text;
  // Any outcome other than Ok, a missing value included, is logged as a warning. The optional TLS
  // and log-on values are read with fetchText directly to avoid that warning.
  if (fetchText(key, setting, &text, 0, capacity) != Outcome::Ok) {
    vlLog_Line(kLogWarning, kUtilityLogModule, kFunctionInit, "ss",
               "Warning: Unable to read the registry value - ", utilityValueName(setting).c_str());
    return {};
  }
  return fromBytes(text);
}

// Writes a text value; a failure is shown with the given message.
void writeShownText(VLREGKEY key, Setting setting, const QString &value, const char *failure) {
  // The failure text is handed to vlLog_Write at warning level under kFunctionOK; the caller
  // carries on either way.
  if (!storeText(key, setting, toBytes(value)))
    vlLog_Write(kLogWarning, 1, nullptr, kUtilityLogModule, kFunctionOK, "s", failure);
}

} // namespace

// Builds five lines in fixed order: the kind (kEmailKind or kNetSendKind), then address, server,
// sender and port. For a network message request the sender is empty and the port keeps its
// default, giving "\n" and "25\n" as the last two lines.
std::string notificationTestInput(const NotificationTestRequest &request) {
  // One field a line: a line break inside a field would shift the others.
  auto field = [](const std::string &text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    return line + "\n";
  };
  return field(request.email ? kEmailKind : kNetSendKind) + field(request.address) +
         field(request.server) + field(request.sender) + field(std::to_string(request.port));
}

// Builds three lines: the numeric kind that scriptKindOf gives for entry.type (0 when it gives
// none), then the file, then the server name. Each field is cut at its first line break, as in
// notificationTestInput.
std::string alertEngineTestInput(const ScriptEntry &entry, const std::string &serverName) {
  auto field = [](const std::string &text) {
    return text.substr(0, text.find_first_of("\r\n")) + "\n";
  };
  return field(std::to_string(scriptKindOf(entry.type).value_or(0))) + field(entry.file) +
         field(serverName);
}

// The three hooks are set before any button can be clicked. Each test hook builds its
// AlertTestDialog on the stack with the page as parent, so the dialog is gone when the lambda
// returns.
CMonitorAlertingPage::CMonitorAlertingPage(SheetServices &sheet, QWidget *parent)
    : SheetPage(sheet, kAlertingPageIndex, parent) {
  runDialog = [](QDialog &dialog) { return dialog.exec(); };
  startNotificationTest = [this](const NotificationTestRequest &request) {
    AlertTestDialog dialog(this->sheet().server(), QStringLiteral("Test Alert Notification"),
                           QStringLiteral("Please wait while the Velorin Trelli Monitor sends the "
                                          "notification."),
                           "notify", notificationTestInput(request), this);
    // The dialog is shown through runDialog rather than exec, so a replaced runDialog also governs
    // test dialogs.
    runDialog(dialog);
  };
  startAlertEngineTest = [this](const ScriptEntry &entry) {
    AlertTestDialog dialog(
        this->sheet().server(), QStringLiteral("Test Alert Engine File or Script"),
        QStringLiteral("Please wait while the Velorin Trelli Monitor Alert "
                       "Engine processes the file or script. "),
        "engine", alertEngineTestInput(entry, toBytes(this->sheet().serverName())), this);
    runDialog(dialog);
  };
  // buildControls must come first: OnInitDialog and everything it calls write into the widget
  // pointers, which are null until then.
  buildControls();
  OnInitDialog();
}

// The contact list with its buttons beside the default mail relay.
void CMonitorAlertingPage::buildControls() {
  auto *layout = new QVBoxLayout(this);
  auto *group =
      new QGroupBox(QStringLiteral("Notify Administrators (alert via e-mail or network message)"));
  auto *groupLayout = new QGridLayout(group);

  contactList_ = new QTreeWidget;
  contactList_->setObjectName(QStringLiteral("contactList"));
  contactList_->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Summary"),
                                 QStringLiteral("Trigger On"), QStringLiteral("Type")});
  contactList_->setRootIsDecorated(false);
  contactList_->setSelectionMode(QAbstractItemView::SingleSelection);
  contactList_->setColumnWidth(0, 130);
  contactList_->setColumnWidth(1, 62);
  contactList_->setColumnWidth(2, 75);
  contactList_->setColumnWidth(3, 62);
  // The minimum width is the sum of the four column widths plus a small margin: 130 + 62 + 75 + 62
  // + 8 = 337.
  contactList_->setMinimumWidth(130 + 62 + 75 + 62 + 8);

  auto *addButton = namedButton(QStringLiteral("Add ..."), "addContact");
  editButton_ = namedButton(QStringLiteral("Edit ..."), "editContact");
  removeButton_ = namedButton(QStringLiteral("Remove"), "removeContact");
  testButton_ = namedButton(QStringLiteral("Test ..."), "testContact");
  auto *messageButton = namedButton(QStringLiteral("Click Here ..."), "messageSettings");
  auto *buttons = new QVBoxLayout;
  // Only the four contact buttons go in this column; messageButton goes into the relay form below.
  for (QPushButton *button : {addButton, editButton_, removeButton_, testButton_})
    buttons->addWidget(button);
  buttons->addStretch(1);

  serverEdit_ = namedEdit("serverEdit", kServerChars);
  portEdit_ = new QLineEdit;
  portEdit_->setObjectName(QStringLiteral("portEdit"));
  makeNumericEdit(portEdit_, kPortDigits);
  senderEdit_ = namedEdit("senderEdit", kServerChars);
  securityCombo_ = new QComboBox;
  securityCombo_->setObjectName(QStringLiteral("securityCombo"));
  securityCombo_->addItems(kSecurityChoices);
  userEdit_ = namedEdit("userEdit", 259);
  passwordEdit_ = namedEdit("passwordEdit", 259);
  // Password echo mode hides the typed characters on screen only; text() still returns the plain
  // password, which writeGeneralValues stores.
  passwordEdit_->setEchoMode(QLineEdit::Password);
  fingerprintEdit_ = namedEdit("fingerprintEdit", 259);
  auto *relayForm = new QFormLayout;
  relayForm->addRow(QStringLiteral("E-mail Server (SMTP) Name : "), serverEdit_);
  relayForm->addRow(QStringLiteral("using port : "), portEdit_);
  relayForm->addRow(QStringLiteral("Send e-mail from : "), senderEdit_);
  relayForm->addRow(QStringLiteral("Encryption : "), securityCombo_);
  relayForm->addRow(QStringLiteral("Log-on name : "), userEdit_);
  relayForm->addRow(QStringLiteral("Password : "), passwordEdit_);
  relayForm->addRow(QStringLiteral("Certificate fingerprint : "), fingerprintEdit_);
  relayForm->addRow(QStringLiteral("Network messages and custom alert text : "), messageButton);

  groupLayout->addWidget(contactList_, 0, 0);
  groupLayout->addLayout(buttons, 0, 1);
  // The relay form spans both columns of row 1, beneath the list and its buttons.
  groupLayout->addLayout(relayForm, 1, 0, 1, 2);
  layout->addWidget(group);

  auto *scriptGroup =
      new QGroupBox(QStringLiteral("Alert Engine (alert via other services && systems)"));
  auto *scriptLayout = new QHBoxLayout(scriptGroup);
  scriptList_ = new QTreeWidget;
  scriptList_->setObjectName(QStringLiteral("scriptList"));
  scriptList_->setHeaderLabels(
      {QStringLiteral("File"), QStringLiteral("Trigger On"), QStringLiteral("Type")});
  scriptList_->setRootIsDecorated(false);
  scriptList_->setSelectionMode(QAbstractItemView::SingleSelection);
  scriptList_->setColumnWidth(0, 150);
  scriptList_->setColumnWidth(1, 100);
  scriptList_->setColumnWidth(2, 65);
  auto *addScriptButton = namedButton(QStringLiteral("Add ..."), "addScript");
  editScriptButton_ = namedButton(QStringLiteral("Edit ..."), "editScript");
  removeScriptButton_ = namedButton(QStringLiteral("Remove"), "removeScript");
  testScriptButton_ = namedButton(QStringLiteral("Test ..."), "testScript");
  auto *scriptButtons = new QVBoxLayout;
  for (QPushButton *button :
       {addScriptButton, editScriptButton_, removeScriptButton_, testScriptButton_})
    scriptButtons->addWidget(button);
  scriptButtons->addStretch(1);
  scriptLayout->addWidget(scriptList_, 1);
  scriptLayout->addLayout(scriptButtons);
  layout->addWidget(scriptGroup);
  layout->addStretch(1);

  connect(addScriptButton, &QPushButton::clicked, this, &CMonitorAlertingPage::addScript);
  connect(editScriptButton_, &QPushButton::clicked, this, &CMonitorAlertingPage::editScript);
  connect(removeScriptButton_, &QPushButton::clicked, this, &CMonitorAlertingPage::removeScript);
  connect(testScriptButton_, &QPushButton::clicked, this, &CMonitorAlertingPage::testScript);
  // A double-click takes the same path as Edit ..., including the selectedScript check.
  connect(scriptList_, &QTreeWidget::itemDoubleClicked, this, &CMonitorAlertingPage::editScript);

  connect(addButton, &QPushButton::clicked, this, &CMonitorAlertingPage::addContact);
  connect(editButton_, &QPushButton::clicked, this, &CMonitorAlertingPage::editContact);
  connect(removeButton_, &QPushButton::clicked, this, &CMonitorAlertingPage::removeContact);
  connect(testButton_, &QPushButton::clicked, this, &CMonitorAlertingPage::testContact);
  connect(messageButton, &QPushButton::clicked, this, &CMonitorAlertingPage::editMessageSettings);
  connect(contactList_, &QTreeWidget::itemDoubleClicked, this, &CMonitorAlertingPage::editContact);
  // Every relay edit and the combo mark the page modified. markModified ignores these signals
  // until loaded_ is set, so the setText calls made while loading do not count as user changes.
  for (QLineEdit *edit :
       {serverEdit_, portEdit_, senderEdit_, userEdit_, passwordEdit_, fingerprintEdit_})
    connect(edit, &QLineEdit::textChanged, this, &CMonitorAlertingPage::markModified);
  connect(securityCombo_, &QComboBox::currentIndexChanged, this,
          &CMonitorAlertingPage::markModified);
}

// Order matters here. The lists are filled first, each with its first row selected, or none (-1)
// when empty. The general values follow, and loaded_ is set last, since setting it earlier would
// let loading mark the sheet modified.
void CMonitorAlertingPage::OnInitDialog() {
  contacts_ = GetContactsFromREG();
  scripts_ = GetScriptsFromREG();
  showScripts(scripts_.empty() ? -1 : 0);
  showContacts(contacts_.empty() ? -1 : 0);
  readGeneralValues();
  loaded_ = true;
}

// The default relay and the message settings of the Contacts key.
void CMonitorAlertingPage::readGeneralValues() {
  // The table's default port is set before the key is opened. It is kept when the key cannot be
  // opened or holds no port value.
  setEditNumber(portEdit_, describe(kDefaultMailServerPort).defaultNumber);
  VLREGKEY key = 0;
  // On failure the method returns at once, so the password is not read either, even though its
  // read does not use this key.
  if (vlREG_OpenKey(ContactsKey(), VLREG_KEY_READ, &key) != VLREG_OK) {
    vlLog_Line(kLogWarning, kUtilityLogModule, kFunctionInit, "ss",
               "Warning: Unable to open the registry key ", ContactsKey().c_str());
    return;
  }
  // Read with a capacity of 50, then cut to 49 characters to fit the edit.
  serverEdit_->setText(readLoggedText(key, kDefaultMailServer, kServerCapacity).left(kServerChars));
  std::uint32_t port = 0;
  if (fetchNumber(key, kDefaultMailServerPort, &port) == Outcome::Ok)
    setEditNumber(portEdit_, port);
  senderEdit_->setText(readLoggedText(key, kDefaultSender, kServerCapacity).left(kServerChars));
  // The network message server and the custom texts are not shown on this page; they are edited
  // only through CMessageSettingsDlg and are kept in message_.
  message_.netSendServer = readLoggedText(key, kNetSendServer, kServerCapacity);
  message_.title = readLoggedText(key, kTitleText);
  message_.text = readLoggedText(key, kMessageText);

  // The relay's TLS and log-on settings are optional: no warning when absent.
  std::string text;
  // A missing or empty stored value leaves the combo on its first choice, "none".
  if (fetchText(key, kSmtpSecurity, &text) == Outcome::Ok && !text.empty()) {
    // An unknown stored value is kept as it is, so saving the page does not
    // silently change how the service speaks to the relay.
    if (securityCombo_->findText(fromBytes(text)) < 0)
      securityCombo_->addItem(fromBytes(text));
    securityCombo_->setCurrentText(fromBytes(text));
  }
  // The user and fingerprint edits are set only on Ok; otherwise they keep their current text.
  if (fetchText(key, kSmtpUserName, &text) == Outcome::Ok)
    userEdit_->setText(fromBytes(text));
  if (fetchText(key, kSmtpCertFingerprint, &text) == Outcome::Ok)
    fingerprintEdit_->setText(fromBytes(text));
  // The key is closed before the password is read, because that read uses the overload that takes
  // no key.
  vlREG_CloseKey(key);
  std::string password;
  if (fetchText(kSmtpPassword, &password) == Outcome::Ok)
    passwordEdit_->setText(fromBytes(password));
}

// Refills the list from contacts_ and selects selectRow (none when -1).
void CMonitorAlertingPage::showContacts(int selectRow) {
  // Rebuilds the whole list on every call, so row i always shows contacts_[i]; selectedContact and
  // the handlers rely on that.
  contactList_->clear();
  for (const ContactEntry &entry : contacts_) {
    const QString levels = entry.kind.empty() ? QString() : LevelsText(entry.levels);
    new QTreeWidgetItem(contactList_, {fromBytes(entry.address), fromBytes(entry.summary), levels,
                                       fromBytes(entry.kind)});
  }
  // A row out of range, such as -1 after the last contact is removed, leaves nothing selected.
  if (selectRow >= 0 && selectRow < contactList_->topLevelItemCount())
    contactList_->setCurrentItem(contactList_->topLevelItem(selectRow));
  applyContactButtons();
}

void CMonitorAlertingPage::applyContactButtons() {
  // The buttons follow whether any contact exists, not whether one is selected, so each handler
  // still checks selectedContact for -1.
  const bool any = !contacts_.empty();
  for (QPushButton *button : {editButton_, removeButton_, testButton_})
    button->setEnabled(any);
}

int CMonitorAlertingPage::selectedContact() const {
  QTreeWidgetItem *item = contactList_->currentItem();
  // currentItem can stay set after its selection is cleared; requiring isSelected makes that case
  // count as no selection (-1).
  return item && item->isSelected() ? contactList_->indexOfTopLevelItem(item) : -1;
}

void CMonitorAlertingPage::addContact() {
  // A new contact starts as an e-mail contact. It is appended, selected, and marks the page
  // modified only when the dialog is accepted.
  ContactEntry fresh;
  fresh.kind = kEmailKind;
  ContactDialog dialog(fresh, this);
  dialog.help = [this] { sheet().launchHelp(QStringLiteral("#AddingaNewAdministrator")); };
  if (runDialog(dialog) != QDialog::Accepted)
    return;
  contacts_.push_back(dialog.entry());
  showContacts(static_cast<int>(contacts_.size()) - 1);
  sheet().setModified(true);
}

void CMonitorAlertingPage::editContact() {
  const int row = selectedContact();
  if (row < 0) {
    vlLog_Write(kLogProgress, 1, nullptr, kUtilityLogModule, "CMonitorAlertingPage::OnEdit", "s",
                "No Item is selected ...");
    return;
  }
  ContactDialog dialog(contacts_[row], this);
  dialog.help = [this] { sheet().launchHelp(QStringLiteral("#AddingaNewAdministrator")); };
  if (runDialog(dialog) != QDialog::Accepted)
    return;
  // On Accept the row is replaced from dialog.entry(); the page is marked modified only when the
  // dialog reports a change.
  contacts_[row] = dialog.entry();
  showContacts(row);
  if (dialog.changed())
    sheet().setModified(true);
}

void CMonitorAlertingPage::removeContact() {
  const int row = selectedContact();
  if (row < 0) {
    vlLog_Write(kLogProgress, 1, nullptr, kUtilityLogModule, "CMonitorAlertingPage::OnRemove", "s",
                "No Item is selected for deletion.");
    return;
  }
  contacts_.erase(contacts_.begin() + row);
  // Selects the contact that moved into the removed row, or else the new last row. Removing row 2
  // of 3 gives min(2, 1) = 1. Removing the only contact gives min(0, -1) = -1, which leaves
  // nothing selected.
  showContacts(std::min(row, static_cast<int>(contacts_.size()) - 1));
  sheet().setModified(true);
}

void CMonitorAlertingPage::testContact() {
  const int row = selectedContact();
  if (row < 0) {
    vlLog_Write(kLogProgress, 1, nullptr, kUtilityLogModule, "CMonitorAlertingPage::OnTest", "s",
                "No Item is selected...");
    return;
  }
  // Three cases. A network message uses the message settings' server, an empty sender and port 25.
  // An e-mail contact with its own server uses that server, its sender, and its port parsed by
  // strtoul ("587" gives 587, text without leading digits gives 0). Any other e-mail contact uses
  // the default relay, once checkDefaultMailSettings accepts it.
  const ContactEntry &entry = contacts_[row];
  NotificationTestRequest request;
  request.address = entry.address;
  if (!entry.isEmail()) {
    request.email = false;
    request.server = toBytes(message_.netSendServer);
  } else if (!entry.server.empty()) {
    request.server = entry.server;
    request.port = static_cast<int>(std::strtoul(entry.port.c_str(), nullptr, 10));
    request.sender = entry.sender;
  } else {
    if (!checkDefaultMailSettings(
            "Please enter the port for your SMTP server. The default SMTP listen port is 25 ..."))
      return;
    request.server = toBytes(serverEdit_->text().left(kServerChars));
    request.port = static_cast<int>(editNumber(portEdit_));
    request.sender = toBytes(senderEdit_->text().left(kServerChars));
  }
  // When the hook is empty, nothing runs.
  if (startNotificationTest)
    startNotificationTest(request);
}

void CMonitorAlertingPage::editMessageSettings() {
  CMessageSettingsDlg dialog(message_, this);
  if (runDialog(dialog) != QDialog::Accepted)
    return;
  // message_ is replaced on every Accept, but only a reported change marks the page modified.
  message_ = dialog.settings();
  if (dialog.changed())
    sheet().setModified(true);
}

// The default server, port and sender, as every e-mail without a server of
// its own needs them.
bool CMonitorAlertingPage::checkDefaultMailSettings(const char *emptyPortText) {
  // Checks in a fixed order and stops at the first failure, which has already warned the user and
  // focused the field. The order is: server entry, empty port, port below the table minimum, port
  // outside the table range, sender entry, sender confirmation.
  if (!vlTRUTL_ValidateEntry(serverEdit_, "Default E-Mail Server"))
    return false;
  // Only the first 19 characters are looked at, and they are trimmed, so a port of only spaces
  // counts as empty.
  if (portEdit_->text().left(19).trimmed().isEmpty()) {
    showWarning(this, QString::fromLatin1(emptyPortText));
    focusField(portEdit_);
    return false;
  }
  const std::uint32_t port = editNumber(portEdit_);
  // The port is compared with the table's minimum for this setting, though the warning text speaks
  // only of zero.
  if (port < describe(kDefaultMailServerPort).min) {
    showWarning(this, QStringLiteral("The entered port for your SMTP server cannot be zero. Please "
                                     "enter the correct port for this server. The default SMTP "
                                     "listen port is 25 ..."));
    focusField(portEdit_);
    return false;
  }
  // The service could never reach the relay on another port.
  if (!inRange(kDefaultMailServerPort, port)) {
    showWarning(this, QStringLiteral("Please enter a valid Port no "));
    focusField(portEdit_);
    return false;
  }
  if (!vlTRUTL_ValidateEntry(senderEdit_, "Sender's Address"))
    return false;
  if (!confirmSender(this, senderEdit_->text())) {
    focusField(senderEdit_);
    return false;
  }
  return true;
}

bool CMonitorAlertingPage::onKillActive() {
  // The default relay settings are required only when at least one contact is an e-mail contact.
  // The empty-port message here differs from the one testContact passes.
  const bool anyEmail = std::any_of(contacts_.begin(), contacts_.end(),
                                    [](const ContactEntry &entry) { return entry.isEmail(); });
  if (anyEmail)
    return checkDefaultMailSettings(
        "Please enter the default port for your SMTP server. The default SMTP listen port is 25 "
        "...");
  // A sender kept for the Alert Engine or later contacts is still checked.
  if (!senderEdit_->text().trimmed().isEmpty() && !confirmSender(this, senderEdit_->text())) {
    focusField(senderEdit_);
    return false;
  }
  return true;
}

// The general values of the Contacts key; false when the key could not be
// opened.
bool CMonitorAlertingPage::writeGeneralValues() {
  // Returns false only when the key cannot be opened. A failed write of a single value is at most
  // logged, and the result is still true.
  VLREGKEY key = 0;
  if (vlREG_OpenKey(ContactsKey(), VLREG_SET_VALUE, &key) != VLREG_OK) {
    vlLog_Write(kLogWarning, 1, nullptr, kUtilityLogModule, kFunctionOK, "sss",
                "Warning: Unable to open the registry key", " ", ContactsKey().c_str());
    return false;
  }
  writeShownText(key, kDefaultMailServer, serverEdit_->text().left(kServerChars),
                 "Warning: Unable to set the registry value - E-Mail Server");
  if (!storeNumber(key, kDefaultMailServerPort, editNumber(portEdit_)))
    vlLog_Write(kLogWarning, 1, nullptr, kUtilityLogModule, kFunctionOK, "s",
                "Warning: Unable to set the registry value - E-mail Server port");
  writeShownText(key, kDefaultSender, senderEdit_->text().left(kServerChars),
                 "Warning: Unable to set the registry value - Sender");
  // The network message server is stored as held, without cutting or checking the result.
  storeText(key, kNetSendServer, toBytes(message_.netSendServer));
  // Without a custom text the values are removed rather than stored empty:
  // the service takes an empty MessageText for a custom text and would send
  // every alert with an empty body.
  if (message_.title.isEmpty() && message_.text.isEmpty()) {
    deleteValue(key, kTitleText);
    deleteValue(key, kMessageText);
  } else {
    storeText(key, kTitleText, toBytes(message_.title));
    storeText(key, kMessageText, toBytes(message_.text));
  }
  // The combo's current text is stored even when it is "none", and an unknown value kept from
  // loading is stored too.
  storeText(key, kSmtpSecurity, toBytes(securityCombo_->currentText()));
  storeText(key, kSmtpUserName, toBytes(userEdit_->text()));
  storeText(key, kSmtpCertFingerprint, toBytes(fingerprintEdit_->text()));
  vlREG_CloseKey(key);
  // The password is written through the overload that takes no key, after the Contacts key is
  // closed; a failure is logged with the value's name.
  if (!writeText(kSmtpPassword, toBytes(passwordEdit_->text())))
    vlLog_Line(kLogWarning, kUtilityLogModule, kFunctionOK, "ss",
               "Warning: Unable to Set the registry value - ",
               utilityValueName(kSmtpPassword).c_str());
  return true;
}

bool CMonitorAlertingPage::onOK() {
  // On false nothing is written and the user stays on the page.
  if (!onKillActive())
    return false;
  // Contacts, Alert Engine files and general values are written before applyStep hands the page on
  // to the sheet.
  SetContactsInREG(contacts_);
  SetScriptsInREG(scripts_);
  writeGeneralValues();
  sheet().applyStep(*this);
  return true;
}

// Refills the Alert Engine list from scripts_ and selects selectRow (none
// when -1). The test runs on the selected server, so it is offered for a
// remote one too.
void CMonitorAlertingPage::showScripts(int selectRow) {
  // Same rebuild as showContacts: row i always shows scripts_[i], and the Type column is also the
  // test's kind.
  scriptList_->clear();
  for (const ScriptEntry &entry : scripts_) {
    const QString levels = entry.type.empty() ? QString() : LevelsText(entry.levels);
    new QTreeWidgetItem(scriptList_, {fromBytes(entry.file), levels, fromBytes(entry.type)});
  }
  if (selectRow >= 0 && selectRow < scriptList_->topLevelItemCount())
    scriptList_->setCurrentItem(scriptList_->topLevelItem(selectRow));
  // As for contacts, the buttons follow whether any file exists, not the selection.
  const bool any = !scripts_.empty();
  editScriptButton_->setEnabled(any);
  removeScriptButton_->setEnabled(any);
  testScriptButton_->setEnabled(any);
}

int CMonitorAlertingPage::selectedScript() const {
  QTreeWidgetItem *item = scriptList_->currentItem();
  return item && item->isSelected() ? scriptList_->indexOfTopLevelItem(item) : -1;
}

void CMonitorAlertingPage::addScript() {
  ScriptEntry fresh;
  CAddScriptDlg dialog(fresh, sheet().server(), this);
  // The add dialog gets the page's runDialog, so any dialog it opens itself runs the same way as
  // the page's own dialogs.
  dialog.runDialog = runDialog;
  dialog.help = [this] { sheet().launchHelp(QStringLiteral("#AddingaNewAlertEngineFile")); };
  if (runDialog(dialog) != QDialog::Accepted)
    return;
  scripts_.push_back(dialog.entry());
  showScripts(static_cast<int>(scripts_.size()) - 1);
  sheet().setModified(true);
}

void CMonitorAlertingPage::editScript() {
  const int row = selectedScript();
  if (row < 0) {
    vlLog_Write(kLogProgress, 1, nullptr, "CMonitorScriptsPage", "CMonitorScriptsPage::OnEdit", "s",
                "No Item is selected ...");
    return;
  }
  CAddScriptDlg dialog(scripts_[row], sheet().server(), this);
  dialog.runDialog = runDialog;
  dialog.help = [this] { sheet().launchHelp(QStringLiteral("#AddingaNewAlertEngineFile")); };
  if (runDialog(dialog) != QDialog::Accepted)
    return;
  scripts_[row] = dialog.entry();
  showScripts(row);
  if (dialog.changed())
    sheet().setModified(true);
}

void CMonitorAlertingPage::removeScript() {
  const int row = selectedScript();
  if (row < 0) {
    vlLog_Write(kLogProgress, 1, nullptr, "CMonitorScriptsPage", "CMonitorScriptsPage::OnRemove",
                "s", "No Item is selected for deletion.");
    return;
  }
  scripts_.erase(scripts_.begin() + row);
  // Selects the file that moved into the removed row, or the new last row, or none once the list
  // is empty, as in removeContact.
  showScripts(std::min(row, static_cast<int>(scripts_.size()) - 1));
  sheet().setModified(true);
}

void CMonitorAlertingPage::testScript() {
  const int row = selectedScript();
  if (row < 0) {
    vlLog_Write(kLogProgress, 1, nullptr, "CMonitorScriptsPage", "CMonitorScriptsPage::OnTest", "s",
                "No Item is selected...");
    return;
  }
  // The test uses the entry as held in scripts_, including edits not yet saved with OK.
  if (startAlertEngineTest)
    startAlertEngineTest(scripts_[row]);
}

void CMonitorAlertingPage::markModified() {
  // Before loading ends, changes to the edits do not mark the sheet modified.
  if (loaded_)
    sheet().setModified(true);
}

} // namespace vltr::cfg
