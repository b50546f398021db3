// The alert test dialogs (CTestNotificationDlg "Test Alert Notification",
// CTestEngineDlg "Test Alert Engine File or Script"): half a second after
// opening they run the test on the selected server through the companion
// tool vlTRAlertTest, and show each step in the list as the tool reports it.
#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace vltr::cfg {

class ServerCommands;

class AlertTestDialog : public QDialog {
  Q_OBJECT
public:
  // verb and input: the tool's command and its standard input.
  AlertTestDialog(ServerCommands &server, const QString &caption, const QString &intro,
                  std::string verb, std::string input, QWidget *parent = nullptr);

  // Runs the test now (the timer does it for the user); true when the tool
  // reported success.
  bool runTest();
  std::vector<std::string> lines() const;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void addLine(const QString &line);
  void viewLog();

  ServerCommands &server_;
  std::string verb_;
  std::string input_;
  bool started_ = false;
  QListWidget *progressList_ = nullptr;
};

} // namespace vltr::cfg
