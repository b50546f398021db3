// The property sheet: its buttons follow the service, the apply step runs
// once per OK in the right page, commits once and restarts as asked, Cancel
// asks before it drops changes, and tabs without a page take part in nothing.
#include "config_stores/registry_session.h"
#include "configutil/frame/launchers.h"
#include "configutil/frame/trelli_sheet.h"
#include "configutil/remote/local_commands.h"
#include "configutil/remote/service_controller.h"
#include "foundation/vlTRLog.h"
#include "tests/configutil/fakes.h"
#include "tests/service_manager/scm_fixture.h"

#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

using vltr::test::TempDir;

// This computer's registry, counting the commits that reach it.
class CountingBackend : public vltr::reg::SessionBackend {
public:
  // Stores the caller's counter without owning it, so the counter must outlive the backend;
  // SheetTest passes its own commits_ member, which each fresh registry resets to zero.
  explicit CountingBackend(int *commits) : commits_(commits) {}
  // Answers a session load with the key's exported text; the third argument is never written, and
  // the SessionBypass keeps this export from going back through the session that is asking for it.
  int load(const std::string &key, std::string *text, std::string *) override {
    vltr::reg::SessionBypass bypass;
    return vlREG_ExportText(key, text);
  }
  // The counter goes up before the import, so a commit whose import fails still counts as one.
  int commit(const std::string &text, std::string *error) override {
    ++*commits_;
    vltr::reg::SessionBypass bypass;
    return vlREG_ImportText(text, error);
  }

private:
  int *commits_;
};

// Pages of ValuePage kind on the tabs listed; the other tabs stay empty.
CTrelliMonitorSheet::FactoryTable pagesOn(std::vector<int> tabs,
                                          std::vector<ValuePage *> *made = nullptr) {
  // Tabs are captured by value, but made is a raw pointer whose vector must outlive the sheet. An
  // index that is not listed gets an empty PageFactory, which leaves that tab without a page.
  return [tabs, made](int index) -> PageFactory {
    if (std::find(tabs.begin(), tabs.end(), index) == tabs.end())
      return {};
    return [index, made](SheetServices &sheet, QWidget *parent) -> SheetPage * {
      auto *page = new ValuePage(sheet, index, parent);
      if (made != nullptr)
        made->push_back(page);
      return page;
    };
  };
}

// Reads under a SessionBypass, the way the backend itself reads, so the tests see what commits
// brought into the registry rather than the session's pending edits.
std::string readLocal(const std::string &name) {
  vltr::reg::SessionBypass bypass;
  std::string text;
  vlREG_ReadString(VLTR_ROOT_KEY, name, &text, 260);
  return text;
}

class SheetTest : public ::testing::Test {
protected:
  // Every test starts on its own registry file in dir_, holding only Home.
  void SetUp() override { freshRegistry("registry.reg"); }

  // A new registry file holding only Home, and a session on it.
  void freshRegistry(const std::string &name) {
    // Ends any running session first, so the new VLTR_REGISTRY file is the one the next session
    // loads.
    vlREG_EndSession();
    setenv("VLTR_REGISTRY", dir_.file(name).c_str(), 1);
    {
      // Home is written outside any session, so it lands in the file before the session loads it.
      vltr::reg::SessionBypass bypass;
      vlREG_WriteString(VLTR_ROOT_KEY, "Home", dir_.path());
    }
    std::string error;
    ASSERT_EQ(
        vlREG_BeginSession(std::make_unique<CountingBackend>(&commits_), VLTR_ROOT_KEY, "", &error),
        VLREG_OK);
    // Reset after BeginSession, so only commits made by the test itself are counted.
    commits_ = 0;
  }
  void TearDown() override { vlREG_EndSession(); }

  // A service that runs, restarts on request, and counts its starts.
  ScriptedServer server_{[](const std::vector<std::string> &arguments) {
    // Reports the service as running for "query"; every other command, "start" included, exits
    // with 0, and server_.count("start") counts the restarts.
    if (arguments[0] == "query")
      return exited(0, "vlTRPrintQ: RUNNING (4) checkpoint 0 pid 9\n");
    return exited(0);
  }};
  FakeSeams seams_;
  // Declared after server_ and seams_ because it binds references to both, and members are built
  // in declaration order.
  CServiceController controller_{server_, seams_.prompter};
  TempDir dir_;
  int commits_ = 0;
};

TEST_F(SheetTest, APageThatRefusesToBeLeftKeepsItsTab) {
  std::vector<ValuePage *> pages;
  // Only tab 0's page exists once the sheet is shown; tab 2's page is built when its tab is first
  // entered.
  CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({0, 2}, &pages));
  sheet.show();
  ASSERT_EQ(pages.size(), 1u);
  ValuePage *printers = pages.front();

  printers->refuseLeave = true;
  // The refusal sends the tab bar back to 0 without ever building the page for tab 2.
  sheet.tabs()->setCurrentIndex(2);
  EXPECT_EQ(sheet.tabs()->currentIndex(), 0);
  EXPECT_EQ(printers->leaveCalls, 1) << "asked once, not again when its tab came back";
  EXPECT_EQ(pages.size(), 1u) << "the refused tab's page was never made";

  printers->refuseLeave = false;
  sheet.tabs()->setCurrentIndex(2);
  EXPECT_EQ(sheet.tabs()->currentIndex(), 2);
  ASSERT_EQ(pages.size(), 2u);
  sheet.tabs()->setCurrentIndex(1); // an empty tab: nothing to ask it when it is left
  sheet.tabs()->setCurrentIndex(0);
  // pages[1] is tab 2's page, asked once when the switch went to the empty tab 1.
  EXPECT_EQ(pages[1]->leaveCalls, 1);
  EXPECT_EQ(sheet.tabs()->currentIndex(), 0);
}

TEST_F(SheetTest, TheApplyStepRunsOnceInTheLastShownPage) {
  struct Case {
    const char *what;
    std::vector<int> shown;         // tabs visited, in order
    std::optional<bool> restartBox; // the Settings page's check box, when shown
    std::optional<bool> stored;     // StartAutomatically in the registry
    std::deque<bool> answers;       // answers to the restart question
    int questions;
    int restarts;
  };
  // As an example of how a case reads, take "the settings page's box wins": tab 3 is shown and its
  // box is set to false while the stored value is true, so the question is asked once, answered
  // No, and nothing restarts.
  const std::vector<Case> cases = {
      {"printers only, answered No", {0}, {}, {}, {false}, 1, 0},
      {"printers only, answered Yes", {0}, {}, {}, {true}, 1, 1},
      {"printers and alerting", {0, 2}, {}, {}, {false}, 1, 0},
      {"stored StartAutomatically restarts without asking", {0}, {}, true, {}, 0, 1},
      {"the settings page's box wins over the stored value", {0, 3}, false, true, {false}, 1, 0},
      {"the settings page's box set", {3}, true, false, {}, 0, 1},
  };
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new file for each case, so a StartAutomatically stored in one case does not leak into the
    // next.
    freshRegistry("case" + std::to_string(++number) + ".reg");
    if (c.stored) {
      vlREG_WriteFlag(VLTR_ROOT_KEY, "StartAutomatically", *c.stored);
      std::string error;
      // The stored flag is committed on its own and the counter reset, so the expectation of one
      // commit covers only the OK.
      ASSERT_EQ(vlREG_CommitSession(&error), VLREG_OK);
      commits_ = 0;
    }
    server_.calls.clear();
    seams_.prompter.shown.clear();
    seams_.prompter.answers = c.answers;

    std::vector<ValuePage *> pages;
    CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({0, 2, 3}, &pages));
    sheet.show();
    for (int tab : c.shown)
      sheet.tabs()->setCurrentIndex(tab);
    // restartBox reaches the Settings page only when tab 3 was visited and its page was built.
    for (ValuePage *page : pages)
      if (page->index() == kSettingsPageIndex)
        page->restartBox = c.restartBox;
    ASSERT_FALSE(pages.empty());
    // The front page is tab 0's, built at show, and it is the one marked as changed in every case.
    pages.front()->markChanged();
    sheet.okButton()->click();

    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    int questions = 0;
    for (const Shown &shown : seams_.prompter.shown)
      questions += shown.caption == "Apply Changes Now" ? 1 : 0;
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(server_.count("start"), c.restarts);
    EXPECT_EQ(commits_, 1) << "one OK is one commit";
    // Each page that was built writes "written" under Page plus its index.
    for (ValuePage *page : pages)
      EXPECT_EQ(readLocal("Page" + std::to_string(page->index())), "written");
    EXPECT_FALSE(readLocal("LastConfigUpdateTime").empty());
  }
}

TEST_F(SheetTest, NothingChangedMeansNoQuestionAndNoCommit) {
  CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({0}));
  sheet.show();
  EXPECT_FALSE(sheet.applyButton()->isEnabled());
  // The page would write the same value on OK, so OK finds no change: no commit, no question and
  // no update time.
  vlREG_WriteString(VLTR_ROOT_KEY, "Page0", "written"); // as the page will write it
  std::string error;
  ASSERT_EQ(vlREG_CommitSession(&error), VLREG_OK);
  commits_ = 0;
  sheet.okButton()->click();
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_TRUE(seams_.prompter.shown.empty());
  EXPECT_EQ(commits_, 0);
  EXPECT_TRUE(readLocal("LastConfigUpdateTime").empty());
}

TEST_F(SheetTest, ApplyKeepsTheSheetOpenAndAFailingPageKeepsItsChanges) {
  std::vector<ValuePage *> pages;
  CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({0, 1}, &pages));
  sheet.show();
  sheet.tabs()->setCurrentIndex(1);
  ASSERT_EQ(pages.size(), 2u);
  pages[0]->markChanged();
  // The second page refuses OK while the first has changes, so nothing may be committed.
  pages[1]->refuseOK = true;
  sheet.okButton()->click();
  EXPECT_TRUE(sheet.isVisible()) << "a page that refuses OK keeps the sheet open";
  EXPECT_TRUE(sheet.applyButton()->isEnabled());
  EXPECT_EQ(commits_, 0);

  pages[1]->refuseOK = false;
  // A single No answers the restart question asked after this Apply.
  seams_.prompter.answers = {false};
  sheet.applyButton()->click();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_FALSE(sheet.applyButton()->isEnabled());
  EXPECT_EQ(commits_, 1);
  EXPECT_EQ(readLocal("Page1"), "written");
}

TEST_F(SheetTest, CancelAsksOnlyWhenSomethingChanged) {
  struct Case {
    const char *what;
    bool changed;
    std::deque<bool> answers;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"no change: closes at once", false, {}, true},
      {"change, answered No: stays with the edits", true, {false}, false},
      {"change, answered Yes: closes without saving", true, {true}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    seams_.prompter.shown.clear();
    seams_.prompter.answers = c.answers;
    std::vector<ValuePage *> pages;
    CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({0}, &pages));
    sheet.show();
    // This session edit is the change that a closing Cancel drops and a refused Cancel keeps.
    vlREG_WriteString(VLTR_ROOT_KEY, "Edited", "yes");
    if (c.changed)
      pages[0]->markChanged();
    sheet.cancelButton()->click();
    EXPECT_EQ(!sheet.isVisible(), c.closes);
    EXPECT_EQ(seams_.prompter.shown.size(), c.changed ? 1u : 0u);
    if (c.changed) {
      EXPECT_EQ(seams_.prompter.shown[0].caption, "Cancel Changes Now");
      EXPECT_EQ(seams_.prompter.shown[0].text,
                "Are you sure you wish to cancel any changes made...\n");
    }
    EXPECT_EQ(pages[0]->cancelCalls, c.closes ? 1 : 0);
    EXPECT_EQ(vlREG_SessionChanges().empty(), c.closes) << "edits are dropped only on closing";
    // Pending edits are dropped after each case, so the next case starts with none.
    vlREG_DiscardSession();
  }
  EXPECT_EQ(commits_, 0);
}

TEST_F(SheetTest, EmptyTabsTakeNoPart) {
  CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({}));
  sheet.show();
  // All four tabs exist even when none of them has a page.
  ASSERT_EQ(sheet.tabs()->count(), 4);
  const char *captions[] = {"Printer Status", "Logging", "Alerting", "Settings"};
  for (int i = 0; i < 4; ++i) {
    sheet.tabs()->setCurrentIndex(i);
    EXPECT_EQ(sheet.tabs()->tabText(i), captions[i]);
    EXPECT_EQ(sheet.page(i), nullptr);
  }
  // With no pages, OK closes the sheet without asking anything and without committing.
  sheet.okButton()->click();
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_TRUE(seams_.prompter.shown.empty());
  EXPECT_EQ(commits_, 0);
}

TEST_F(SheetTest, ReportsAndHelpOpenTheRightAddresses) {
  struct Case {
    QString server;
    const char *address;
  };
  // An empty server gives localhost, and leading backslashes are stripped: "\\\\printhost" and
  // "printhost" give the same address.
  const std::vector<Case> cases = {
      {"", "http://localhost:8080"},
      {"\\\\printhost", "http://printhost:8080"},
      {"printhost", "http://printhost:8080"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(reportsAddress(c.server, 8080), c.address);

  // The port is taken from the session, so the sheet uses 8111 rather than the 8080 given above.
  vlREG_WriteNumber(VLTR_ROOT_KEY, "HTTPListenPortNo", 8111);
  CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({0}));
  sheet.show();
  sheet.reportsButton()->click();
  ASSERT_EQ(seams_.launcher.started.size(), 1u);
  EXPECT_EQ(seams_.launcher.started[0], (QStringList{"xdg-open", "http://localhost:8111"}));

  // Help: the manual below Home, at the page's topic.
  QDir().mkpath(QString::fromStdString(dir_.file("Help")));
  vltr::test::writeFile(dir_.file("Help/") + kHelpFileName, "<html></html>");
  sheet.helpButton()->click();
  // Without xdg-open the help button shows a message captioned "Velorin" instead of launching
  // anything.
  if (QStandardPaths::findExecutable("xdg-open").isEmpty()) {
    ASSERT_EQ(seams_.prompter.shown.size(), 1u);
    EXPECT_EQ(seams_.prompter.shown[0].caption, "Velorin");
    return;
  }
  ASSERT_EQ(seams_.launcher.started.size(), 2u);
  // Spaces in the file name are sent as %20, and the anchor names the topic of the current page,
  // tab 0.
  EXPECT_TRUE(seams_.launcher.started[1].last().endsWith(
      "Help/Velorin%20Trelli%20Print%20Queue%20Monitor.htm#Topic0"))
      << seams_.launcher.started[1].last().toStdString();
}

TEST_F(SheetTest, DisplayLogFileOpensTheAlertLogOfTheDataDirectory) {
  // With neither variable set, the command expected is xdg-open.
  unsetenv("VISUAL");
  unsetenv("EDITOR");
  CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({}));
  sheet.show();
  sheet.logFileButton()->click();
  // The first click comes before DataDirectory exists, so nothing is launched.
  EXPECT_TRUE(seams_.launcher.started.empty()) << "no DataDirectory: nothing happens";
  vlREG_WriteString(VLTR_ROOT_KEY, "DataDirectory", "/var/lib/vltr data");
  sheet.logFileButton()->click();
  ASSERT_EQ(seams_.launcher.started.size(), 1u);
  // A directory containing a space stays a single argument.
  EXPECT_EQ(seams_.launcher.started[0],
            (QStringList{"xdg-open", "/var/lib/vltr data/AlertLog.txt"}));
}

TEST_F(SheetTest, HelpWithoutAHomeSaysSo) {
  {
    vltr::reg::SessionBypass bypass;
    // Home is deleted from the file directly, outside the session.
    VLREGKEY key = 0;
    ASSERT_EQ(vlREG_OpenKey(VLTR_ROOT_KEY, VLREG_KEY_ALL_ACCESS, &key), VLREG_OK);
    vlREG_DeleteValue(key, "Home");
    vlREG_CloseKey(key);
  }
  std::vector<std::string> shown;
  vlLog_SetShowHandler([&](void *, const std::string &message) { shown.push_back(message); });
  EXPECT_FALSE(vlTRUTL_LaunchHelpFile("#Alerting", true));
  // The handler is cleared before shown goes out of scope, since it captures shown by reference.
  vlLog_SetShowHandler({});
  EXPECT_EQ(shown,
            std::vector<std::string>{
                "The Home directory for the Trelli Monitor is not set in the local Registry"});
  EXPECT_TRUE(seams_.launcher.started.empty());
}

TEST(SheetFormat, TitlesAndUpdateTime) {
  EXPECT_EQ(sheetTitle(""), "Velorin Trelli Configuration Utility - Local Machine");
  EXPECT_EQ(sheetTitle("printhost"), "Velorin Trelli Configuration Utility on printhost");
  // A 400-character server name is cut so that the title is 260 characters long.
  EXPECT_EQ(sheetTitle(QString(400, 'x')).size(), 260);
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 3;
  time.tm_sec = 9;
  // The month is written out by name, and day, hours, minutes and seconds are padded to two
  // digits.
  EXPECT_EQ(formatConfigUpdateTime(time), "January 05, 2026 07:03:09");
}

// The sheet against the stand-in service registered as vlTRPrintQ.
class SheetOnStandIn : public vltr::test::ScmFixture {
protected:
  void SetUp() override {
    ScmFixture::SetUp();
    std::string vlTRsc = vltr::test::builtProgram("tools/vlTRsc");
    // Takes everything before the last slash as the tools directory; "/b/tools/vlTRsc" gives
    // "/b/tools".
    setEnv("VLTR_TOOLS_DIR", vlTRsc.substr(0, vlTRsc.rfind('/')).c_str());
    setEnv("VLTR_REGISTRY", dir_.file("registry.reg").c_str());
    registerFake("", kServiceName);
  }
  vltr::test::TempDir dir_;
  LocalServerCommands server_;
  FakeSeams seams_;
  CServiceController controller_{server_, seams_.prompter};
};

TEST_F(SheetOnStandIn, ButtonsFollowTheService) {
  CTrelliMonitorSheet sheet("", server_, controller_, nullptr, pagesOn({}));
  sheet.show();
  EXPECT_EQ(sheet.startStopButton()->text(), "Start...");
  EXPECT_FALSE(sheet.reportsButton()->isEnabled());
  EXPECT_TRUE(sheet.logFileButton()->isEnabled());
  EXPECT_TRUE(sheet.refreshTimer()->isActive());
  EXPECT_EQ(sheet.refreshTimer()->interval(), 20000);

  sheet.startStopButton()->click();
  EXPECT_EQ(query(kServiceName).currentState, scm::SERVICE_RUNNING);
  EXPECT_EQ(sheet.startStopButton()->text(), "Stop...");
  EXPECT_TRUE(sheet.reportsButton()->isEnabled());
  saveScreenshot(sheet, "sheet-running");

  // Someone else stops it: the next tick shows it.
  ASSERT_EQ(vltr::test::runProcess({vltr::test::builtProgram("tools/vlTRsc"), "stop", kServiceName})
                .exitCode,
            0);
  // Fires the timeout signal directly instead of waiting out the 20-second interval.
  ASSERT_TRUE(QMetaObject::invokeMethod(sheet.refreshTimer(), "timeout"));
  EXPECT_EQ(sheet.startStopButton()->text(), "Start...");
  EXPECT_FALSE(sheet.reportsButton()->isEnabled());

  // Start and then Stop, leaving the service stopped; none of these clicks shows a prompt.
  sheet.startStopButton()->click();
  sheet.startStopButton()->click();
  EXPECT_EQ(query(kServiceName).currentState, scm::SERVICE_STOPPED);
  EXPECT_EQ(sheet.startStopButton()->text(), "Start...");
  saveScreenshot(sheet, "sheet-stopped");
  EXPECT_TRUE(seams_.prompter.shown.empty());
}

TEST_F(SheetOnStandIn, ARemoteServerHasNoLogFileButton) {
  // The sheet is never shown; the server name given to the constructor alone disables the log
  // button and sets the title.
  CTrelliMonitorSheet sheet("printhost", server_, controller_, nullptr, pagesOn({}));
  EXPECT_FALSE(sheet.logFileButton()->isEnabled());
  EXPECT_EQ(sheet.windowTitle(), "Velorin Trelli Configuration Utility on printhost");
}

} // namespace
} // namespace vltr::cfg::test
