// The Settings page (tab "Settings"; its log lines name it CHTMLLoggingPage):
// the service's general settings, the web server's listen port (kept in
// vlTRWebServer.ini too, so monitors on one computer do not share a port)
// and, through the "Web Security..." dialog, the web logon, the
// Administrators password and the web access list. It also answers the
// sheet's "restart automatically" question with its own check box.
#pragma once

#include "configutil/frame/sheet_page.h"
#include "configutil/pages/web_security_dialog.h"

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vltr::cfg {

class SettingsPage : public SheetPage {
public:
  SettingsPage(SheetServices &sheet, QWidget *parent = nullptr);

  QString caption() const override { return QStringLiteral("Settings"); }
  QString helpTopic() const override { return QStringLiteral("#TRSettings"); }
  bool onOK() override;
  int onQuerySiblings(int code, std::intptr_t argument) override;
  // Leaving the tab: false keeps the user on the page (a value was refused).
  bool onKillActive() override;

  // Opens the security dialog (the "Web Security..." button).
  void openWebSecurity();
  // The dialog's window while it is open (for the tests), else null.
  CWebSecurityDlg *openSecurityDialog() const { return securityDialog_; }

private:
  void buildControls();
  void OnInitDialog();
  bool CheckTRPorts(std::uint32_t port);
  void UpdatePortNo();
  void GetWordListFromREG();
  void SetWordListInREG();
  void markModified();

  WebSecuritySettings security_;
  std::uint32_t currentPort_ = 0;
  bool loaded_ = false;
  bool modified_ = false;
  CWebSecurityDlg *securityDialog_ = nullptr;

  QLineEdit *delayEdit_ = nullptr;
  QLineEdit *cacheEdit_ = nullptr;
  QLineEdit *portEdit_ = nullptr;
  QComboBox *dateCombo_ = nullptr;
  QCheckBox *consoleBox_ = nullptr;
  QCheckBox *webReportsBox_ = nullptr;
  QCheckBox *privilegesBox_ = nullptr;
  QCheckBox *restartBox_ = nullptr;
  QComboBox *notifyCombo_ = nullptr;
  QPushButton *securityButton_ = nullptr;
};

} // namespace vltr::cfg
