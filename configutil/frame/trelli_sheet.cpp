// The property sheet and its apply step.
#include "configutil/frame/trelli_sheet.h"

#include "config_stores/registry_session.h"
#include "config_stores/vlTRREG.h"
#include "configutil/frame/icons.h"
#include "configutil/frame/launchers.h"
#include "configutil/frame/page_table.h"
#include "configutil/frame/utility_state.h"
#include "configutil/remote/service_controller.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>

namespace vltr::cfg {

namespace {

constexpr int kRefreshMs = 20000;
constexpr const char *kModule = "vlTRPrintQCfg";

struct TabInfo {
  const char *caption;
  const char *helpTopic;
};
const std::array<TabInfo, 4> kTabs = {{
    {"Printer Status", "#MonitoringPrintersQueues"},
    {"Logging", "#LoggingPerformanceDataFile"},
    {"Alerting", "#Alerting"},
    {"Settings", "#TRSettings"},
}};

// The icon of a tab.
QIcon tabIcon(int index) {
  switch (index) {
  case kPrintersPageIndex:
    return programIcon();
  case kLoggingPageIndex:
    return logFileIcon();
  case kAlertingPageIndex:
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  default:
    return QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  }
}

// One of the sheet's three 25 x 23 icon buttons.
QToolButton *iconButton(QWidget *parent, const QIcon &icon, const QString &text) {
  auto *button = new QToolButton(parent);
  button->setIcon(icon);
  button->setText(text);
  button->setToolTip(text);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setFixedSize(25, 23);
  return button;
}

} // namespace

// The sheet's title for the selected server.
QString sheetTitle(const QString &serverName) {
  if (serverName.isEmpty())
    return "Velorin Trelli Configuration Utility - Local Machine";
  return ("Velorin Trelli Configuration Utility on " + serverName).left(260);
}

// The time as LastConfigUpdateTime holds it.
std::string formatConfigUpdateTime(const std::tm &time) {
  // "%B" in English whatever the user's locale, as the value is read back as text.
  static const char *const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d, %04d %02d:%02d:%02d",
                kMonths[static_cast<unsigned>(time.tm_mon) % 12], time.tm_mday, time.tm_year + 1900,
                time.tm_hour, time.tm_min, time.tm_sec);
  return text;
}

// The tabs, the buttons, the service's state and the refresh timer.
CTrelliMonitorSheet::CTrelliMonitorSheet(const QString &serverName, ServerCommands &server,
                                         CServiceController &controller, QWidget *parent,
                                         FactoryTable factories)
    : QDialog(parent), serverName_(serverName), server_(server), controller_(controller),
      factories_(factories ? std::move(factories) : FactoryTable(pageFactory)) {
  setWindowTitle(sheetTitle(serverName_));
  setWindowIcon(programIcon());
  auto *layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  for (int index = 0; index < static_cast<int>(kTabs.size()); ++index) {
    auto *holder = new QWidget(tabs_);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    tabs_->addTab(holder, tabIcon(index), kTabs[static_cast<std::size_t>(index)].caption);
  }
  layout->addWidget(tabs_);

  auto *row = new QHBoxLayout;
  row->setSpacing(6); // 25-pixel buttons, 31 pixels apart
  reports_ = iconButton(this, reportsIcon(), "Reports...");
  startStop_ = iconButton(this, startIcon(), "Start/Stop Server...");
  logFile_ = iconButton(this, logFileIcon(), "Display Log File...");
  row->addWidget(reports_);
  row->addWidget(startStop_);
  row->addWidget(logFile_);
  row->addStretch();
  ok_ = new QPushButton("OK", this);
  cancel_ = new QPushButton("Cancel", this);
  apply_ = new QPushButton("&Apply", this);
  help_ = new QPushButton("Help", this);
  for (QPushButton *button : {ok_, cancel_, apply_, help_}) {
    button->setAutoDefault(false);
    row->addWidget(button);
  }
  ok_->setDefault(true);
  apply_->setEnabled(false);
  layout->addLayout(row);

  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { onTabChanged(index); });
  connect(ok_, &QPushButton::clicked, this, [this] { onOK(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(apply_, &QPushButton::clicked, this, [this] { onApply(); });
  connect(help_, &QPushButton::clicked, this, [this] {
    int index = tabs_->currentIndex();
    SheetPage *current = page(index);
    launchHelp(current != nullptr ? current->helpTopic()
                                  : kTabs[static_cast<std::size_t>(index)].helpTopic);
  });
  connect(reports_, &QToolButton::clicked, this, [this] { openReports(serverName_); });
  connect(logFile_, &QToolButton::clicked, this, [] { displayLogFile(); });
  connect(startStop_, &QToolButton::clicked, this, [this] { onStartStop(); });

  // The sheet's own initialisation: log file only here, the service's state, the timer.
  if (!serverName_.isEmpty())
    logFile_->setEnabled(false);
  refreshServiceButtons();
  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, [this] { refreshServiceButtons(); });
  timer_->start();
  resize(660, 540);
}

// Makes the first tab's page and gives OK the focus.
void CTrelliMonitorSheet::setVisible(bool visible) {
  if (visible && !isVisible())
    ensurePage(tabs_->currentIndex());
  QDialog::setVisible(visible);
}

void CTrelliMonitorSheet::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  ensurePage(tabs_->currentIndex());
  ok_->setFocus();
}

// The page being left checks its values first; a refusal brings its tab back.
void CTrelliMonitorSheet::onTabChanged(int index) {
  if (returningToTab_)
    return;
  SheetPage *left = page(currentTab_);
  if (left != nullptr && index != currentTab_ && !left->onKillActive()) {
    returningToTab_ = true;
    tabs_->setCurrentIndex(currentTab_);
    returningToTab_ = false;
    return;
  }
  currentTab_ = index;
  ensurePage(index);
}

// Makes a tab's page the first time the tab is shown.
void CTrelliMonitorSheet::ensurePage(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size()) ||
      made_[static_cast<std::size_t>(index)])
    return;
  made_[static_cast<std::size_t>(index)] = true;
  PageFactory factory = factories_(index);
  if (!factory)
    return; // an empty tab: no page, no part in OK or Apply
  QWidget *holder = tabs_->widget(index);
  SheetPage *made = factory(*this, holder);
  if (made == nullptr)
    return;
  holder->layout()->addWidget(made);
  pages_[static_cast<std::size_t>(index)] = made;
  // The sheet was laid out before this page existed: grow it so the page is
  // never shown cut off (it never shrinks under the user's own resizing).
  layout()->activate();
  resize(size().expandedTo(sizeHint()));
}

// Enables or disables Apply.
void CTrelliMonitorSheet::setModified(bool modified) {
  apply_->setEnabled(modified);
}

// Asks the other made pages in tab order; the first answer wins.
int CTrelliMonitorSheet::querySiblings(const SheetPage &asking, int code, std::intptr_t argument) {
  for (SheetPage *other : pages_) {
    if (other == nullptr || other == &asking)
      continue;
    if (int answer = other->onQuerySiblings(code, argument); answer != 0)
      return answer;
  }
  return 0;
}

// Sends the session's changes; says why when they could not be saved.
bool CTrelliMonitorSheet::commitChanges() {
  std::string error;
  if (vlREG_CommitSession(&error) == VLREG_OK)
    return true;
  commitFailed_ = true;
  vlLog_Line(kLogError, kModule, "CTrelliMonitorSheet::ApplyStep", "ss",
             "Unable to save the configuration: ", error.c_str());
  utilityState().prompter->message(this, "Cannot Save the Configuration",
                                   "The configuration changes could not be saved" +
                                       (serverName_.isEmpty() ? QString() : " on " + serverName_) +
                                       ":\n\n" + QString::fromStdString(error) +
                                       "\n\nThe changes are kept; press Apply to try again.",
                                   Prompter::Icon::Error);
  return false;
}

// The step that ends a page's OK: update time, one commit, the restart.
void CTrelliMonitorSheet::applyStep(const SheetPage &page) {
  if (querySiblings(page, kQueryLaterPage, page.index()) != 0)
    return; // a later page runs the step
  if (!apply_->isEnabled()) {
    commitChanges(); // values a page wrote without marking a change
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  settings::writeText(settings::kLastConfigUpdateTime, formatConfigUpdateTime(local));

  int restart = 0;
  SheetPage *self = pages_.at(static_cast<std::size_t>(page.index()));
  bool answered =
      self != nullptr && self->onQuerySiblings(kQueryRestartAutomatically,
                                               reinterpret_cast<std::intptr_t>(&restart)) != 0;
  if (!answered)
    answered = querySiblings(page, kQueryRestartAutomatically,
                             reinterpret_cast<std::intptr_t>(&restart)) != 0;
  if (!answered) {
    bool stored = false;
    if (settings::fetchFlag(settings::kStartAutomatically, &stored) == settings::Outcome::Ok)
      restart = stored ? 1 : 0;
  }
  // The service must read the whole apply or none of it: commit, then restart.
  if (!commitChanges())
    return;
  if (restart != 0 || utilityState().prompter->askYesNo(
                          this, "Apply Changes Now",
                          "In order to apply any changes made, the Trelli Monitor service must be "
                          "restarted.\n\nWould you like to restart the Trelli Monitor now ...?")) {
    serviceBusy_ = true;
    controller_.RestartServer();
    serviceBusy_ = false;
  }
}

// Opens the manual at the topic.
void CTrelliMonitorSheet::launchHelp(const QString &topic) {
  vlTRUTL_LaunchHelpFile(topic, true, this);
}

// Runs OK in every made page in tab order; false keeps the sheet open.
bool CTrelliMonitorSheet::runPagesOK() {
  commitFailed_ = false;
  for (SheetPage *each : pages_)
    if (each != nullptr && !each->onOK())
      return false;
  // A page that wrote without reaching the apply step still gets its values saved.
  if (!commitFailed_ && !vlREG_SessionChanges().empty())
    commitChanges();
  if (commitFailed_)
    return false;
  apply_->setEnabled(false);
  return true;
}

// OK: saves and closes.
void CTrelliMonitorSheet::onOK() {
  if (runPagesOK())
    QDialog::accept();
}

// Apply: saves and stays.
void CTrelliMonitorSheet::onApply() {
  runPagesOK();
}

// Cancel: asks when there are changes, then drops them.
void CTrelliMonitorSheet::reject() {
  if (apply_->isEnabled() &&
      !utilityState().prompter->askYesNo(this, "Cancel Changes Now",
                                         "Are you sure you wish to cancel any changes made...\n"))
    return;
  for (SheetPage *each : pages_)
    if (each != nullptr)
      each->onCancel();
  vlREG_DiscardSession();
  QDialog::reject();
}

// The Start/Stop and Reports buttons for a running or stopped service.
void CTrelliMonitorSheet::setRunningLook(bool running) {
  startStop_->setText(running ? "Stop..." : "Start...");
  startStop_->setToolTip(running ? "Stop..." : "Start...");
  startStop_->setIcon(running ? stopIcon() : startIcon());
  reports_->setEnabled(running);
}

// Shows the service's current state.
void CTrelliMonitorSheet::refreshServiceButtons() {
  // The wait window lets a timer tick through while the controller works.
  if (serviceBusy_)
    return;
  setRunningLook(controller_.IsServerRunning() != 0);
}

// Start/Stop Server...: starts or stops the service as the button reads.
void CTrelliMonitorSheet::onStartStop() {
  serviceBusy_ = true;
  struct Done {
    bool &busy;
    ~Done() { busy = false; }
  } done{serviceBusy_};
  if (startStop_->text() == "Stop...") {
    if (controller_.IsServerRunning() == 0 || controller_.StopServer() != 0)
      setRunningLook(false);
    return;
  }
  if (controller_.IsServerRunning() != 0 || controller_.StartServer() != 0)
    setRunningLook(true);
}

} // namespace vltr::cfg
