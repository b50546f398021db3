// The home, recent-errors, status and configuration-check pages, built in
// memory: what each shows from its sources, that record and file texts are
// escaped, and that the test alert needs the session's token and is sent at
// most once a minute.
#include "alerting/alert_record.h"
#include "alerting/alert_records.h"
#include "tests/web/web_server.h"
#include "web/logon.h"
#include "web/page_builders.h"
#include "web/sessions.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace vltr;
using vltr::test::readFile;
using vltr::test::writeFile;

class ReportPages : public ::testing::Test {
protected:
  // A page built by builder with the given parameters, from a logged-on
  // session (with its token when withToken).
  std::string build(int (*builder)(web::PageRequest &), std::optional<std::string> parameters,
                    bool autoRefresh = false) {
    // The cookie is passed by pointer, so the builder sees the fixture's current cookie string.
    web::PageRequest request{std::move(parameters), "127.0.0.1", &cookie, autoRefresh, {}};
    // Builders return 1 when the page was made; any other result leaves the returned text empty,
    // so tests check built before reading the page.
    built = builder(request);
    return built == 1 ? request.page : "";
  }
  // The token comes from the cookie and the client address, so the same session from the same
  // address yields the token the config-check form carries, which the last check of
  // TestAlertCarriesItsLevelAndNeedsTheToken relies on.
  std::string token() { return web::SessionToken(cookie, "127.0.0.1"); }
  void SetUp() override {
    // The lambda captures this, so later changes to clock are seen by every session check and by
    // the test alert's minute.
    web::SetSessionClock([this] { return clock; });
    // The last test alert lives in the shared web state; without this reset, an alert sent by an
    // earlier test would make the first alert here be refused.
    web::webState().lastTestAlert.reset();
    std::string id;
    ASSERT_TRUE(ManageWebSessions(web::kSessionCreate, &id, "127.0.0.1", nullptr, 0, 1));
    cookie = web::SessionCookie(id);
  }
  void TearDown() override {
    // Sessions and the clock are shared state, so both are put back; an empty function restores
    // the normal clock.
    ManageWebSessions(web::kSessionClear, nullptr, "");
    web::SetSessionClock({});
  }
  // StoredMsgNo holds the number of the newest stored alert record; it stays 0 when the value
  // cannot be read, and a change in it is how the tests tell that an alert was raised.
  std::uint32_t storedMessages() {
    std::uint32_t number = 0;
    vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number);
    return number;
  }

  test::WebServerFixture env;
  std::string cookie;
  int built = -1;
  std::uint64_t clock = 10000; // the sessions' clock, which the test alert's minute runs on
};

bool has(const std::string &page, const std::string &text) {
  return page.find(text) != std::string::npos;
}

// TrelliPrintQ is the only complete monitor: Nameless has no TrelliMonitorName and NoPort has no
// Port, so neither appears. Entry 2 has no URLName and is left out while entry 3 still shows, and
// URLName5 with no ReportName never appears.
TEST_F(ReportPages, HomeListsEachCompleteMonitorOfTheIniFile) {
  writeFile(env.file("home/vlTRWebServer.ini"),
            "[Installed]\n"
            "TrelliPrintQ=1\n"
            "Nameless=1\n"
            "NoPort=1\n"
            "[TrelliPrintQ]\n"
            "Port=8080\n"
            "Icon=Printer.bmp\n"
            "TrelliMonitorName=Print <Queue> Monitor\n"
            "ReportName1=Status\n"
            "URLName1=PrintQStatus.vlp\n"
            "Description1=What is watched\n"
            "ReportName2=No link\n"
            "Description2=skipped\n"
            "ReportName3=Queues\n"
            "URLName3=PrintQPrintQ.vlp\n"
            "Description3=Jobs & printers\n"
            "URLName5=after.vlp\n"
            "[Nameless]\n"
            "Port=81\n"
            "ReportName1=Hidden1\nURLName1=a\nDescription1=b\n"
            "[NoPort]\n"
            "TrelliMonitorName=Hidden2\n"
            "ReportName1=Hidden3\nURLName1=a\nDescription1=b\n");
  vlREG_WriteString(VLTR_ROOT_KEY, "WebHomeURLPrefix", "print.example");
  std::string page = build(web::BuildHome, std::nullopt);
  ASSERT_EQ(built, 1);
  EXPECT_TRUE(has(page, "Welcome to Velorin.")) << page;
  // The monitor name is escaped, so its angle brackets show as text, not markup.
  EXPECT_TRUE(has(page, "<b>Print &lt;Queue&gt; Monitor</b>"));
  EXPECT_TRUE(has(page, "src=\"images/Printer.bmp\""));
  EXPECT_TRUE(has(page, "<a href=\"http://print.example:8080/PrintQStatus.vlp\">Status</a>"
                        "&nbsp;-&nbsp;What is watched"));
  EXPECT_TRUE(has(page, "http://print.example:8080/PrintQPrintQ.vlp\">Queues</a>&nbsp;-&nbsp;Jobs "
                        "&amp; printers"));
  for (const char *absent : {"No link", "after.vlp", "Hidden1", "Hidden2", "Hidden3"})
    EXPECT_FALSE(has(page, absent)) << absent;
}

// The monitor blocks made from a settled version of the ini file are used
// again, but a changed file (rewritten or replaced) or another host makes
// them anew; a file just written is read at every page, since it may change
// again within the same tick of its times.
TEST_F(ReportPages, HomeFollowsEveryChangeOfTheIniFileAndHost) {
  const std::string file = env.file("home/vlTRWebServer.ini");
  auto monitor = [](const std::string &name) {
    return "[Installed]\nM=1\n[M]\nPort=8080\nTrelliMonitorName=" + name +
           "\nReportName1=Status\nURLName1=PrintQStatus.vlp\nDescription1=Now\n";
  };
  auto &state = web::webState();
  struct Step {
    const char *what;
    std::function<void()> change;
    std::string shown; // a text the page must hold
    std::string gone;  // and one it must not
  } steps[] = {
      {"first page", [&] { writeFile(file, monitor("Alpha")); }, "<b>Alpha</b>", ""},
      {"same file again", [] {}, "<b>Alpha</b>", ""},
      {"replaced by the profile functions",
       [&] { profile::writeString("M", "TrelliMonitorName", "Bravo", file); }, "<b>Bravo</b>",
       "Alpha"},
      {"rewritten in place, other size", [&] { writeFile(file, monitor("Charlie-C")); },
       "<b>Charlie-C</b>", "Bravo"},
      {"another host",
       [&] { vlREG_WriteString(VLTR_ROOT_KEY, "WebHomeURLPrefix", "other.example"); },
       "http://other.example:8080/PrintQStatus.vlp", "print.example"},
      {"file removed", [&] { std::filesystem::remove(file); }, "Welcome to Velorin.", "Charlie"},
  };
  vlREG_WriteString(VLTR_ROOT_KEY, "WebHomeURLPrefix", "print.example");
  // With no settling time, every file counts as settled at once, so "same file again" reuses the
  // blocks and each later step must be noticed as a change: Charlie-C changes the size, the host
  // change alone must rebuild the links, and a removed file leaves only the welcome text.
  state.homeFileSettle = std::chrono::seconds(0);
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    std::string page = build(web::BuildHome, std::nullopt);
    ASSERT_EQ(built, 1);
    EXPECT_TRUE(has(page, step.shown)) << page;
    if (!step.gone.empty()) {
      EXPECT_FALSE(has(page, step.gone)) << page;
    }
  }

  // With the usual settling time, a file rewritten in place to the same
  // size at once is still seen.
  state.homeFileSettle = std::chrono::seconds(2);
  writeFile(file, monitor("Delta"));
  ASSERT_TRUE(has(build(web::BuildHome, std::nullopt), "<b>Delta</b>"));
  writeFile(file, monitor("Eagle"));
  EXPECT_TRUE(has(build(web::BuildHome, std::nullopt), "<b>Eagle</b>"));
}

// Record 2 has no Time and counts as never written; the others carry error types that choose the
// icon shown for each record.
TEST_F(ReportPages, ErrorsDataListsNewestFirstAndEscapesRecords) {
  struct Record {
    int number;
    const char *time;
    int type;
    const char *appName;
    const char *message;
  } records[] = {
      {1, "01/01/2026 10:00:01", 2, "", "one"},
      {2, "", 2, "", "never written"},
      {3, "01/01/2026 10:00:03", 15, "App <3>", "three <script>alert(1)</script>"},
      {4, "01/01/2026 10:00:04", 9, "", "four"},
      {5, "01/01/2026 10:00:05", 1, "", "five"},
  };
  for (const Record &r : records)
    writeFile(alerting::AlertRecordPath(r.number),
              std::string("[Default]\nTime=") + r.time + "\nErrorType=" + std::to_string(r.type) +
                  "\nAppName=" + r.appName + "\nErrorTitle=Title" + std::to_string(r.number) +
                  "\nMessage=" + r.message +
                  "\nMessageSize=" + std::to_string(std::string(r.message).size()) + "\n");
  // With 5 records kept and 3 the newest, the list runs 3, 2, 1 and then wraps to 5 and 4; record
  // 2 is skipped, giving 3, 1, 5, 4, which the order checks below trace.
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 5);
  vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", 3);
  ASSERT_EQ(web::BuildHTMLErrorFile(), 1);
  std::string data = readFile(web::ErrorsDataFilePath());
  // The message of record 1 is matched with its surrounding angle brackets so that "one" inside
  // other text on the page is not taken for it.
  std::size_t three = data.find("three"), one = data.find(">one<"), five = data.find("five"),
              four = data.find("four");
  // Only four is checked as found; a missing three, one or five is npos, the largest value, and
  // fails the order checks that follow.
  ASSERT_NE(four, std::string::npos) << data;
  EXPECT_LT(three, one);
  EXPECT_LT(one, five);
  EXPECT_LT(five, four);
  EXPECT_FALSE(has(data, "never written"));
  EXPECT_TRUE(has(data, "three &lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_FALSE(has(data, "<script>"));
  EXPECT_TRUE(has(data, "<b>App &lt;3&gt;</b>"));
  // Record 1 has an empty AppName, so its title is shown in bold in its place.
  EXPECT_TRUE(has(data, "<b>Title1</b>")); // no AppName: the title
  EXPECT_TRUE(has(data, "images/Error.bmp"));
  EXPECT_TRUE(has(data, "images/Disk.bmp"));

  // The complete page holds the data file's text as it is, and takes its count of 5 from
  // MaxStoredMsgs.
  std::string page = build(web::BuildCompleteHTMLErrorFile, std::nullopt);
  ASSERT_EQ(built, 1);
  EXPECT_TRUE(has(page, "The last 5 errors")) << page;
  EXPECT_TRUE(has(page, data));

  // Both a newest number of 0 with 5 kept, and no records kept with 3 the newest, give the
  // empty-list text and drop the old records.
  for (auto [maxStored, newest] : {std::pair{5u, 0u}, std::pair{0u, 3u}}) {
    vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", maxStored);
    vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", newest);
    ASSERT_EQ(web::BuildHTMLErrorFile(), 1);
    data = readFile(web::ErrorsDataFilePath());
    EXPECT_TRUE(has(data, "No errors or alerts have yet been sent from this server ..."));
    EXPECT_FALSE(has(data, "five"));
  }

  // Without the data file the complete page cannot be built: the builder returns 0 and logs why.
  std::remove(web::ErrorsDataFilePath().c_str());
  build(web::BuildCompleteHTMLErrorFile, std::nullopt);
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(env.waitForLog("Unable to generate because the data file "));
}

// A refresh time of 0 falls back to 15 seconds, while 7 gives 7000 milliseconds; the auto-refresh
// box is checked only when the request asks for it.
TEST_F(ReportPages, StatusPageRefreshSettings) {
  struct Case {
    std::uint32_t refreshSeconds;
    bool autoRefresh;
    const char *interval;
  } cases[] = {{0, false, "setInterval(refreshPage, 15000)"},
               {7, true, "setInterval(refreshPage, 7000)"}};
  for (const Case &c : cases) {
    vlREG_WriteNumber(VLTR_ROOT_KEY, "WebJSRefreshTime", c.refreshSeconds);
    std::string page = build(web::BuildHTMLStatusFile, std::nullopt, c.autoRefresh);
    ASSERT_EQ(built, 1);
    EXPECT_TRUE(has(page, c.interval)) << page;
    EXPECT_EQ(has(page, "value=\"On\" onclick=\"refreshPage()\" CHECKED>"), c.autoRefresh);
    EXPECT_TRUE(has(page, "WEBHOST"));
    EXPECT_TRUE(has(page, "Local Printer Status ..."));
    EXPECT_FALSE(has(page, "##"));
  }
}

// The alert record the test alert wrote, if any.
std::optional<alerting::AlertRecord> lastRecord() {
  // A StoredMsgNo that cannot be read, or is 0, means no record has been stored yet.
  std::uint32_t number = 0;
  if (vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number) != VLREG_OK || number == 0)
    return std::nullopt;
  return alerting::ReadAlertRecord(alerting::AlertRecordPath(static_cast<int>(number)));
}

// The level is taken as a bit mask whose set bit names the level: an empty level gives mask 1 and
// level 1, 4 is bit 2 and level 3, 256 is bit 8 and level 9, and 512 is bit 9 and level 10. A mask
// of 3, with two bits set, is kept as 3 but named level 10.
TEST_F(ReportPages, TestAlertCarriesItsLevelAndNeedsTheToken) {
  struct Case {
    const char *level;
    int mask;
    const char *named;
  } cases[] = {{"", 1, "alert level 1."},
               {"4", 4, "alert level 3."},
               {"256", 256, "alert level 9."},
               {"512", 512, "alert level 10."},
               {"3", 3, "alert level 10."}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    // Each case moves the clock on a full minute, so no case is refused by the once-a-minute
    // limit.
    clock += 60; // one test alert a minute
    std::string page =
        build(web::BuildHTMLConfigCheck,
              std::string("hAlertLevel=") + c.level + "&hTriggerAlert=Click&Token=" + token());
    ASSERT_EQ(built, 1);
    EXPECT_TRUE(has(page, "The requested alert has been triggered.")) << page;
    std::optional<alerting::AlertRecord> record = lastRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->errorType, 15);
    EXPECT_EQ(record->alertLevel, c.mask);
    EXPECT_EQ(record->errorTitle, "Configuration Test E-mail Alert");
    EXPECT_EQ(record->appName, "Configuration Test Alert");
    EXPECT_EQ(record->info1, "Velorin Test Only");
    EXPECT_TRUE(has(record->message, "*** Test Message *** This is a test alert generated by the "
                                     "Velorin Trelli Print Queue Monitor on WEBHOST, "))
        << record->message;
    EXPECT_TRUE(has(record->message, c.named)) << record->message;
  }

  // Without the token, or with another one, nothing is raised.
  std::uint32_t before = 0;
  vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &before);
  // The second request carries a token that is not this session's, so it is refused just like the
  // request that carries none.
  for (const std::string &parameters :
       {std::string("hAlertLevel=1&hTriggerAlert=Click"),
        std::string("hAlertLevel=1&hTriggerAlert=Click&Token=00000000000000000000000000000000")}) {
    std::string page = build(web::BuildHTMLConfigCheck, parameters);
    ASSERT_EQ(built, 1);
    EXPECT_TRUE(has(page, "The test alert was not raised")) << page;
    std::uint32_t after = 0;
    vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &after);
    // A refused request stores no record, so the newest record number stays the same.
    EXPECT_EQ(after, before);
  }
  EXPECT_TRUE(env.waitForLog("A test alert without the session's token was refused from "
                             "127.0.0.1"));
  // The page's own form carries the token.
  std::string page = build(web::BuildHTMLConfigCheck, std::nullopt);
  // The page's own form must hold the session's token as a hidden field, so that a submit from the
  // page passes the check.
  EXPECT_TRUE(has(page, "name=\"Token\" value=\"" + token() + "\""));
}

// Test alerts leave at most once a minute, service-wide: a refusal shows
// when the next may be sent and is logged; a request without the token is
// refused whatever the time.
TEST_F(ReportPages, TestAlertsAreSentAtMostOnceAMinute) {
  // A second session from the same address shows that the limit is shared across sessions and that
  // a token is bound to its own session.
  std::string otherId;
  ASSERT_TRUE(ManageWebSessions(web::kSessionCreate, &otherId, "127.0.0.1", nullptr, 0, 1));
  std::string other = web::SessionCookie(otherId);
  struct Step {
    const char *name;
    std::uint64_t advance;
    bool withToken;
    bool fromOtherSession;
    const char *shows;
    bool raised;
    bool otherSessionsToken = false; // this session's cookie with the other's token
  } steps[] = {
      {"the first", 0, true, false, "The requested alert has been triggered.", true},
      {"a second at once", 0, true, false,
       "at most one test alert is sent a minute. Please try again in 60 seconds.", false},
      {"from another session, 59 seconds on", 59, true, true,
       "at most one test alert is sent a minute. Please try again in 1 seconds.", false},
      {"a minute after the first", 1, true, false, "The requested alert has been triggered.", true},
      {"without the token, a minute on", 60, false, false,
       "the request did not come from this session's page", false},
      {"with another session's token", 0, true, false,
       "the request did not come from this session's page", false, true},
      {"with its token, then", 0, true, false, "The requested alert has been triggered.", true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    clock += step.advance;
    // A reference is used, so that the request points at the cookie string of the chosen session.
    std::string &session = step.fromOtherSession ? other : cookie;
    const std::string token =
        web::SessionToken(step.otherSessionsToken ? other : session, "127.0.0.1");
    const std::uint32_t before = storedMessages();
    web::PageRequest request{"hAlertLevel=1&hTriggerAlert=Click" +
                                 (step.withToken ? "&Token=" + token : std::string()),
                             "127.0.0.1",
                             &session,
                             false,
                             {}};
    ASSERT_EQ(web::BuildHTMLConfigCheck(request), 1);
    const std::string &page = request.page;
    EXPECT_TRUE(has(page, step.shows)) << page;
    // A raised alert is detected by a change in the newest stored record number.
    EXPECT_EQ(storedMessages() != before, step.raised);
  }
  EXPECT_TRUE(env.waitForLog("A test alert requested from 127.0.0.1 was refused: at most one test "
                             "alert is sent a minute (the next in 60 seconds)"));
  EXPECT_TRUE(env.waitForLog("A test alert without the session's token was refused from "
                             "127.0.0.1"));
}

// With no status file, the page reports no issues and shows no failure sections.
TEST_F(ReportPages, ConfigurationPanelsFromTheStatusFile) {
  std::string page = build(web::BuildHTMLConfigCheck, std::nullopt);
  ASSERT_EQ(built, 1);
  EXPECT_TRUE(has(page, "Configuration Status ..."));
  EXPECT_TRUE(has(page, "No configuration issues have been detected"));
  EXPECT_TRUE(has(page, "Notification &amp; Alert Verification ..."));
  EXPECT_TRUE(has(page, "<option value=\"512\">Alert Level 10</option>"));
  EXPECT_FALSE(has(page, "Performance Monitoring Failures"));
  EXPECT_TRUE(has(page, "</HTML>"));

  // Writing the status file adds one panel per section, escapes its titles and reasons, and
  // replaces the no-issues text.
  writeFile(env.file("home/vlTRConfigStatus_PRQ.err"), "[Server-Specific]\n"
                                                       "Title1=Queue <b>check</b>\n"
                                                       "Reason1=Printer & gone\n"
                                                       "[Performance]\n"
                                                       "NoConfigValues=1\n"
                                                       "[EventLogs]\n"
                                                       "PermanentError=1\n"
                                                       "[LogFiles]\n"
                                                       "NoKeywordError=1\n");
  page = build(web::BuildHTMLConfigCheck, std::nullopt);
  ASSERT_EQ(built, 1);
  struct Expected {
    const char *text;
  } expected[] = {{"Server-specific Monitoring Failures ..."},
                  {"Queue &lt;b&gt;check&lt;/b&gt;"},
                  {"<i><font color=\"#D3302C\">Printer &amp; gone</font></i>"},
                  {"No Performance Counters are currently being monitored"},
                  {"A permanent error stops this monitoring"},
                  {"No keywords are configured"}};
  for (const Expected &e : expected)
    EXPECT_TRUE(has(page, e.text)) << e.text;
  EXPECT_FALSE(has(page, "No configuration issues have been detected"));
}

} // namespace

namespace {

// Remote execution is a shared setting; it is turned off again at the end so that later tests see
// the page disabled.
TEST_F(ReportPages, VirtualSessionIsTheDisabledPageUnlessEnabled) {
  web::webState().settings.enableRemoteExecution = false;
  std::string page = build(web::BuildVirtualSessionPage, std::string("hCommands=ls"));
  ASSERT_EQ(built, 1);
  EXPECT_TRUE(has(page, "has been disabled on this server")) << page;
  EXPECT_FALSE(has(page, "##"));
  EXPECT_TRUE(env.waitForLog("Attempt to access virtual session forbidden by installation"));
  // Enabled, the route serves the command page.
  web::webState().settings.enableRemoteExecution = true;
  page = build(web::BuildVirtualSessionPage, std::string("hCommands=ls"));
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(has(page, "name=\"RExecForm\"")) << page;
  EXPECT_FALSE(has(page, "has been disabled on this server"));
  web::webState().settings.enableRemoteExecution = false;
}

} // namespace
