// The daily summary: its texts, its recipients, and the reports of a
// service whose clock crosses midnight.
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "alerting/email.h"
#include "alerting/summary_report.h"
#include "config_stores/vlTRREG.h"
#include "tests/console/console_environment.h"
#include "tests/support/smtp_test_server.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace vltr;
using vltr::test::countText;
using vltr::test::ServiceEnvironment;
using vltr::test::SmtpTestServer;

// Builds a moment with only year, month, day, hour and minute set, leaving seconds, weekday and
// the daylight flag at zero. tm_year counts from 1900 and tm_mon from 0, so year 2027, month 1
// becomes tm_year 127, tm_mon 0.
std::tm localTime(int day, int hour, int minute, int month = 12, int year = 2026) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  return local;
}

// Closing paragraph that every expected body ends with, its two CRLFs included; when the link
// sentence is present it must sit directly before this.
const std::string kThanks = "Thank you for choosing Velorin as your monitoring solution. For more "
                            "information on this and other solutions, please visit "
                            "http://www.velorin-trelli.example\r\n\r\n";

// Each field is zero-padded to two digits and only the last two digits of the year are kept, so
// 2000 prints as 00 and 7:05 as 07:05.
TEST(SummaryText, PeriodStringsAreDayFirstWithATwoDigitYear) {
  EXPECT_EQ(alerting::SummaryPeriodString(localTime(3, 7, 5, 1, 2027)), "03/01/27 07:05");
  EXPECT_EQ(alerting::SummaryPeriodString(localTime(31, 23, 59, 12, 2000)), "31/12/00 23:59");
}

// The head fixes the body up to the count: the period sentence naming the server, then the count
// line between two dashed rules, all with CRLF line ends.
TEST(SummaryText, TheLinkSentenceOnlyWithWebReports) {
  const std::string head =
      "The following alerts or exceptions were detected and reported by Velorin between 12/12/26 "
      "10:00 and 13/12/26 00:05 from server HOST.\r\n\r\n"
      "-----------------------------------------------------------\r\n"
      "No. Monitor-Specific errors : 7\r\n"
      "-----------------------------------------------------------\r\n\r\n";
  struct Case {
    bool webReports;
    std::string body;
  };
  const Case cases[] = {
      {false, head + kThanks},
      {true, head +
                 "More information on these recent alerts can be seen at "
                 "http://HOST:8080/PrintErrors.htm. " +
                 kThanks},
  };
  // Both cases pass the same period, host, count 7 and port 8080. Only the web-report flag
  // differs, and it adds the sentence built from host and port.
  for (const Case &c : cases) {
    alerting::SummaryMessage message = alerting::BuildSummaryMessage(
        "12/12/26 10:00", "13/12/26 00:05", "HOST", 7, c.webReports, 8080);
    EXPECT_EQ(message.subject,
              "Velorin Trelli Print Queue Monitor Summary Report @ 13/12/26 00:05");
    EXPECT_EQ(message.body, c.body);
  }
}

// Contacts are read by number from 1. Contact 2 has an address but no flag, and contact 3 has a
// flag but no address. Contact 6 is complete but is never reached, because number 5 is missing.
TEST(SummaryRecipients, ContactsThatAskForItInOrder) {
  ServiceEnvironment env;
  const std::string key = alerting::ContactsKeyPath();
  ASSERT_EQ(vlREG_WriteFlag(key, "DailyReport1", true), 0);
  ASSERT_EQ(vlREG_WriteString(key, "EMail1", "one@example.org"), 0);
  ASSERT_EQ(vlREG_WriteFlag(key, "DailyReport2", false), 0);
  ASSERT_EQ(vlREG_WriteString(key, "EMail2", "two@example.org"), 0);
  ASSERT_EQ(vlREG_WriteFlag(key, "DailyReport3", true), 0); // no address: skipped
  ASSERT_EQ(vlREG_WriteFlag(key, "DailyReport4", true), 0);
  ASSERT_EQ(vlREG_WriteString(key, "EMail4", "four@example.org"), 0);
  ASSERT_EQ(vlREG_WriteString(key, "EMail6", "beyond-the-gap@example.org"), 0);
  ASSERT_EQ(vlREG_WriteFlag(key, "DailyReport6", true), 0);
  std::string list;
  // The return value is the number of addresses placed, joined by commas without blanks; 7000
  // leaves room for both.
  EXPECT_EQ(alerting::BuildSummaryRecipientList(&list, 7000), 2);
  EXPECT_EQ(list, "one@example.org,four@example.org");
  // A list too short for the second address leaves it out, with a warning.
  EXPECT_EQ(alerting::BuildSummaryRecipientList(&list, 34), 1);
  EXPECT_EQ(list, "one@example.org");
  EXPECT_NE(env.logText().find("Unable to notify four@example.org - too many users specified"),
            std::string::npos)
      << env.logText();
}

// Each test gets an environment, a local SMTP server whose address and port go under the contacts
// key, and contact 1 asking for the report. Taking the alert count in SetUp and TearDown clears
// the shared count, so no test sees another's alerts.
class SummaryReports : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(vlREG_WriteString(key_, "E-Mail Server", "127.0.0.1"), 0);
    ASSERT_EQ(vlREG_WriteNumber(key_, "E-Mail Server Port", server_.port()), 0);
    ASSERT_EQ(vlREG_WriteFlag(key_, "DailyReport1", true), 0);
    ASSERT_EQ(vlREG_WriteString(key_, "EMail1", "boss@example.org"), 0);
    alerting::TakeMonitorAlertCount();
  }
  void TearDown() override { alerting::TakeMonitorAlertCount(); }
  // The count line of a summary body.
  static std::string countLine(const std::string &data) {
    // Returns the text from the count label up to the next CRLF, for example "No. Monitor-Specific
    // errors : 3", or an empty string when the label is absent.
    std::size_t at = data.find("No. Monitor-Specific errors : ");
    return at == std::string::npos ? "" : data.substr(at, data.find("\r\n", at) - at);
  }

  // Members are built in declaration order, so key_ is computed after the environment and the
  // server exist.
  ServiceEnvironment env_;
  SmtpTestServer server_;
  std::string key_ = alerting::ContactsKeyPath();
};

// A service started at 10:00 reports at its first check after midnight,
// covering 10:00 to that check, and counts from 0 again.
TEST_F(SummaryReports, FirstReportAfterMidnightThenDaily) {
  alerting::SummaryReporter reporter(localTime(12, 10, 0));
  // Only type 2 counts as monitor-specific, so these three calls leave the count at 2.
  alerting::CountAlert(2);
  alerting::CountAlert(2);
  alerting::CountAlert(1); // not monitor-specific
  EXPECT_FALSE(reporter.check(localTime(12, 23, 50)));
  EXPECT_EQ(server_.messageCount(), 0u);
  EXPECT_EQ(alerting::MonitorAlertCount(), 2u);
  alerting::CountAlert(2);

  // The first check on a later day sends one report, covering the construction time to the check
  // time with the 3 counted alerts, and then clears the count.
  EXPECT_TRUE(reporter.check(localTime(13, 0, 5)));
  ASSERT_EQ(server_.messageCount(), 1u);
  SmtpTestServer::Message first = server_.messages()[0];
  EXPECT_EQ(first.recipients, std::vector<std::string>{" <boss@example.org>"});
  EXPECT_NE(first.data.find("Subject: Velorin Trelli Print Queue Monitor Summary Report @ 13/12/26 "
                            "00:05"),
            std::string::npos)
      << first.data;
  EXPECT_NE(first.data.find("between 12/12/26 10:00 and 13/12/26 00:05 from server TESTHOST."),
            std::string::npos);
  EXPECT_EQ(countLine(first.data), "No. Monitor-Specific errors : 3");
  EXPECT_EQ(alerting::MonitorAlertCount(), 0u);

  // A second check on the same day reports nothing. The next day's period starts at the previous
  // report's time, 00:05, and not at midnight.
  EXPECT_FALSE(reporter.check(localTime(13, 0, 20)));
  alerting::CountAlert(2);
  EXPECT_TRUE(reporter.check(localTime(14, 0, 10)));
  ASSERT_EQ(server_.messageCount(), 2u);
  SmtpTestServer::Message second = server_.messages()[1];
  EXPECT_NE(second.data.find("between 13/12/26 00:05 and 14/12/26 00:10"), std::string::npos);
  EXPECT_EQ(countLine(second.data), "No. Monitor-Specific errors : 1");
}

// With no contact asking for the report, the check still returns true and clears the count. This
// period also runs across a month end and a year end.
TEST_F(SummaryReports, TheCountIsResetAlsoWithoutRecipients) {
  ASSERT_EQ(vlREG_WriteFlag(key_, "DailyReport1", false), 0);
  alerting::SummaryReporter reporter(localTime(31, 22, 0));
  alerting::CountAlert(2);
  EXPECT_TRUE(reporter.check(localTime(1, 0, 1, 1, 2027)));
  EXPECT_EQ(server_.messageCount(), 0u);
  EXPECT_EQ(alerting::MonitorAlertCount(), 0u);
}

TEST_F(SummaryReports, TheThreadReportsOnItsClockAndEndsOnTheStopEvent) {
  base::ProcessState &h = base::processState();
  // The stop event is process-wide state, so it is cleared before the thread starts and again
  // after it ends.
  h.stopEvent.reset();
  std::atomic<int> reads{0};
  // The start is read on the 12th, every check after it on the 13th.
  auto clock = [&reads] { return localTime(reads++ == 0 ? 12 : 13, 0, 3); };
  std::thread thread([&clock] { alerting::RunSummaryReports(clock); });
  EXPECT_TRUE(test::waitFor([&] { return server_.messageCount() == 1; }));
  h.stopEvent.set();
  thread.join();
  h.stopEvent.reset();
  EXPECT_EQ(server_.messageCount(), 1u);
  // Setting the stop event makes the thread log its shutdown exactly once.
  EXPECT_EQ(countText(env_.logText(), "The Server is being shutdown. The thread will close"), 1u);
}

} // namespace
