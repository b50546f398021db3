// The Printers page ("Printer Status"): the printers of the selected
// server's spooler, each with the six checks the service can run on it, and
// the interval of the monitoring passes. It writes the Printers keys that
// the service's printer configuration loads (monitor/printer_config.h).
#pragma once

#include "configutil/frame/sheet_page.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace vltr::cfg {

// One check of one printer, as the page edits it.
struct PrinterCheckSettings {
  int action = 0;
  std::string command;
  std::uint32_t recheckMinutes = 0;
  std::uint32_t countBeforeAction = 0; // errors before a response, minus 1
  bool enabled = false;
  std::uint32_t alertLevel = 0; // a level mask: 1, 2, 4 ... 512
  std::uint32_t threshold = 0;
  bool includePaused = false;
  bool notifyOwner = false;
};

inline constexpr int kPrinterCheckCount = 6;

struct PrinterSettings {
  std::string name;
  std::array<PrinterCheckSettings, kPrinterCheckCount> checks;
};

class CMonitorPrintersPage : public SheetPage {
public:
  CMonitorPrintersPage(SheetServices &sheet, QWidget *parent = nullptr);

  QString caption() const override { return QStringLiteral("Printer Status"); }
  QString helpTopic() const override { return QStringLiteral("#MonitoringPrintersQueues"); }
  bool onOK() override;
  // Leaving the tab: false keeps the user on the page (the shown check is invalid).
  bool onKillActive() override;

  // The printers as listed, with their edited settings (for the sheet's tests).
  const std::vector<PrinterSettings> &printers() const { return printers_; }

private:
  void buildControls();
  void OnInitDialog();
  void GetPrinters();
  void GetPrintersFromREG();
  bool SetPrintersInREG();
  void disableAll();

  void showPrinter(int index);
  void showCheck(int index);
  void fillActionCombo(bool fullList);
  void updateCommandEdit();
  bool validateShownCheck();
  void storeShownCheck();

  void onPrinterChanged(int index);
  void onCurrentCheckChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
  void onCheckBoxChanged(QTreeWidgetItem *item);
  void onActionChanged();
  void markModified();

  std::vector<PrinterSettings> printers_;
  int shownPrinter_ = -1;
  int shownCheck_ = -1;
  bool loaded_ = false;

  QComboBox *printerCombo_ = nullptr;
  QTreeWidget *checkList_ = nullptr;
  QComboBox *actionCombo_ = nullptr;
  QLineEdit *commandEdit_ = nullptr;
  QComboBox *levelCombo_ = nullptr;
  QLineEdit *thresholdEdit_ = nullptr;
  QLineEdit *countEdit_ = nullptr;
  QLineEdit *recheckEdit_ = nullptr;
  QCheckBox *includePausedBox_ = nullptr;
  QCheckBox *notifyOwnerBox_ = nullptr;
  QLineEdit *intervalEdit_ = nullptr;
};

} // namespace vltr::cfg
