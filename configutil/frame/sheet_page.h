// A page of the utility's property sheet, and what a page may ask of its sheet.
//
// The sheet creates a page the first time its tab is shown, through the page
// factory registered for that tab (frame/page_table.cpp); a page never created
// takes no part in OK or Apply. Pages read and write the registry through the
// registry library (config_stores/vlTRREG.h), which addresses the selected server
// once it is connected; the sheet commits one OK/Apply as one change.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace vltr::cfg {

class ServerCommands;
class CServiceController;
class SheetPage;

// Sibling query codes: "is there a later created page" (argument: the asking
// page's index) and "restart automatically" (argument: pointer to an int flag).
inline constexpr int kQueryLaterPage = 2;
inline constexpr int kQueryRestartAutomatically = 3;

// Tab indices, in the sheet's order.
inline constexpr int kPrintersPageIndex = 0;
inline constexpr int kLoggingPageIndex = 1;
inline constexpr int kAlertingPageIndex = 2;
inline constexpr int kSettingsPageIndex = 3;

// What the sheet offers its pages.
class SheetServices {
public:
  virtual ~SheetServices() = default;

  // The selected server; empty for the local computer.
  virtual QString serverName() const = 0;
  // Enables the sheet's Apply button (a page has unsaved changes).
  virtual void setModified(bool modified) = 0;
  // Asks the other created pages; the first non-zero answer ends the query.
  virtual int querySiblings(const SheetPage &asking, int code, std::intptr_t argument) = 0;
  // The apply step, run by a page at the end of its OK/Apply handler after it
  // wrote its values.
  virtual void applyStep(const SheetPage &page) = 0;
  // Opens the utility's help at a topic ("#Alerting").
  virtual void launchHelp(const QString &topic) = 0;
  // Runs companion programs on the selected server (locally or over SSH).
  virtual ServerCommands &server() = 0;
  // Starts, stops and restarts the service on the selected server.
  virtual CServiceController &serviceController() = 0;
};

// One tab of the sheet.
class SheetPage : public QWidget {
public:
  SheetPage(SheetServices &sheet, int index, QWidget *parent = nullptr)
      : QWidget(parent), sheet_(sheet), index_(index) {}

  int index() const { return index_; }
  // The tab caption ("Printer Status") and help topic ("#MonitoringPrintersQueues").
  virtual QString caption() const = 0;
  virtual QString helpTopic() const = 0;

  // OK or Apply: validates, writes the page's values and ends with
  // sheet().applyStep(*this). False keeps the sheet open (a message was shown).
  virtual bool onOK() = 0;
  // The user leaves the tab: false keeps the tab open (a message was shown
  // about the value to mend).
  virtual bool onKillActive() { return true; }
  // Cancel: the page forgets its edits; nothing is written.
  virtual void onCancel() {}
  // Answers a sibling query; the default answers "is there a later page".
  virtual int onQuerySiblings(int code, std::intptr_t argument) {
    return code == kQueryLaterPage && argument < index_ ? 1 : 0;
  }

protected:
  SheetServices &sheet() const { return sheet_; }

private:
  SheetServices &sheet_;
  int index_;
};

// Creates the page of one tab; registered per index in frame/page_table.cpp.
using PageFactory = std::function<SheetPage *(SheetServices &sheet, QWidget *parent)>;

} // namespace vltr::cfg
