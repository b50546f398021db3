// The Alerting page (class CMonitorAlertingPage, tab "Alerting"): the
// administrators told of alerts by e-mail or network message, the default
// mail relay (server, port, sender, and the TLS and log-on settings of
// today's relays), the network message server and custom alert texts, all
// under the Contacts key the service's notification reads; below them the
// Alert Engine files (CMonitorScriptsPage) under the AlertEngine key.
#pragma once

#include "configutil/frame/sheet_page.h"
#include "configutil/pages/alert_engine_files.h"
#include "configutil/pages/contact_list.h"
#include "configutil/pages/message_settings_dialog.h"

#include <functional>
#include <vector>

class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace vltr::cfg {

// What a contact's Test button sends: to whom, and through which server.
struct NotificationTestRequest {
  bool email = true;
  std::string address;
  std::string server; // the SMTP server, or the network message server
  std::string sender;
  int port = 25;
};

// The standard input of "vlTRAlertTest notify" for a request.
std::string notificationTestInput(const NotificationTestRequest &request);
// The standard input of "vlTRAlertTest engine" for a file on a server.
std::string alertEngineTestInput(const ScriptEntry &entry, const std::string &serverName);

class CMonitorAlertingPage : public SheetPage {
public:
  CMonitorAlertingPage(SheetServices &sheet, QWidget *parent = nullptr);

  QString caption() const override { return QStringLiteral("Alerting"); }
  QString helpTopic() const override { return QStringLiteral("#Alerting"); }
  bool onOK() override;
  // Leaving the tab: false keeps the user on the page (the default mail
  // settings that an e-mail contact needs are missing).
  bool onKillActive() override;

  // The contact buttons.
  void addContact();
  void editContact();
  void removeContact();
  void testContact();
  void editMessageSettings();

  // The Alert Engine file buttons.
  void addScript();
  void editScript();
  void removeScript();
  void testScript();

  const std::vector<ContactEntry> &contacts() const { return contacts_; }
  const MessageSettings &messageSettings() const { return message_; }
  const std::vector<ScriptEntry> &scripts() const { return scripts_; }

  // Runs a dialog modally; tests replace it to fill and accept the dialog.
  std::function<int(QDialog &)> runDialog;
  // Starts a contact's test notification.
  std::function<void(const NotificationTestRequest &)> startNotificationTest;
  // Starts an Alert Engine file's test.
  std::function<void(const ScriptEntry &)> startAlertEngineTest;

private:
  void buildControls();
  void OnInitDialog();
  void readGeneralValues();
  bool writeGeneralValues();
  void showContacts(int selectRow);
  void applyContactButtons();
  int selectedContact() const;
  bool checkDefaultMailSettings(const char *emptyPortText);
  void showScripts(int selectRow);
  int selectedScript() const;
  void markModified();

  std::vector<ContactEntry> contacts_;
  MessageSettings message_;
  std::vector<ScriptEntry> scripts_;
  bool loaded_ = false;

  QTreeWidget *contactList_ = nullptr;
  QPushButton *editButton_ = nullptr;
  QPushButton *removeButton_ = nullptr;
  QPushButton *testButton_ = nullptr;
  QLineEdit *serverEdit_ = nullptr;
  QLineEdit *portEdit_ = nullptr;
  QLineEdit *senderEdit_ = nullptr;
  QComboBox *securityCombo_ = nullptr;
  QLineEdit *userEdit_ = nullptr;
  QLineEdit *passwordEdit_ = nullptr;
  QLineEdit *fingerprintEdit_ = nullptr;
  QTreeWidget *scriptList_ = nullptr;
  QPushButton *editScriptButton_ = nullptr;
  QPushButton *removeScriptButton_ = nullptr;
  QPushButton *testScriptButton_ = nullptr;
};

} // namespace vltr::cfg
