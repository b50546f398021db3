// See printers_page.h. The page keeps one record per listed printer and
// writes every one of them back at OK, renumbered from 1 in the spooler's
// order, so stored settings of a printer that left the spooler go away.
#include "configutil/pages/printers_page.h"

#include "config_stores/vlTRREG.h"
#include "configutil/pages/page_support.h"
#include "foundation/vlTRLog.h"
#include "monitor/action_codes.h"
#include "monitor/printer_config.h"
#include "settings/settings_table.h"
#include "settings/utility_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {

using monitor::CheckType;
using namespace settings;

// One row of the page's check table: which fields the check uses, its
// action list, and the defaults of a newly listed printer.
struct CheckRow {
  CheckType type;
  // Each of these five flags enables one of the check's fields in showCheck; a false flag leaves
  // the field disabled while that check is shown.
  bool threshold;
  bool recheck;
  bool count;
  bool notifyOwner;
  // This chooses the full action list or the short one that ends at redirect-queue.
  bool fullActionList;
  bool includePaused;
  // These defaults are applied by newPrinter to each printer the spooler lists.
  std::uint32_t defaultRecheck;
  std::uint32_t defaultThreshold;
  bool defaultNotifyOwner;
};

// The page's order, which is also the order of the sub-keys it writes.
constexpr std::array<CheckRow, kPrinterCheckCount> kCheckRows{{
    {CheckType::ErrorConditions, false, true, true, false, true, true, 15, 0, false},
    {CheckType::Paused, false, true, true, false, false, false, 15, 0, false},
    {CheckType::Offline, false, true, true, false, false, false, 15, 0, false},
    {CheckType::QueueLength, true, true, true, false, false, true, 30, 50, false},
    {CheckType::DocumentSize, true, true, false, true, true, true, 0, 1000, true},
    {CheckType::PageCount, true, true, false, true, true, true, 0, 500, true},
}};

// The short list ends before the document actions.
constexpr int kShortActionListSize = kActionRedirectQueue + 1;
// Level n is combo index n-1 and mask bit n-1.
constexpr int kAlertLevels = 10;
// Printer names are cut to 259 characters when listed, and stored names are read with this
// capacity of 260.
constexpr std::size_t kNameCapacity = 260;
constexpr std::size_t kCommandCapacity = 256;

const char *const kFunctionGetPrintersFromREG = "CMonitorPrintersPage::GetPrintersFromREG";
const char *const kFunctionSetPrintersInREG = "CMonitorPrintersPage::SetPrintersInREG";

std::string printerKey(int number) {
  return printerKeyPath(number);
}

// The key holding every printer's key, and where its name begins.
std::string printersKey() {
  const std::string first = printerKeyPath(1);
  return first.substr(0, first.rfind('\\'));
}

const char *checkName(int row) {
  return monitor::CheckTypeName(kCheckRows[row].type);
}

// A printer with no stored settings keeps these values, and OK writes them as they are.
PrinterSettings newPrinter(const std::string &name) {
  PrinterSettings printer;
  printer.name = name;
  for (int i = 0; i < kPrinterCheckCount; ++i) {
    printer.checks[i].recheckMinutes = kCheckRows[i].defaultRecheck;
    printer.checks[i].threshold = kCheckRows[i].defaultThreshold;
    printer.checks[i].notifyOwner = kCheckRows[i].defaultNotifyOwner;
  }
  return printer;
}

// Combo index of a stored level mask; a value that is no single level is level 1.
int levelIndex(std::uint32_t mask) {
  for (int i = 0; i < kAlertLevels; ++i)
    if (mask == (1u << i))
      return i;
  return 0;
}

// The argument is an action index as the combo lists it; -1 matches none of these.
bool takesCommand(int action) {
  return action == kActionRunCommand || action == kActionRunScript ||
         action == kActionRedirectQueue;
}

// Reads one check's values from its open sub-key; a value that cannot be
// read keeps what the record holds.
void readCheck(VLREGKEY key, PrinterCheckSettings &check) {
  std::uint32_t number = 0;
  bool flag = false;
  std::string text;
  if (fetchNumber(key, kCheckActionToTake, &number) == Outcome::Ok)
    check.action = static_cast<int>(number);
  if (fetchNumber(key, kCheckAlertLevel, &number) == Outcome::Ok)
    check.alertLevel = number;
  if (fetchFlag(key, kCheckEnabled, &flag) == Outcome::Ok)
    check.enabled = flag;
  if (fetchFlag(key, kCheckNotifyOwner, &flag) == Outcome::Ok)
    check.notifyOwner = flag;
  if (fetchFlag(key, kCheckIncludePaused, &flag) == Outcome::Ok)
    check.includePaused = flag;
  if (fetchText(key, kCheckCommand, &text, 0, kCommandCapacity) == Outcome::Ok)
    check.command = text;
  if (fetchNumber(key, kCheckCountBeforeAction, &number) == Outcome::Ok)
    check.countBeforeAction = number;
  if (fetchNumber(key, kCheckNonNotificationPeriod, &number) == Outcome::Ok)
    check.recheckMinutes = number;
  if (fetchNumber(key, kCheckThreshold, &number) == Outcome::Ok)
    check.threshold = number;
}

// Writes one check's values into its open sub-key.
void writeCheck(VLREGKEY key, const PrinterCheckSettings &check) {
  storeNumber(key, kCheckActionToTake, static_cast<std::uint32_t>(check.action));
  storeNumber(key, kCheckAlertLevel, check.alertLevel);
  storeFlag(key, kCheckEnabled, check.enabled);
  storeFlag(key, kCheckNotifyOwner, check.notifyOwner);
  storeFlag(key, kCheckIncludePaused, check.includePaused);
  storeText(key, kCheckCommand, check.command);
  storeNumber(key, kCheckCountBeforeAction, check.countBeforeAction);
  storeNumber(key, kCheckNonNotificationPeriod, check.recheckMinutes);
  storeNumber(key, kCheckThreshold, check.threshold);
}

} // namespace

// The controls are built before loading, because loading fills them.
CMonitorPrintersPage::CMonitorPrintersPage(SheetServices &sheet, QWidget *parent)
    : SheetPage(sheet, kPrintersPageIndex, parent) {
  buildControls();
  OnInitDialog();
}

// Lays out the printer choice, the check list beside the check's fields, and
// the interval line.
void CMonitorPrintersPage::buildControls() {
  auto *layout = new QVBoxLayout(this);
  auto *printerRow = new QHBoxLayout;
  printerCombo_ = new QComboBox;
  printerCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  printerCombo_->setMinimumContentsLength(30);
  printerRow->addWidget(new QLabel(QStringLiteral("Printer : ")));
  printerRow->addWidget(printerCombo_);
  printerRow->addStretch(1);
  layout->addLayout(printerRow);

  auto *checksRow = new QHBoxLayout;
  checkList_ = new QTreeWidget;
  checkList_->setRootIsDecorated(false);
  checkList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  checkList_->setSelectionMode(QAbstractItemView::SingleSelection);
  checkList_->setHeaderLabels({QStringLiteral("Printer")});
  // A fixed 300-pixel column with no horizontal scroll bar; the minimum width adds the frame on
  // both sides, so the column always fits.
  checkList_->setColumnWidth(0, 300);
  checkList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  checkList_->setMinimumWidth(300 + 2 * checkList_->frameWidth());
  checksRow->addWidget(checkList_, 1);

  auto *fields = new QFormLayout;
  actionCombo_ = new QComboBox;
  commandEdit_ = new QLineEdit;
  commandEdit_->setMaxLength(static_cast<int>(monitor::kMaxCommandChars));
  levelCombo_ = new QComboBox;
  for (int i = 1; i <= kAlertLevels; ++i)
    levelCombo_->addItem(QStringLiteral("Alert Level %1").arg(i));
  thresholdEdit_ = new QLineEdit;
  countEdit_ = new QLineEdit;
  recheckEdit_ = new QLineEdit;
  for (QLineEdit *edit : {thresholdEdit_, countEdit_, recheckEdit_})
    makeNumericEdit(edit, 9);
  includePausedBox_ = new QCheckBox(QStringLiteral("Include paused docs."));
  notifyOwnerBox_ = new QCheckBox(QStringLiteral("Notify owner of changes"));
  fields->addRow(QStringLiteral("Response to run : "), actionCombo_);
  fields->addRow(QStringLiteral("Command/Port : "), commandEdit_);
  fields->addRow(QStringLiteral("Treat as : "), levelCombo_);
  fields->addRow(QStringLiteral("Monitored Value greater than : "), thresholdEdit_);
  fields->addRow(QStringLiteral("Respond after this no. errors : "), countEdit_);
  fields->addRow(QStringLiteral("After response, re-check in (mins) : "), recheckEdit_);
  fields->addRow(includePausedBox_);
  fields->addRow(notifyOwnerBox_);
  checksRow->addLayout(fields, 1);
  layout->addLayout(checksRow, 1);

  auto *intervalRow = new QHBoxLayout;
  intervalEdit_ = new QLineEdit;
  makeNumericEdit(intervalEdit_, 9);
  // The edit is as wide as nine zeros plus 16 pixels, which fits the nine digits that
  // makeNumericEdit allows.
  intervalEdit_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 16);
  intervalRow->addWidget(new QLabel(QStringLiteral("Monitor Printer Status every")));
  intervalRow->addWidget(intervalEdit_);
  intervalRow->addWidget(new QLabel(QStringLiteral("seconds (0 disables all)")));
  intervalRow->addStretch(1);
  layout->addLayout(intervalRow);

  // Names for the tests and for accessibility tools.
  printerCombo_->setObjectName(QStringLiteral("printerCombo"));
  checkList_->setObjectName(QStringLiteral("checkList"));
  actionCombo_->setObjectName(QStringLiteral("actionCombo"));
  commandEdit_->setObjectName(QStringLiteral("commandEdit"));
  levelCombo_->setObjectName(QStringLiteral("levelCombo"));
  thresholdEdit_->setObjectName(QStringLiteral("thresholdEdit"));
  countEdit_->setObjectName(QStringLiteral("countEdit"));
  recheckEdit_->setObjectName(QStringLiteral("recheckEdit"));
  includePausedBox_->setObjectName(QStringLiteral("includePausedBox"));
  notifyOwnerBox_->setObjectName(QStringLiteral("notifyOwnerBox"));
  intervalEdit_->setObjectName(QStringLiteral("intervalEdit"));

  connect(printerCombo_, &QComboBox::currentIndexChanged, this,
          &CMonitorPrintersPage::onPrinterChanged);
  connect(checkList_, &QTreeWidget::currentItemChanged, this,
          &CMonitorPrintersPage::onCurrentCheckChanged);
  connect(checkList_, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem *item, int) { onCheckBoxChanged(item); });
  connect(actionCombo_, &QComboBox::currentIndexChanged, this,
          &CMonitorPrintersPage::onActionChanged);
  for (QLineEdit *edit : {commandEdit_, thresholdEdit_, countEdit_, recheckEdit_, intervalEdit_})
    connect(edit, &QLineEdit::textChanged, this, &CMonitorPrintersPage::markModified);
  for (QCheckBox *box : {includePausedBox_, notifyOwnerBox_})
    connect(box, &QCheckBox::toggled, this, &CMonitorPrintersPage::markModified);
  connect(levelCombo_, &QComboBox::currentIndexChanged, this, &CMonitorPrintersPage::markModified);
}

// Lists the printers, reads their stored checks and the interval.
void CMonitorPrintersPage::OnInitDialog() {
  // The action combo starts with the full list, so it has entries before any check is shown.
  fillActionCombo(true);
  levelCombo_->setCurrentIndex(0);
  // The spooler must be listed first, because stored settings are read only into the records of
  // printers that are listed.
  GetPrinters();
  GetPrintersFromREG();
  // With no printer listed, the count edit shows 1 (one error) and every control is disabled.
  if (printers_.empty()) {
    setEditNumber(countEdit_, 1);
    disableAll();
  } else {
    // The items are created with signals blocked, so their initial check states never reach
    // onCheckBoxChanged.
    checkList_->blockSignals(true);
    for (int i = 0; i < kPrinterCheckCount; ++i) {
      auto *item = new QTreeWidgetItem(checkList_, {QString::fromLatin1(checkName(i))});
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, Qt::Unchecked);
    }
    checkList_->blockSignals(false);
    for (const PrinterSettings &printer : printers_)
      printerCombo_->addItem(fromBytes(printer.name));
    // Selecting index 0 goes through onPrinterChanged; the call below shows printer 0 only if that
    // did not already.
    printerCombo_->setCurrentIndex(0);
    if (shownPrinter_ != 0)
      showPrinter(0);
  }
  // A missing interval shows 0 after the warning.
  std::uint32_t interval = 0;
  // The interval is read by setting, with no open key, and does not depend on any printer being
  // listed.
  if (fetchNumber(kPrinterInterval, &interval) != Outcome::Ok)
    vlLog_Line(kLogWarning, kUtilityLogModule, "CMonitorPrintersPage::OnInitDialog", "ss",
               "Warning: Unable to read the registry value - ",
               utilityValueName(kPrinterInterval).c_str());
  setEditNumber(intervalEdit_, interval);
  loaded_ = true;
}

// The printers of the server's spooler, through the companion vlTRPrinters,
// each with the defaults of a new printer.
void CMonitorPrintersPage::GetPrinters() {
  // The list comes from the companion vlTRPrinters on the configured server. If it cannot run or
  // fails, a warning is shown and the list stays empty; blank lines are skipped and names are cut
  // to 259 characters.
  const auto names = outputLines(sheet().server().run("vlTRPrinters", {}));
  if (!names) {
    showWarning(this,
                QStringLiteral("No printers are currently defined on the local machine. No "
                               "entries will be listed ..."),
                QStringLiteral("No Printers Available"));
    return;
  }
  for (const std::string &name : *names) {
    if (!name.empty())
      printers_.push_back(newPrinter(name.substr(0, kNameCapacity - 1)));
  }
}

// Reads the stored settings of the listed printers (names compared exactly).
void CMonitorPrintersPage::GetPrintersFromREG() {
  // Numbered keys are read from 1 up to the first one that cannot be opened, so keys 1, 2 and 4
  // stop the scan at 3 and key 4 is never read.
  for (int n = 1;; ++n) {
    VLREGKEY key = 0;
    if (vlREG_OpenKey(printerKey(n), VLREG_KEY_READ, &key) != VLREG_OK)
      return;
    std::string name;
    // The key is closed before the result is checked, so a failed read still releases it.
    const Outcome read = fetchText(key, kPrinterName, &name, 0, kNameCapacity);
    vlREG_CloseKey(key);
    if (read != Outcome::Ok) {
      vlLog_Line(kLogWarning, kUtilityLogModule, kFunctionGetPrintersFromREG, "ss",
                 "Warning: Unable to read the printer name of ", printerKey(n).c_str());
      continue;
    }
    // A stored printer that the spooler no longer lists is skipped, and OK drops its settings. If
    // two keys name the same printer, the later key's values overwrite the earlier ones.
    auto printer = std::find_if(printers_.begin(), printers_.end(),
                                [&](const PrinterSettings &p) { return p.name == name; });
    if (printer == printers_.end())
      continue;
    // A missing check sub-key leaves that check at its defaults; the later
    // ones are still read, as the service reads each sub-key on its own.
    for (int i = 0; i < kPrinterCheckCount; ++i) {
      VLREGKEY checkKey = 0;
      if (vlREG_OpenKey(checkKeyPath(n, checkName(i)), VLREG_KEY_READ, &checkKey) != VLREG_OK)
        continue;
      readCheck(checkKey, printer->checks[i]);
      vlREG_CloseKey(checkKey);
    }
  }
}

// Replaces the Printers key with one key per listed printer. False when a
// key could not be created (reported).
bool CMonitorPrintersPage::SetPrintersInREG() {
  // The whole Printers key is deleted under its parent, then rebuilt with one key per listed
  // printer.
  const std::string printers = printersKey();
  const std::size_t nameAt = printers.rfind('\\');
  vlREG_DeleteKey(printers.substr(0, nameAt), printers.substr(nameAt + 1));
  int n = 0;
  for (const PrinterSettings &printer : printers_) {
    // An empty name ends the writing; GetPrinters never adds one.
    if (printer.name.empty())
      break;
    // Keys are numbered from 1 in list order, so a printer's number can change between runs.
    const std::string key = printerKey(++n);
    if (!vlREG_CreateKey(key)) {
      vlLog_Write(kLogWarning, 1, nullptr, kUtilityLogModule, kFunctionSetPrintersInREG, "ss",
                  "Warning: Unable to create the registry key ", key.c_str());
      return false;
    }
    // The name is written by path, into the printer key that was just created.
    storeText(kPrinterName, printer.name, key);
    for (int i = 0; i < kPrinterCheckCount; ++i) {
      const std::string checkKey = checkKeyPath(n, checkName(i));
      // If a check key cannot be created, that printer's remaining checks are dropped but the next
      // printer is still written; a key that cannot be opened skips only that one check.
      if (!vlREG_CreateKey(checkKey)) {
        vlLog_Write(kLogWarning, 1, nullptr, kUtilityLogModule, kFunctionSetPrintersInREG, "ss",
                    "Warning: Unable to create the registry key ", checkKey.c_str());
        break;
      }
      VLREGKEY handle = 0;
      if (vlREG_OpenKey(checkKey, VLREG_SET_VALUE, &handle) != VLREG_OK)
        continue;
      writeCheck(handle, printer.checks[i]);
      vlREG_CloseKey(handle);
    }
  }
  return true;
}

// With no printer listed only OK remains: it writes the interval.
void CMonitorPrintersPage::disableAll() {
  // The interval edit is disabled too, so OK writes back the interval as it was loaded.
  for (QWidget *control : std::initializer_list<QWidget *>{
           countEdit_, recheckEdit_, actionCombo_, levelCombo_, commandEdit_, thresholdEdit_,
           notifyOwnerBox_, includePausedBox_, checkList_, intervalEdit_, printerCombo_})
    control->setEnabled(false);
}

// Points the check list at printer index and shows its first check.
void CMonitorPrintersPage::showPrinter(int index) {
  // The check states and current item are set with signals blocked. Otherwise
  // onCurrentCheckChanged would store the old fields into the new printer, because shownPrinter_
  // has already changed.
  shownPrinter_ = index;
  checkList_->blockSignals(true);
  for (int i = 0; i < kPrinterCheckCount; ++i)
    checkList_->topLevelItem(i)->setCheckState(
        0, printers_[index].checks[i].enabled ? Qt::Checked : Qt::Unchecked);
  checkList_->setCurrentItem(checkList_->topLevelItem(0));
  checkList_->blockSignals(false);
  // The first check is shown each time, even if the previous printer was showing another one.
  showCheck(0);
}

// Puts check index of the shown printer into the fields.
void CMonitorPrintersPage::showCheck(int index) {
  // loaded_ is cleared so that filling the fields does not mark the sheet modified; the earlier
  // value is restored at the end.
  const bool wasLoaded = loaded_;
  loaded_ = false;
  shownCheck_ = index;
  const CheckRow &row = kCheckRows[index];
  const PrinterCheckSettings &check = printers_[shownPrinter_].checks[index];
  thresholdEdit_->setEnabled(row.threshold);
  recheckEdit_->setEnabled(row.recheck);
  countEdit_->setEnabled(row.count);
  notifyOwnerBox_->setEnabled(row.notifyOwner);
  includePausedBox_->setEnabled(row.includePaused);
  // The list must match the row before the index is set, because the stored action is compared
  // with the combo's count.
  fillActionCombo(row.fullActionList);
  // The edit counts errors, so a stored 2 shows as 3.
  setEditNumber(countEdit_, check.countBeforeAction + 1);
  setEditNumber(recheckEdit_, check.recheckMinutes);
  setEditNumber(thresholdEdit_, check.threshold);
  // A stored action beyond the offered list shows no entry and is kept.
  actionCombo_->setCurrentIndex(check.action < actionCombo_->count() ? check.action : -1);
  commandEdit_->setText(fromBytes(check.command));
  // This turns the stored mask into a level index, for example 8 into index 3 (Alert Level 4).
  levelCombo_->setCurrentIndex(levelIndex(check.alertLevel));
  notifyOwnerBox_->setChecked(check.notifyOwner);
  includePausedBox_->setChecked(check.includePaused);
  // This clears and disables the command edit when the shown action takes no command.
  updateCommandEdit();
  loaded_ = wasLoaded;
}

void CMonitorPrintersPage::fillActionCombo(bool fullList) {
  // The full list holds every action code; the short list runs through redirect-queue.
  const int size = fullList ? static_cast<int>(kActionCodes.size()) : kShortActionListSize;
  // When the size already matches, nothing is refilled, so the current selection is kept.
  if (actionCombo_->count() == size)
    return;
  // Signals are blocked so that clearing and refilling do not reach onActionChanged.
  actionCombo_->blockSignals(true);
  actionCombo_->clear();
  for (int i = 0; i < size; ++i)
    actionCombo_->addItem(
        QString::fromUtf8(kActionCodes[i].displayName.data(), kActionCodes[i].displayName.size()));
  actionCombo_->setCurrentIndex(0);
  actionCombo_->blockSignals(false);
}

// The command edit serves only the actions that take a command or a port.
void CMonitorPrintersPage::updateCommandEdit() {
  // The combo index serves as the action code; with no entry (-1) the edit is disabled.
  const bool enabled = takesCommand(actionCombo_->currentIndex());
  if (!enabled)
    commandEdit_->clear();
  commandEdit_->setEnabled(enabled);
}

// The checks run before the shown check may be left; false after a message.
bool CMonitorPrintersPage::validateShownCheck() {
  // With no printer or check shown, there is nothing to check.
  if (shownPrinter_ < 0 || shownCheck_ < 0)
    return true;
  if (takesCommand(actionCombo_->currentIndex()) &&
      !vlTRUTL_ValidateEntry(commandEdit_, "Command/Port"))
    return false;
  // The edit counts errors; the stored value counts those before the one that responds.
  const std::uint32_t errors = editNumber(countEdit_);
  // For example, an edit of "3" gives 3 errors, and 2 must be within the setting's range; 0 or an
  // empty edit is refused.
  if (errors == 0 || !inRange(kCheckCountBeforeAction, errors - 1)) {
    showWarning(this, QStringLiteral("Notify after No. of Errors must be 1 of higher."));
    focusField(countEdit_);
    return false;
  }
  return true;
}

// Copies the fields into the shown check's record.
void CMonitorPrintersPage::storeShownCheck() {
  // Nothing is stored while no printer or check is shown.
  if (shownPrinter_ < 0 || shownCheck_ < 0)
    return;
  PrinterCheckSettings &check = printers_[shownPrinter_].checks[shownCheck_];
  check.command = toBytes(commandEdit_->text());
  // An index of -1, a stored action beyond the list, keeps the stored action.
  if (actionCombo_->currentIndex() >= 0)
    check.action = actionCombo_->currentIndex();
  // For example, index 3 becomes mask 8.
  check.alertLevel = 1u << levelCombo_->currentIndex();
  check.notifyOwner = notifyOwnerBox_->isChecked();
  check.includePaused = includePausedBox_->isChecked();
  // An edit of 1 is stored as 0; the handlers run validateShownCheck before this, so the edit
  // holds at least 1.
  check.countBeforeAction = editNumber(countEdit_) - 1;
  check.recheckMinutes = editNumber(recheckEdit_);
  check.threshold = editNumber(thresholdEdit_);
}

void CMonitorPrintersPage::onPrinterChanged(int index) {
  // An index of -1 (the combo being cleared) or the printer already shown is ignored.
  if (index < 0 || index == shownPrinter_)
    return;
  if (shownPrinter_ >= 0) {
    // If the fields are invalid, the combo is set back with signals blocked so this handler is not
    // re-entered, and the user stays on the old printer.
    if (!validateShownCheck()) {
      printerCombo_->blockSignals(true);
      printerCombo_->setCurrentIndex(shownPrinter_);
      printerCombo_->blockSignals(false);
      return;
    }
    storeShownCheck();
  }
  showPrinter(index);
}

void CMonitorPrintersPage::onCurrentCheckChanged(QTreeWidgetItem *current,
                                                 QTreeWidgetItem *previous) {
  // current is null while the list is cleared; nothing happens before a printer is shown.
  if (!current || shownPrinter_ < 0)
    return;
  const int index = checkList_->indexOfTopLevelItem(current);
  // Reselecting the shown check needs no validation.
  if (index == shownCheck_)
    return;
  // If the fields are invalid, the previous row is selected again without firing this handler.
  if (!validateShownCheck()) {
    checkList_->blockSignals(true);
    checkList_->setCurrentItem(previous);
    checkList_->blockSignals(false);
    return;
  }
  storeShownCheck();
  showCheck(index);
}

// A check's box was ticked or cleared: the check is shown first, so a box
// never changes while another check's fields are invalid.
void CMonitorPrintersPage::onCheckBoxChanged(QTreeWidgetItem *item) {
  // itemChanged fires for any item change, and it is ignored until loading ends.
  if (!loaded_ || shownPrinter_ < 0)
    return;
  const int index = checkList_->indexOfTopLevelItem(item);
  const bool ticked = item->checkState(0) == Qt::Checked;
  // A box on another check first moves to that check, which needs the current fields to pass; if
  // they fail, the box is flipped back with signals blocked.
  if (index != shownCheck_) {
    if (!validateShownCheck()) {
      checkList_->blockSignals(true);
      item->setCheckState(0, ticked ? Qt::Unchecked : Qt::Checked);
      checkList_->blockSignals(false);
      return;
    }
    storeShownCheck();
    checkList_->blockSignals(true);
    checkList_->setCurrentItem(item);
    checkList_->blockSignals(false);
    showCheck(index);
  }
  // The enabled state goes straight into the record, since no field on the form shows it.
  printers_[shownPrinter_].checks[index].enabled = ticked;
  markModified();
}

void CMonitorPrintersPage::onActionChanged() {
  updateCommandEdit();
  markModified();
}

void CMonitorPrintersPage::markModified() {
  if (loaded_)
    sheet().setModified(true);
}

bool CMonitorPrintersPage::onKillActive() {
  if (!validateShownCheck())
    return false;
  // A warning is logged only when printers exist but no check is shown.
  if (shownCheck_ < 0 && !printers_.empty())
    vlLog_Line(kLogWarning, kUtilityLogModule, "CMonitorPrintersPage::OnKillActive", "s",
               "No Item Selected in the list");
  // The shown fields go into the record, so onOK writes current values.
  storeShownCheck();
  return true;
}

bool CMonitorPrintersPage::onOK() {
  if (!onKillActive())
    return false;
  // The interval is written by setting; a failure is logged and OK goes on.
  if (!storeNumber(kPrinterInterval, editNumber(intervalEdit_)))
    vlLog_Write(kLogWarning, 1, nullptr, kUtilityLogModule, "CMonitorPrintersPage::OnOK", "ss",
                "Warning: Unable to Set the registry value - ",
                utilityValueName(kPrinterInterval).c_str());
  // This runs after onKillActive, so the shown check's fields are already in its record.
  SetPrintersInREG();
  // applyStep runs only after the interval and the printers have been written.
  sheet().applyStep(*this);
  return true;
}

} // namespace vltr::cfg
