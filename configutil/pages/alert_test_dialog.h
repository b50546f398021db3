// The alert test dialogs (CTestNotificationDlg "Test Alert Notification",
// CTestEngineDlg "Test Alert Engine File or Script"): half a second after
// opening they run the test on the selected server through the companion
// tool vlTRAlertTest, and show each step in the list as the tool reports it.
// A tool that cannot be run, ends without a result or outlives the time-out
// is shown as one line, so the user is never left with an empty list.
#pragma once

#include <QDialog>
#include <QString>

#include <chrono>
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
  // How long the tool may run: by default the longest a test can take on
  // the server (a script's ActionTimeout or an HTTP reply's wait, plus the
  // connections).
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds timeout() const { return timeout_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void addLine(const QString &line);
  void viewLog();

  ServerCommands &server_;
  std::string verb_;
  std::string input_;
  bool started_ = false;
  std::chrono::milliseconds timeout_;
  QListWidget *progressList_ = nullptr;
};

} // namespace vltr::cfg
