// The utility's property sheet: four tabs whose pages are made the first time
// they are shown, OK/Cancel/Apply/Help, three buttons of its own (Reports,
// Start/Stop Server, Display Log File) kept current by a 20-second timer, and
// the apply step that ends every page's OK processing.
//
// One OK or Apply is one change on the server: pages write through the
// registry session, and the apply step commits it once, before it restarts
// the service.
#pragma once

#include "configutil/frame/sheet_page.h"

#include <QDialog>

#include <array>
#include <ctime>
#include <string>

class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;

namespace vltr::cfg {

class CTrelliMonitorSheet : public QDialog, public SheetServices {
public:
  using FactoryTable = std::function<PageFactory(int index)>;

  CTrelliMonitorSheet(const QString &serverName, ServerCommands &server,
                      CServiceController &controller, QWidget *parent = nullptr,
                      FactoryTable factories = {});

  // SheetServices.
  QString serverName() const override { return serverName_; }
  void setModified(bool modified) override;
  int querySiblings(const SheetPage &asking, int code, std::intptr_t argument) override;
  void applyStep(const SheetPage &page) override;
  void launchHelp(const QString &topic) override;
  ServerCommands &server() override { return server_; }
  CServiceController &serviceController() override { return controller_; }

  // The timer's work: the Start/Stop and Reports buttons follow the service.
  void refreshServiceButtons();
  // The page of a tab once it was made (null for an empty or unvisited tab).
  SheetPage *page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }

  QTabWidget *tabs() const { return tabs_; }
  QPushButton *okButton() const { return ok_; }
  QPushButton *cancelButton() const { return cancel_; }
  QPushButton *applyButton() const { return apply_; }
  QPushButton *helpButton() const { return help_; }
  QToolButton *reportsButton() const { return reports_; }
  QToolButton *startStopButton() const { return startStop_; }
  QToolButton *logFileButton() const { return logFile_; }
  QTimer *refreshTimer() const { return timer_; }

  // Cancel and Escape: asks first when there are unsaved changes.
  void reject() override;
  // Makes the first tab's page before the sheet appears, so the sheet opens
  // at the size that page needs.
  void setVisible(bool visible) override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void onTabChanged(int index);
  void ensurePage(int index);
  bool runPagesOK();
  void onOK();
  void onApply();
  void onStartStop();
  void setRunningLook(bool running);
  bool commitChanges();

  QString serverName_;
  ServerCommands &server_;
  CServiceController &controller_;
  FactoryTable factories_;
  std::array<SheetPage *, 4> pages_{};
  std::array<bool, 4> made_{};
  int currentTab_ = 0;          // the tab shown, whose page is asked on leaving
  bool returningToTab_ = false; // the refused change is being undone
  bool commitFailed_ = false;
  bool serviceBusy_ = false; // a start, stop or restart is under way

  QTabWidget *tabs_;
  QPushButton *ok_;
  QPushButton *cancel_;
  QPushButton *apply_;
  QPushButton *help_;
  QToolButton *reports_;
  QToolButton *startStop_;
  QToolButton *logFile_;
  QTimer *timer_;
};

// The sheet's title for the selected server.
QString sheetTitle(const QString &serverName);
// The text written as LastConfigUpdateTime ("December 12, 2026 16:50:03").
std::string formatConfigUpdateTime(const std::tm &time);

} // namespace vltr::cfg
