// The Printers page against a registry the test writes and a simulated
// spooler: what the page lists and shows, what it refuses, and what the
// service's own printer configuration loads after OK.
#include "config_stores/vlTRREG.h"
#include "configutil/pages/printers_page.h"
#include "monitor/printer_config.h"
#include "tests/configutil/page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

using monitor::CheckType;
using vltr::test::builtProgram;
using vltr::test::runProcess;

// Page rows, as the check list shows them.
enum Row { kErrors = 0, kPaused, kOffline, kQueueLength, kDocumentSize, kPageCount };

// Each test gets a simulated spooler holding the printers Alpha and Beta, a registry the test
// writes, a fake property sheet and a recorder for message boxes. Tests call writeRegistry before
// openPage, so the page is built over registry contents already in place.
class PrintersPageTest : public ::testing::Test {
protected:
  // The printers are added to the spooler file in this order, and the page lists them in the same
  // order: Alpha at index 0, Beta at index 1. A failing add stops SetUp and so fails the test.
  void SetUp() override {
    for (const char *printer : {"Alpha", "Beta"})
      ASSERT_EQ(0, runProcess({builtProgram("tools/vlTRSimSpool"), spool_, "add-printer", printer})
                       .exitCode);
  }

  // The registry with the spooler, the interval and any stored printer keys.
  void writeRegistry(const std::string &printerKeys = "", const std::string &interval = "") {
    // PrintSpooler names the simulated spooler as "sim:" followed by its file. PrinterInterval is
    // written only when an interval is given, so an empty argument leaves it out of the registry
    // altogether, which is the case the no-printers test checks.
    std::string root = "\"PrintSpooler\"=\"sim:" + spool_ + "\"\n";
    if (!interval.empty())
      root += "\"PrinterInterval\"=" + interval + "\n";
    // The root values and the printer key text are handed over separately, and the fixture writes
    // both into the registry file.
    registry_.write(root, printerKeys);
  }

  // page_ owns the page, and the sheet is given only a pointer to it.
  CMonitorPrintersPage &openPage() {
    page_ = std::make_unique<CMonitorPrintersPage>(sheet_);
    sheet_.addPage(page_.get());
    return *page_;
  }

public:
  // This is public so that the case lambdas, which receive a PrintersPageTest reference, can reach
  // the page's controls. When no child has the name, it records a failure that names the control
  // and returns nullptr.
  template <typename T> T *control(const char *name) {
    T *found = page_->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Types text into an edit as a user would, replacing what it held.
  void type(const char *edit, const QString &text) {
    // Clearing with a Delete key press and then typing character by character goes through the
    // edit's own input checks, which the range test depends on to drop digits and signs.
    QLineEdit *field = control<QLineEdit>(edit);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
  }

protected:
  // The index is a Row value, counted from the top of checkList.
  QTreeWidgetItem *row(int index) { return control<QTreeWidget>("checkList")->topLevelItem(index); }
  // Making a row current is what shows its settings in the edits. The page may refuse the move,
  // and then the previous row stays current.
  void showRow(int index) { control<QTreeWidget>("checkList")->setCurrentItem(row(index)); }
  void tick(int index, bool ticked = true) {
    row(index)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
  }

  // What the service loads from the registry the page wrote.
  monitor::PrinterList serviceView(std::int32_t *interval = nullptr) {
    // The interval starts at 0 here so that callers who do not ask for it still pass the loader a
    // valid target.
    std::int32_t loadedInterval = 0;
    monitor::PrinterList list;
    // This runs the service's own loader over the registry the page wrote, filling the interval
    // and the printer list together.
    monitor::PrintServer_Config(&loadedInterval, &list);
    if (interval)
      *interval = loadedInterval;
    return list;
  }

  RegistryFixture registry_;
  // spoolDir_ is declared before spool_ because the initialiser of spool_ uses it, and members are
  // constructed in declaration order.
  vltr::test::TempDir spoolDir_;
  std::string spool_ = spoolDir_.file("spool");
  // This answers message boxes and records each caption and text, which the tests count and
  // compare.
  MessageAnswerer messages_;
  // The fake sheet records whether the page marked it modified and which page indexes applied. It
  // also serves canned results for the commands the page runs.
  FakeSheet sheet_;
  std::unique_ptr<CMonitorPrintersPage> page_;
};

// Builds .reg text for one stored printer. For example, storedCheck(1, "Beta", "Check Print Queue
// Length", v) yields the key ...\Printers\Printer1 with "Printer"="Beta", then the subkey
// ...\Printer1\Check Print Queue Length holding v. The name is inserted as given, so a backslash
// in it must already be doubled.
std::string storedCheck(int printer, const std::string &name, const std::string &check,
                        const std::string &values) {
  const std::string key = std::string("[HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY +
                          "\\Printers\\Printer" + std::to_string(printer);
  return key + "]\n\"Printer\"=\"" + name + "\"\n\n" + key + "\\" + check + "]\n" + values + "\n";
}

// Only Beta has a stored check, so Alpha shows the page defaults while Beta shows the stored
// values.
TEST_F(PrintersPageTest, ListsTheSpoolersPrintersWithTheStoredChecks) {
  writeRegistry(
      storedCheck(1, "Beta", "Check Print Queue Length",
                  "\"Enabled\"=dword:00000001\n\"Threshold\"=dword:00000007\n"
                  "\"AlertLevel\"=dword:00000008\n\"CountBeforeAction\"=dword:00000002\n"),
      "dword:0000000a");
  openPage();
  auto *printers = control<QComboBox>("printerCombo");
  ASSERT_EQ(2, printers->count());
  EXPECT_EQ("Alpha", printers->itemText(0));
  EXPECT_EQ("Beta", printers->itemText(1));
  // The stored interval dword:0000000a is shown in decimal as "10".
  EXPECT_EQ("10", control<QLineEdit>("intervalEdit")->text());
  // Alpha has the defaults of a new printer: queue length 50 after 30 minutes.
  showRow(kQueueLength);
  EXPECT_EQ("50", control<QLineEdit>("thresholdEdit")->text());
  EXPECT_EQ("30", control<QLineEdit>("recheckEdit")->text());
  EXPECT_EQ(Qt::Unchecked, row(kQueueLength)->checkState(0));
  // Switching printers reloads every row's tick and settings for Beta.
  printers->setCurrentIndex(1);
  EXPECT_EQ(Qt::Checked, row(kQueueLength)->checkState(0));
  showRow(kQueueLength);
  EXPECT_EQ("7", control<QLineEdit>("thresholdEdit")->text());
  // The stored CountBeforeAction of 2 appears as 3.
  EXPECT_EQ("3", control<QLineEdit>("countEdit")->text()) << "shown as errors, stored minus 1";
  // Stored level 8 appears as "Alert Level 4". Across the edit cases, level combo index i is
  // stored as 1 shifted left by i, so index 3 is stored as 8 and shown as level 4.
  EXPECT_EQ("Alert Level 4", control<QComboBox>("levelCombo")->currentText());
  EXPECT_FALSE(sheet_.modified()) << "filling the page changes nothing";
}

// One check edited through the page, and what the service then runs.
struct EditCase {
  const char *name;
  int row;
  std::function<void(PrintersPageTest &)> edit;
  CheckType type;
  // The action combo index that was chosen. Every case expects the stored actionCode to equal that
  // index.
  int action;
  // The level as stored, 1 shifted left by the combo index: index 2 gives 4, index 9 gives 512,
  // and the untouched default gives 1.
  std::int32_t alertLevel;
  std::int32_t threshold;
  // The count as stored, one less than the count shown: a typed 3 gives 2, and the untouched count
  // gives 0.
  std::int32_t countBeforeAction;
  std::string command;
  bool notifyOwner;
};
// Lets gtest name a failing case by its name field instead of printing the struct's bytes.
void PrintTo(const EditCase &c, std::ostream *os) {
  *os << c.name;
}

class PrintersPageEdits : public PrintersPageTest,
                          public ::testing::WithParamInterface<EditCase> {};

// The registry starts with no printer keys and Alpha is the current printer. The one edited check
// must be the only thing the service loads for Alpha, and Beta, with nothing enabled, loads
// nothing.
TEST_P(PrintersPageEdits, ServiceLoadsWhatThePageWrote) {
  const EditCase &c = GetParam();
  writeRegistry();
  openPage();
  // The row is made current before it is ticked and edited, so that the edits land in that row's
  // fields.
  showRow(c.row);
  tick(c.row);
  c.edit(*this);
  EXPECT_TRUE(sheet_.modified());
  ASSERT_TRUE(page_->onOK());
  // Exactly one apply is expected, made by this page.
  EXPECT_EQ(std::vector<int>{kPrintersPageIndex}, sheet_.appliedBy);

  const monitor::PrinterList list = serviceView();
  // On failure, the registry text the page wrote is printed.
  ASSERT_EQ(1u, list.size()) << registry_.registryText();
  EXPECT_EQ("Alpha", list[0].name);
  ASSERT_EQ(1u, list[0].checks.size());
  const monitor::CheckRecord &check = list[0].checks[0];
  EXPECT_EQ(c.type, check.type);
  EXPECT_EQ(c.action, check.actionCode);
  EXPECT_EQ(c.alertLevel, check.alertLevel);
  EXPECT_EQ(c.threshold, check.threshold);
  EXPECT_EQ(c.countBeforeAction, check.countBeforeAction);
  EXPECT_EQ(c.command, check.command);
  EXPECT_EQ(c.notifyOwner, check.notifyOwner);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, PrintersPageEdits,
    ::testing::Values(EditCase{"DocumentSizeDeletesTheDocument", kDocumentSize,
                               [](PrintersPageTest &t) {
                                 // The owner box is never touched here, yet the case expects
                                 // notifyOwner to be true, so the document size check starts with
                                 // owner notification on. Level index 2 is stored as 4.
                                 t.type("thresholdEdit", "2048");
                                 t.control<QComboBox>("levelCombo")->setCurrentIndex(2);
                                 t.control<QComboBox>("actionCombo")->setCurrentIndex(14);
                               },
                               CheckType::DocumentSize, 14, 4, 2048, 0, "", true},
                      EditCase{"ErrorsRunACommandAfterThreeErrors", kErrors,
                               [](PrintersPageTest &t) {
                                 // Action 3 takes a command, which is stored as typed. The count
                                 // typed as 3 is stored as 2.
                                 t.control<QComboBox>("actionCombo")->setCurrentIndex(3);
                                 t.type("commandEdit", "logger \"jam on <$$PRINTER>\"");
                                 t.type("countEdit", "3");
                               },
                               CheckType::ErrorConditions, 3, 1, 0, 2,
                               "logger \"jam on <$$PRINTER>\"", false},
                      EditCase{"SwitchingToPauseEmptiesTheCommand", kOffline,
                               [](PrintersPageTest &t) {
                                 // A port is typed under action 10, and then switching to action 5
                                 // leaves the stored command empty. Level index 9 is stored as
                                 // 512.
                                 t.control<QComboBox>("actionCombo")->setCurrentIndex(10);
                                 t.type("commandEdit", "ipp://spare/ipp");
                                 t.control<QComboBox>("actionCombo")->setCurrentIndex(5);
                                 t.control<QComboBox>("levelCombo")->setCurrentIndex(9);
                               },
                               CheckType::Offline, 5, 512, 0, 0, "", false},
                      EditCase{"QueueLengthRedirects", kQueueLength,
                               [](PrintersPageTest &t) {
                                 // Under action 10 the typed socket address is kept as the
                                 // command.
                                 t.type("thresholdEdit", "12");
                                 t.control<QComboBox>("actionCombo")->setCurrentIndex(10);
                                 t.type("commandEdit", "socket://10.0.0.9:9100");
                               },
                               CheckType::QueueLength, 10, 1, 12, 0, "socket://10.0.0.9:9100",
                               false}),
    [](const auto &info) { return std::string(info.param.name); });

// The errors, document size and page count checks offer 15 actions, while the paused, offline and
// queue length checks offer 11. For page count, the error count cannot be edited, owner
// notification can be set, and the threshold defaults to 500.
TEST_F(PrintersPageTest, ShortActionListForPrinterChecks) {
  writeRegistry();
  openPage();
  const std::map<int, int> expected = {{kErrors, 15},      {kPaused, 11},       {kOffline, 11},
                                       {kQueueLength, 11}, {kDocumentSize, 15}, {kPageCount, 15}};
  for (const auto &[index, size] : expected) {
    showRow(index);
    EXPECT_EQ(size, control<QComboBox>("actionCombo")->count()) << "row " << index;
  }
  showRow(kPageCount);
  EXPECT_FALSE(control<QLineEdit>("countEdit")->isEnabled());
  EXPECT_TRUE(control<QCheckBox>("notifyOwnerBox")->isEnabled());
  EXPECT_EQ("500", control<QLineEdit>("thresholdEdit")->text());
}

// A stored level of 0 matches no level bit. The page shows it at index 0 and writes 1 on OK. The
// paused check is the only enabled check, so it is checks[0].
TEST_F(PrintersPageTest, StoredLevelZeroIsShownAsLevelOneAndSavedAsOne) {
  writeRegistry(storedCheck(1, "Alpha", "Check Printer Paused",
                            "\"Enabled\"=dword:00000001\n\"AlertLevel\"=dword:00000000\n"));
  openPage();
  showRow(kPaused);
  EXPECT_EQ(0, control<QComboBox>("levelCombo")->currentIndex());
  showRow(kErrors);
  ASSERT_TRUE(page_->onOK());
  const monitor::PrinterList list = serviceView();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(1, list[0].checks[0].alertLevel);
}

// Stored names are matched to spooler names case-sensitively: ALPHA does not match Alpha, so Alpha
// keeps the defaults. After OK, the service loads no printer at all.
TEST_F(PrintersPageTest, StoredNameInOtherLetterCaseGetsTheDefaults) {
  writeRegistry(storedCheck(1, "ALPHA", "Check Printer Paused", "\"Enabled\"=dword:00000001\n"));
  openPage();
  EXPECT_EQ(Qt::Unchecked, row(kPaused)->checkState(0));
  ASSERT_TRUE(page_->onOK());
  EXPECT_TRUE(serviceView().empty());
}

// After OK, every spooler printer has a key numbered in spooler order, including Alpha, which has
// no checks. The key for Gone, which the spooler does not list, is not kept. The service loads
// only printers with an enabled check, so it loads Beta alone.
TEST_F(PrintersPageTest, PrinterKeysAreRenumberedInTheSpoolersOrder) {
  writeRegistry(storedCheck(1, "Gone", "Check Printer Paused", "\"Enabled\"=dword:00000001\n") +
                storedCheck(2, "Beta", "Check Printer Offline", "\"Enabled\"=dword:00000001\n"));
  openPage();
  ASSERT_TRUE(page_->onOK());
  std::string name;
  // 260 is the largest string length this read will take.
  ASSERT_EQ(VLREG_OK, vlREG_ReadString(std::string(VLTR_ROOT_KEY) + "\\Printers\\Printer1",
                                       "Printer", &name, 260));
  EXPECT_EQ("Alpha", name);
  ASSERT_EQ(VLREG_OK, vlREG_ReadString(std::string(VLTR_ROOT_KEY) + "\\Printers\\Printer2",
                                       "Printer", &name, 260));
  EXPECT_EQ("Beta", name);
  EXPECT_NE(VLREG_OK, vlREG_ReadString(std::string(VLTR_ROOT_KEY) + "\\Printers\\Printer3",
                                       "Printer", &name, 260));
  const monitor::PrinterList list = serviceView();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("Beta", list[0].name);
  EXPECT_EQ(CheckType::Offline, list[0].checks[0].type);
}

// An invalid check keeps the user on it, and OK writes nothing at all.
struct RefusalCase {
  const char *name;
  std::function<void(PrintersPageTest &)> edit;
  // The text every refusal box is expected to carry.
  std::string message;
};
void PrintTo(const RefusalCase &c, std::ostream *os) {
  *os << c.name;
}

class PrintersPageRefusals : public PrintersPageTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PrintersPageRefusals, MessageAndNothingWritten) {
  const RefusalCase &c = GetParam();
  // The interval is stored as 5, and the registry text is captured before the page opens, so the
  // comparison later also covers the interval typed as 9.
  writeRegistry("", "dword:00000005");
  const std::string before = registry_.registryText();
  openPage();
  showRow(kErrors);
  tick(kErrors);
  c.edit(*this);
  type("intervalEdit", "9");

  // Leaving the check for another, or ticking another, is refused.
  showRow(kPaused);
  // Leaving the invalid errors row is refused, and that row stays current.
  EXPECT_EQ(row(kErrors), control<QTreeWidget>("checkList")->currentItem());
  tick(kOffline);
  // Ticking another row is refused too, and the tick is undone.
  EXPECT_EQ(Qt::Unchecked, row(kOffline)->checkState(0));
  control<QComboBox>("printerCombo")->setCurrentIndex(1);
  // Switching printers is refused, and the combo returns to Alpha.
  EXPECT_EQ(0, control<QComboBox>("printerCombo")->currentIndex());

  EXPECT_FALSE(page_->onOK());
  EXPECT_TRUE(sheet_.appliedBy.empty());
  EXPECT_EQ(before, registry_.registryText());
  const auto texts = messages_.allTexts();
  // Four boxes are expected: one for each of the three refused moves above and one for OK.
  EXPECT_EQ(4, std::count(texts.begin(), texts.end(), c.message)) << "one per refused move";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PrintersPageRefusals,
    ::testing::Values(RefusalCase{"CountOfZero",
                                  [](PrintersPageTest &t) { t.type("countEdit", "0"); },
                                  "Notify after No. of Errors must be 1 of higher."},
                      RefusalCase{"EmptyCount",
                                  [](PrintersPageTest &t) { t.type("countEdit", ""); },
                                  "Notify after No. of Errors must be 1 of higher."},
                      RefusalCase{"BlankCommand",
                                  [](PrintersPageTest &t) {
                                    // Action 4 needs a command, and a command of spaces only is
                                    // refused the same way as an empty one.
                                    t.control<QComboBox>("actionCombo")->setCurrentIndex(4);
                                    t.type("commandEdit", "   ");
                                  },
                                  "You must enter a valid Command/Port"}),
    [](const auto &info) { return std::string(info.param.name); });

// The range is applied by typing: each edit keeps at most nine digits and takes no sign or letter.
// From "-5x" only the 5 remains.
TEST_F(PrintersPageTest, NumberFieldsTakeNoValueBeyondTheirRange) {
  writeRegistry();
  openPage();
  showRow(kQueueLength);
  for (const char *edit : {"thresholdEdit", "countEdit", "recheckEdit", "intervalEdit"}) {
    type(edit, "12345678901234");
    EXPECT_EQ("123456789", control<QLineEdit>(edit)->text()) << edit;
    type(edit, "-5x");
    EXPECT_EQ("5", control<QLineEdit>(edit)->text()) << edit;
  }
}

TEST_F(PrintersPageTest, NoPrintersListedLeavesOnlyTheInterval) {
  writeRegistry(storedCheck(1, "Alpha", "Check Printer Paused", "\"Enabled\"=dword:00000001\n"));
  // The sheet's command runner answers vlTRPrinters with this canned result, after which the page
  // lists no printers.
  sheet_.commands.cannedResults["vlTRPrinters"] = CommandResult{true, 1, false, "", "no spooler"};
  openPage();
  ASSERT_EQ(1u, messages_.boxes.size());
  EXPECT_EQ("No Printers Available", messages_.boxes[0].caption);
  EXPECT_EQ("No printers are currently defined on the local machine. No entries will be listed ...",
            messages_.boxes[0].text);
  EXPECT_FALSE(control<QComboBox>("printerCombo")->isEnabled());
  // With no printers, the count still shows its default of 1.
  EXPECT_EQ("1", control<QLineEdit>("countEdit")->text());
  ASSERT_TRUE(page_->onOK());
  // The interval starts at -1 so the check can see that the loader overwrote it.
  std::int32_t interval = -1;
  EXPECT_TRUE(serviceView(&interval).empty());
  EXPECT_EQ(0, interval) << "a missing interval is shown and written as 0";
  VLREGKEY key = 0;
  // Although the registry held a Printer1 key before OK, the whole Printers key is gone
  // afterwards.
  EXPECT_NE(VLREG_OK,
            vlREG_OpenKey(std::string(VLTR_ROOT_KEY) + "\\Printers", VLREG_KEY_READ, &key));
}

TEST_F(PrintersPageTest, NameWithABackslashKeepsItsSettings) {
  ASSERT_EQ(0,
            runProcess({builtProgram("tools/vlTRSimSpool"), spool_, "add-printer", "Back\\Office"})
                .exitCode);
  // In .reg text the backslash is doubled, so the stored name reads as Back\Office and matches the
  // spooler's name.
  writeRegistry(
      storedCheck(1, "Back\\\\Office", "Check Printer Paused", "\"Enabled\"=dword:00000001\n"));
  openPage();
  auto *printers = control<QComboBox>("printerCombo");
  ASSERT_EQ(3, printers->count());
  EXPECT_EQ("Back\\Office", printers->itemText(2));
  printers->setCurrentIndex(2);
  EXPECT_EQ(Qt::Checked, row(kPaused)->checkState(0));
  ASSERT_TRUE(page_->onOK());
  const monitor::PrinterList list = serviceView();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("Back\\Office", list[0].name);
}

// Alpha's errors check is enabled, and the document size row is current when the page is captured.
TEST_F(PrintersPageTest, Screenshot) {
  writeRegistry(storedCheck(1, "Alpha", "Check Error Conditions", "\"Enabled\"=dword:00000001\n"));
  openPage();
  showRow(kDocumentSize);
  saveScreenshot(*page_, "printers_page");
}

} // namespace
} // namespace vltr::cfg::test
