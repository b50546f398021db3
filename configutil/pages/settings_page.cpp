// See settings_page.h. Every value is checked before the first write, so a
// refused value leaves the registry and vlTRWebServer.ini as they were.
#include "configutil/pages/settings_page.h"

#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "configutil/pages/page_support.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"
#include "settings/utility_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <strings.h>

namespace vltr::cfg {

namespace {

using namespace settings;

// The web server's profile file, looked up in the home directory.
constexpr const char *kIniName = "vlTRWebServer.ini";
// This monitor's own section of the profile: CheckTRPorts skips it when looking for clashes, and
// UpdatePortNo writes the port into it.
constexpr const char *kIniSection = "TrelliPrintQ";
// Longest value read for the home directory and the administrators' password.
constexpr std::size_t kPathCapacity = 260;
// Longest value read for each allowed web address.
constexpr std::size_t kAddressCapacity = 256;

std::string webAccessKey() {
  return keyPath(Key::WebAccess);
}

// Reports a registry key that could not be opened, to the user.
void reportUnopenedKey(const char *function, const std::string &key) {
  // The message is passed as three strings: text, a space and the key path.
  vlLog_Write(kLogError, 1, nullptr, kUtilityLogModule, function, "sss",
              "Warning: Unable to open the registry key", " ", key.c_str());
}

// The home directory, or nullopt (reported to the user) when it is not set.
std::optional<std::string> homeDirectory(const char *function) {
  std::string home;
  // A failed read and an empty value both count as no home directory. The message names the port
  // because both callers are port steps.
  if (fetchText(kHome, &home, {}, kPathCapacity) == Outcome::Ok && !home.empty())
    return home;
  vlLog_Write(kLogError, 1, nullptr, kUtilityLogModule, function, "s",
              "Warning: Unable to update Port Number. No Home Directory found.");
  return std::nullopt;
}

QCheckBox *flagBox(const char *name) {
  auto *box = new QCheckBox;
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QLineEdit *numberEdit(const char *name) {
  auto *edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  makeNumericEdit(edit, 8);
  // The width fits nine digit characters plus a 16-pixel margin.
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 16);
  return edit;
}

} // namespace

SettingsPage::SettingsPage(SheetServices &sheet, QWidget *parent)
    : SheetPage(sheet, kSettingsPageIndex, parent) {
  // The controls must exist before OnInitDialog fills them.
  buildControls();
  OnInitDialog();
}

// Lays out the general settings, the web server settings and the
// notification choice.
void SettingsPage::buildControls() {
  auto *layout = new QVBoxLayout(this);
  auto *general = new QGroupBox(QStringLiteral("General"));
  auto *generalForm = new QFormLayout(general);
  delayEdit_ = numberEdit("delayEdit");
  cacheEdit_ = numberEdit("cacheEdit");
  dateCombo_ = new QComboBox;
  dateCombo_->setObjectName(QStringLiteral("dateCombo"));
  dateCombo_->addItems({QStringLiteral("Day/Month/Year"), QStringLiteral("Month/Day/Year")});
  privilegesBox_ = flagBox("privilegesBox");
  restartBox_ = flagBox("restartBox");
  generalForm->addRow(
      QStringLiteral("Wait this no. seconds after Windows starts before monitoring : "),
      delayEdit_);
  generalForm->addRow(QStringLiteral("Cache this no. alerts locally (min. 50) : "), cacheEdit_);
  generalForm->addRow(QStringLiteral("Display dates in the following format : "), dateCombo_);
  generalForm->addRow(
      QStringLiteral("Allow the Trelli Monitor to Adjust Logon Privileges Automatically : "),
      privilegesBox_);
  generalForm->addRow(
      QStringLiteral("Restart the Trelli Monitor Automatically on Applying New Settings : "),
      restartBox_);
  layout->addWidget(general);

  auto *web = new QGroupBox(QStringLiteral("Web Server and Console"));
  auto *webForm = new QFormLayout(web);
  portEdit_ = numberEdit("portEdit");
  consoleBox_ = flagBox("consoleBox");
  webReportsBox_ = flagBox("webReportsBox");
  securityButton_ = new QPushButton(QStringLiteral("Web Security..."));
  securityButton_->setObjectName(QStringLiteral("securityButton"));
  auto *portRow = new QHBoxLayout;
  portRow->addWidget(portEdit_);
  portRow->addStretch(1);
  portRow->addWidget(securityButton_);
  webForm->addRow(QStringLiteral("The Web Server listens for requests on port : "), portRow);
  webForm->addRow(QStringLiteral("Enable Web Reports from this Trelli Monitor : "), webReportsBox_);
  webForm->addRow(QStringLiteral("Enable Console Messages from this Trelli Monitor : "),
                  consoleBox_);
  layout->addWidget(web);

  auto *actions = new QGroupBox;
  auto *actionsLayout = new QVBoxLayout(actions);
  auto *question = new QLabel(QStringLiteral("When Velorin successfully resolves a problem "
                                             "automatically, what would you like to do ...?"));
  question->setWordWrap(true);
  notifyCombo_ = new QComboBox;
  notifyCombo_->setObjectName(QStringLiteral("notifyCombo"));
  notifyCombo_->addItems({QStringLiteral("Take no additional action (no notification)"),
                          QStringLiteral("Notify Administrators, but do not run the Alert Engine"),
                          QStringLiteral("Notify Administrators and Run the Alert Engine")});
  actionsLayout->addWidget(question);
  actionsLayout->addWidget(notifyCombo_);
  layout->addWidget(actions);
  layout->addStretch(1);

  // Every control routes its changes to markModified. That ignores them until loaded_ is set, so
  // filling the controls in OnInitDialog does not mark the sheet.
  for (QLineEdit *edit : {delayEdit_, cacheEdit_, portEdit_})
    connect(edit, &QLineEdit::textChanged, this, &SettingsPage::markModified);
  for (QCheckBox *box : {consoleBox_, webReportsBox_, privilegesBox_, restartBox_})
    connect(box, &QCheckBox::toggled, this, &SettingsPage::markModified);
  for (QComboBox *combo : {dateCombo_, notifyCombo_})
    connect(combo, &QComboBox::currentIndexChanged, this, &SettingsPage::markModified);
  connect(securityButton_, &QPushButton::clicked, this, &SettingsPage::openWebSecurity);
}

// Reads the values into the controls and the page's memory.
void SettingsPage::OnInitDialog() {
  const std::string root = keyPath(Key::Root);
  VLREGKEY key = 0;
  // When the root key cannot be opened, the controls keep their empty state, and the security
  // values, the port and the address list are not read. loaded_ is still set, so later edits
  // count.
  if (vlREG_OpenKey(root, VLREG_KEY_READ, &key) != VLREG_OK) {
    reportUnopenedKey("CHTMLLoggingPage::OnInitDialog", root);
    loaded_ = true;
    return;
  }
  // A missing flag shows clear, whatever the service assumes for it.
  auto readFlag = [key](Setting setting) {
    bool value = false;
    return fetchFlag(key, setting, &value) == Outcome::Ok && value;
  };
  // Any failed read, not only a missing value, gives whenMissing.
  auto readNumber = [key](Setting setting, std::uint32_t whenMissing) {
    std::uint32_t value = 0;
    return fetchNumber(key, setting, &value) == Outcome::Ok ? value : whenMissing;
  };
  // Uses the default number from the setting table.
  auto readOrDefault = [&readNumber](Setting setting) {
    return readNumber(setting, describe(setting).defaultNumber);
  };
  restartBox_->setChecked(readFlag(kStartAutomatically));
  webReportsBox_->setChecked(readFlag(kEnableWebReports));
  consoleBox_->setChecked(readFlag(kEnableConsoleSupport));
  privilegesBox_->setChecked(readFlag(kAutoAdjustPrivileges));
  setEditNumber(delayEdit_, readOrDefault(kInitialStartupDelay));
  // A missing cache size shows 0, so that leaving the page asks for one.
  setEditNumber(cacheEdit_, readNumber(kMaxStoredMsgs, 0));
  // Only a stored 2 selects Month/Day/Year; any other value, the default included, shows
  // Day/Month/Year. onOK stores the index plus one.
  dateCombo_->setCurrentIndex(readOrDefault(kDateFormat) == 2 ? 1 : 0);
  const std::uint32_t notify = readOrDefault(kNotifyRunningActions);
  // A stored value outside the setting's range selects nothing (index -1), and onOK then leaves
  // the stored value as it is.
  notifyCombo_->setCurrentIndex(inRange(kNotifyRunningActions, notify) ? static_cast<int>(notify)
                                                                       : -1);
  vlREG_CloseKey(key);

  fetchText(kAdministratorsPassword, &security_.password, {}, kPathCapacity);
  // Without stored values the dialog offers what the web server then uses.
  fetchNumber(kWebSessionLogon, &security_.logonMode);
  fetchNumber(kWebSessionTimeout, &security_.sessionTimeoutMinutes);

  // A missing port shows 0: the web server has not yet said where it listens.
  currentPort_ = 0;
  fetchNumber(kHttpListenPortNo, &currentPort_);
  setEditNumber(portEdit_, currentPort_);
  // The port can be edited only when no server name is selected. Otherwise onKillActive skips the
  // port checks and onOK does not write the port.
  portEdit_->setEnabled(sheet().serverName().isEmpty());
  GetWordListFromREG();
  loaded_ = true;
  // modified_ is cleared last, so the page starts unchanged.
  modified_ = false;
}

void SettingsPage::GetWordListFromREG() {
  VLREGKEY key = 0;
  if (vlREG_OpenKey(webAccessKey(), VLREG_KEY_READ, &key) != VLREG_OK) {
    vlLog_Line(kLogWarning, kUtilityLogModule, "CHTMLLoggingPage::GetWordListFromREG", "sss",
               "Warning: Unable to open the registry key", " ", webAccessKey().c_str());
    return;
  }
  // Addresses are numbered values from 1 up, and reading stops at the first number that fails.
  // With values 1, 2 and 4 stored, only 1 and 2 load.
  for (int n = 1;; ++n) {
    std::string address;
    if (fetchText(key, kWebAccessAddress, &address, n, kAddressCapacity) != Outcome::Ok)
      break;
    security_.addresses.push_back(address);
  }
  vlREG_CloseKey(key);
}

void SettingsPage::SetWordListInREG() {
  const char *function = "CHTMLLoggingPage::SetWordListInREG";
  const std::string path = webAccessKey();
  VLREGKEY key = 0;
  // An existing key is opened directly; a missing one is created and then opened.
  const bool openedAtOnce = vlREG_OpenKey(path, VLREG_KEY_ALL_ACCESS, &key) == VLREG_OK;
  if (!openedAtOnce) {
    vlLog_Line(kLogWarning, kUtilityLogModule, function, "sss",
               "Warning: Unable to open the registry key", " ", path.c_str());
    if (!vlREG_CreateKey(path)) {
      vlLog_Write(kLogWarning, 1, nullptr, kUtilityLogModule, function, "ss",
                  "Warning: Unable to create the registry key ", path.c_str());
      return;
    }
    if (vlREG_OpenKey(path, VLREG_KEY_ALL_ACCESS, &key) != VLREG_OK) {
      reportUnopenedKey(function, path);
      return;
    }
  } else {
    // Deletes numbered values from 1 up until a delete fails, clearing the old list. With three
    // stored and one now chosen, values 1 to 3 go and value 1 is written again. A key just created
    // has nothing to clear.
    for (int n = 1; deleteValue(key, kWebAccessAddress, n); ++n) {
    }
  }
  // Writes the addresses in order as values 1, 2, and so on. The first failed write is logged and
  // the rest are not written.
  for (std::size_t i = 0; i < security_.addresses.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    if (!storeText(key, kWebAccessAddress, security_.addresses[i], number)) {
      const std::string name = utilityValueName(kWebAccessAddress, number);
      vlLog_Line(kLogWarning, kUtilityLogModule, function, "ss",
                 "Warning: Unable to create a value ", name.c_str());
      break;
    }
  }
  vlREG_CloseKey(key);
}

// 1 when no other monitor of vlTRWebServer.ini listens on port.
bool SettingsPage::CheckTRPorts(std::uint32_t port) {
  const auto home = homeDirectory("CHTMLLoggingPage::CheckTRPorts");
  // With no home directory the port counts as in use, and onKillActive shows the clash warning.
  if (!home)
    return false;
  const std::string file = *home + "/" + kIniName;
  // Each entry name under Installed is read as a section name whose Port is compared; a section
  // without Port reads as 0. The comparison ignores case.
  for (const auto &[name, value] : profile::sectionEntries("Installed", file)) {
    if (strcasecmp(name.c_str(), kIniSection) == 0)
      continue;
    if (profile::getInt(name, "Port", 0, file) == static_cast<int>(port))
      return false;
  }
  return true;
}

void SettingsPage::UpdatePortNo() {
  const auto home = homeDirectory("CHTMLLoggingPage::UpdatePortNo");
  if (!home)
    return;
  // A separator is added only when the home directory does not already end in one: "/opt/v" gives
  // "/opt/v/vlTRWebServer.ini".
  const std::string file = *home + (home->back() == '/' ? "" : "/") + kIniName;
  const std::uint32_t port = editNumber(portEdit_);
  if (!profile::writeString(kIniSection, "Port", std::to_string(port), file)) {
    vlLog_Write(kLogWarning, 1, nullptr, kUtilityLogModule, "CHTMLLoggingPage::UpdatePortNo", "s",
                "Warning: Unable to update Port Number.");
    return;
  }
  // The registry port is stored only after the profile write succeeded.
  storeNumber(kHttpListenPortNo, port);
}

bool SettingsPage::onKillActive() {
  // The cache size is checked first and for every server. A cache size missing from the registry
  // shows 0, which fails this check.
  if (!inRange(kMaxStoredMsgs, editNumber(cacheEdit_))) {
    showWarning(this, QStringLiteral("The number of cached alerts must be 50 or more ..."));
    focusField(cacheEdit_);
    return false;
  }
  if (!portEdit_->isEnabled())
    return true;
  const std::uint32_t port = editNumber(portEdit_);
  if (!inRange(kHttpListenPortNo, port)) {
    showWarning(
        this, QStringLiteral("Please enter a valid listen port number for the monitor to use ..."));
    focusField(portEdit_);
    return false;
  }
  if (!CheckTRPorts(port)) {
    showWarning(this, QStringLiteral("The listen port entered is already being used by another "
                                     "Velorin Trelli Monitor. Please select a different port for "
                                     "this monitor to use ..."));
    focusField(portEdit_);
    return false;
  }
  // An unchanged port passes without the question, after the range and clash checks.
  if (port == currentPort_)
    return true;
  // Declining puts the last accepted port back in the field and keeps the user on the page.
  // Accepting makes the new port the one later checks compare against, so onOK's repeat of these
  // checks does not ask again.
  if (!askYesNo(this,
                QStringLiteral(
                    "The Trelli Monitor's listen port number ...\n\nIf you have other server "
                    "software installed on this machine, care should be taken to ensure the port "
                    "selected is not already being used by this software. If an external package "
                    "does require the same port, either that software, or the Trelli Monitor will "
                    "be unable to start.\n\nAre you sure you want to change this port number now "
                    "...?"),
                QStringLiteral("Update Monitor Listen Port"))) {
    setEditNumber(portEdit_, currentPort_);
    focusField(portEdit_);
    return false;
  }
  currentPort_ = port;
  return true;
}

bool SettingsPage::onOK() {
  // onOK repeats the checks for leaving the page, so every value is checked before the first
  // write.
  if (!onKillActive())
    return false;
  const char *function = "CHTMLLoggingPage::OnOK";
  const std::string root = keyPath(Key::Root);
  VLREGKEY key = 0;
  // The key is opened for setting values only.
  if (vlREG_OpenKey(root, VLREG_SET_VALUE, &key) != VLREG_OK) {
    reportUnopenedKey(function, root);
    return false;
  }
  // The two web flags log with show argument 1, the other checked values with 0. The privileges
  // and restart flags and the date format are written without any warning.
  auto warnIfFailed = [function](bool stored, int show, Setting setting) {
    if (!stored)
      vlLog_Write(kLogWarning, show, nullptr, kUtilityLogModule, function, "ss",
                  "Warning: Unable to Set the registry value - ",
                  utilityValueName(setting).c_str());
  };
  warnIfFailed(storeFlag(key, kEnableWebReports, webReportsBox_->isChecked()), 1,
               kEnableWebReports);
  warnIfFailed(storeFlag(key, kEnableConsoleSupport, consoleBox_->isChecked()), 1,
               kEnableConsoleSupport);
  storeFlag(key, kAutoAdjustPrivileges, privilegesBox_->isChecked());
  storeFlag(key, kStartAutomatically, restartBox_->isChecked());
  warnIfFailed(storeNumber(key, kInitialStartupDelay, editNumber(delayEdit_)), 0,
               kInitialStartupDelay);
  warnIfFailed(storeNumber(key, kMaxStoredMsgs, editNumber(cacheEdit_)), 0, kMaxStoredMsgs);
  // When no entry is selected (an out-of-range stored value), the stored value is not overwritten.
  if (notifyCombo_->currentIndex() >= 0)
    warnIfFailed(storeNumber(key, kNotifyRunningActions,
                             static_cast<std::uint32_t>(notifyCombo_->currentIndex())),
                 0, kNotifyRunningActions);
  // Day/Month/Year is stored as 1 and Month/Day/Year as 2, matching the read in OnInitDialog.
  storeNumber(key, kDateFormat, static_cast<std::uint32_t>(dateCombo_->currentIndex() + 1));
  vlREG_CloseKey(key);

  SetWordListInREG();
  // Any change on the page sets modified_, so the port is rewritten whenever the page changed and
  // the port is editable.
  if (modified_ && portEdit_->isEnabled())
    UpdatePortNo();
  // The web security values are written at every OK, whether or not they changed.
  writeText(kAdministratorsPassword, security_.password);
  storeNumber(kWebSessionLogon, security_.logonMode);
  storeNumber(kWebSessionTimeout, security_.sessionTimeoutMinutes);
  // The sheet's apply step runs after all writes, and modified_ is cleared only after it.
  sheet().applyStep(*this);
  modified_ = false;
  return true;
}

int SettingsPage::onQuerySiblings(int code, std::intptr_t argument) {
  // Only the restart query is answered here. argument must point to an int, which receives 1 or 0,
  // and the 1 returned marks the query handled. Other codes go to the base page.
  if (code != kQueryRestartAutomatically)
    return SheetPage::onQuerySiblings(code, argument);
  *reinterpret_cast<int *>(argument) = restartBox_->isChecked() ? 1 : 0;
  return 1;
}

void SettingsPage::openWebSecurity() {
  CWebSecurityDlg dialog(
      security_, [this](const QString &topic) { sheet().launchHelp(topic); }, this);
  // securityDialog_ points at the stack dialog only while exec runs, and it is cleared before the
  // dialog is destroyed.
  securityDialog_ = &dialog;
  const bool accepted = dialog.exec() == QDialog::Accepted;
  securityDialog_ = nullptr;
  if (!accepted)
    return;
  const WebSecuritySettings chosen = dialog.result();
  // Any accepted change counts, so the apply step sees the page as changed.
  const bool changed = dialog.addressesChanged() || chosen.logonMode != security_.logonMode ||
                       chosen.sessionTimeoutMinutes != security_.sessionTimeoutMinutes ||
                       chosen.password != security_.password;
  // The accepted result replaces security_ even when nothing differs. It reaches the registry only
  // at onOK.
  security_ = chosen;
  if (changed)
    markModified();
}

void SettingsPage::markModified() {
  // Signals fired while OnInitDialog fills the controls are ignored.
  if (!loaded_)
    return;
  modified_ = true;
  sheet().setModified(true);
}

} // namespace vltr::cfg
