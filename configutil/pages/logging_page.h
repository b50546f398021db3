// The Logging page (class CMonitorLoggingPage, tab "Logging"): the alert log
// file with its record string, and the database log with its data source,
// log-on (scrambled) and SQL insert string, all under the AlertLogging key
// that the service's alert logging reads.
#pragma once

#include "configutil/frame/sheet_page.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vltr::cfg {

class CMonitorLoggingPage : public SheetPage {
public:
  CMonitorLoggingPage(SheetServices &sheet, QWidget *parent = nullptr);

  QString caption() const override { return QStringLiteral("Logging"); }
  QString helpTopic() const override { return QStringLiteral("#LoggingPerformanceDataFile"); }
  bool onOK() override;
  // Leaving the tab: false keeps the user on the page (a field is missing).
  bool onKillActive() override;
  // The data source "..." button: creates a data source on this computer.
  void createDataSource();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void buildControls();
  void OnInitDialog();
  void fillDataSources(const QString &wanted);
  void applyFileBox();
  void applyDatabaseBox();
  void browseFile();
  void markModified();

  bool loaded_ = false;
  bool shownBefore_ = false;

  QCheckBox *fileBox_ = nullptr;
  QLineEdit *recordEdit_ = nullptr;
  QLineEdit *fileEdit_ = nullptr;
  QPushButton *browseButton_ = nullptr;
  QCheckBox *databaseBox_ = nullptr;
  QComboBox *dataSourceCombo_ = nullptr;
  QPushButton *createButton_ = nullptr;
  QLineEdit *userEdit_ = nullptr;
  QLineEdit *passwordEdit_ = nullptr;
  QPlainTextEdit *sqlEdit_ = nullptr;
};

} // namespace vltr::cfg
