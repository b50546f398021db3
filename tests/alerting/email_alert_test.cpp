// E-mail alerts end to end inside the process: records written by
// NotifyError, recipients picked from the Contacts key, messages received
// by a loopback SMTP server.
#include "alerting/alert_records.h"
#include "alerting/contacts.h"
#include "alerting/email.h"
#include "alerting/netsend.h"
#include "alerting/notification.h"
#include "alerting/pending_list.h"
#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "system/sysinfo.h"
#include "tests/console/console_environment.h"
#include "tests/support/alert_texts.h"
#include "tests/support/internal_errors.h"
#include "tests/support/smtp_test_server.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace vltr;
using vltr::alerting::ContactsKeyPath;
using vltr::test::ServiceEnvironment;
using vltr::test::SmtpTestServer;

// Each test gets a fresh ServiceEnvironment and a loopback SmtpTestServer, and SetUp names that
// server as the default e-mail server, so a contact without a server of its own is expected to
// receive its message at server_.
class EmailAlert : public ::testing::Test {
protected:
  void SetUp() override {
    // Both template caches are cleared first: templates read from the Contacts key stay in memory
    // for the life of the process, so without this one test's templates would be used by the next.
    alerting::ForgetEmailTemplates();
    alerting::ForgetNetMessageTemplate();
    ASSERT_EQ(vlREG_WriteString(key_, "E-Mail Server", "127.0.0.1"), 0);
    ASSERT_EQ(vlREG_WriteNumber(key_, "E-Mail Server Port", server_.port()), 0);
  }
  // Writes contact n as the pair EMAILn and EMAILLEVELn; calling it again with the same n replaces
  // both values, as the log-only test does with contact 1.
  void contact(int n, const std::string &address, std::uint32_t level) {
    std::string number = std::to_string(n);
    ASSERT_EQ(vlREG_WriteString(key_, "EMAIL" + number, address), 0);
    ASSERT_EQ(vlREG_WriteNumber(key_, "EMAILLEVEL" + number, level), 0);
  }
  // Raises an alert and returns its record path.
  std::string raise(int levelMask, int action = 0, const std::string &message = "Paper jam") {
    // NotifyError returns 1 once the record is written and listed as pending; the newest pending
    // entry is then taken to be this alert's record.
    EXPECT_EQ(alerting::NotifyError(2, levelMask, action, "Check Error Conditions", "LaserJet",
                                    message, "LaserJet", "report.pdf", "17"),
              1);
    std::vector<std::string> pending = alerting::ReadPendingRecords();
    EXPECT_FALSE(pending.empty());
    // On an empty list an empty path is returned instead of calling back(), which is undefined on
    // an empty vector; the expectation above reports the failure.
    return pending.empty() ? std::string() : pending.back();
  }
  // Internal error records of the data directory with the given title.
  int internalErrors(const std::string &title) {
    return test::internalErrorRecords(env_.dataDirectory(), title);
  }

  ServiceEnvironment env_;
  SmtpTestServer server_;
  std::string key_ = ContactsKeyPath();
};

TEST_F(EmailAlert, StandardTextToTheContactsOfTheLevel) {
  contact(1, "six@example.org", 6);
  contact(2, "three@example.org", 3);
  std::string record = raise(4);
  ASSERT_EQ(alerting::SendEMailMessageFromFile(record), 1) << env_.logText();
  ASSERT_EQ(server_.messageCount(), 1u);
  SmtpTestServer::Message message = server_.messages()[0];
  EXPECT_EQ(message.heloName, "127.0.0.1");
  EXPECT_EQ(message.mailFrom, " <Velorin/TR>");
  EXPECT_EQ(message.recipients, std::vector<std::string>{" <six@example.org>"});
  std::string head = "To: six@example.org\r\nSubject: * Error detected on Server TESTHOST (Check "
                     "Error Conditions)\r\n\r\n";
  ASSERT_EQ(message.stableData().rfind(head, 0), 0u) << message.data;
  // Everything but the time of the notification is known in advance.
  std::string body = message.stableData().substr(head.size());
  std::string marker = "Notification (e-mail) raised at: ";
  std::size_t at = body.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The 19 characters after the marker hold the time the notification was raised, the one part
  // that differs from run to run; they are cut out so the whole text can be compared with expected
  // data whose raised field is empty.
  body.erase(at + marker.size(), 19);
  EXPECT_EQ(head + body, test::standardEmailAlertData({
                             .recipient = "six@example.org",
                             .server = "TESTHOST",
                             .title = "Check Error Conditions",
                             .message = "Paper jam",
                             .detected = profile::getString("Default", "Time", "", record),
                             .raised = "",
                             .source = "LaserJet",
                             .osName = osName(),
                             .servicePack = servicePackText(),
                         }));
  EXPECT_NE(body.find("\nThe Velorin/Trelli Print Queue Monitor has detected the following error "
                      "on server TESTHOST ...\r\n\r\nPaper jam\r\n\r\n- - -"),
            std::string::npos);
  EXPECT_NE(body.find("Thank you for choosing Velorin as your monitoring solution!\r\nFor the "
                      "very latest information please visit "),
            std::string::npos);
}

TEST_F(EmailAlert, UserTemplatesAndLowerCaseNone) {
  contact(1, "all@example.org", 1023);
  // <$$NOSUCH> names no known field and is expected to come out as [not defined], while the other
  // placeholders are filled from the record.
  ASSERT_EQ(vlREG_WriteString(key_, "MessageText", "<$$PRINTER>: <$$ERROR> (<$$NOSUCH>)"), 0);
  ASSERT_EQ(vlREG_WriteString(key_, "TitleText", "Level <$$ALERTLEVEL> on <$$SERVER>"), 0);
  ASSERT_EQ(alerting::SendEMailMessageFromFile(raise(4)), 1) << env_.logText();
  ASSERT_EQ(server_.messageCount(), 1u);
  EXPECT_EQ(server_.messages()[0].stableData(),
            "To: all@example.org\r\nSubject: Level 4 on TESTHOST\r\n\r\nLaserJet: Paper jam "
            "([not defined])\r\n\r\n");

  // Templates are kept for the life of the process: a change needs a restart.
  ASSERT_EQ(vlREG_WriteString(key_, "MessageText", "none"), 0);
  // The template cached by the first send is still used although MessageText now reads none, so
  // the subject stays Level 4.
  ASSERT_EQ(alerting::SendEMailMessageFromFile(raise(4)), 1);
  ASSERT_EQ(server_.messageCount(), 2u);
  EXPECT_NE(server_.messages()[1].data.find("Subject: Level 4"), std::string::npos);
  // Once the cache is cleared, MessageText is read again and the new value takes effect.
  alerting::ForgetEmailTemplates();
  ASSERT_EQ(alerting::SendEMailMessageFromFile(raise(4)), 1);
  ASSERT_EQ(server_.messageCount(), 3u);
  // The standard text comes with the standard subject; TitleText is not used.
  EXPECT_NE(server_.messages()[2].data.find(
                "Subject: * Error detected on Server TESTHOST (Check Error Conditions)"),
            std::string::npos);
  EXPECT_NE(server_.messages()[2].data.find("Error/Check Being Performed: "), std::string::npos)
      << "lower-case none selects the standard text";
}

TEST_F(EmailAlert, OwnServerDownFailsThatContactOnlyAndRaisesAnAlertingError) {
  // A server is started and destroyed only to get a loopback port that nothing listens on any
  // more; contact 1's own server is then set to that port.
  int downPort = 0;
  {
    SmtpTestServer down;
    downPort = down.port();
  }
  contact(1, "own@example.org", 1023);
  ASSERT_EQ(vlREG_WriteString(key_, "EMailServer1", "127.0.0.1"), 0);
  ASSERT_EQ(vlREG_WriteNumber(key_, "EMailPortNo1", downPort), 0);
  ASSERT_EQ(vlREG_WriteString(key_, "EMailSender1", "own-sender@example.org"), 0);
  contact(2, "default@example.org", 1023);
  std::string record = raise(1);
  // The call returns 0 because contact 1's own server cannot be reached, yet contact 2, which has
  // no server of its own, still receives the message through the default server.
  EXPECT_EQ(alerting::SendEMailMessageFromFile(record), 0);
  ASSERT_EQ(server_.messageCount(), 1u);
  EXPECT_EQ(server_.messages()[0].recipients, std::vector<std::string>{" <default@example.org>"});

  // Through TriggerAlertFromFile the same failure does not fail the alert, which returns 1, but
  // leaves one Alerting Error record and the log line below.
  EXPECT_EQ(alerting::TriggerAlertFromFile(record), 1);
  EXPECT_EQ(internalErrors("Alerting Error"), 1);
  EXPECT_NE(env_.logText().find("One or more errors occurred when sending e-mail notification. "
                                "Please check that your SMTP server is running, the Trelli "
                                "Monitor's alert configuration and the Velorin log file"),
            std::string::npos);
}

TEST_F(EmailAlert, NoDefaultServerFailsEveryContact) {
  // With an empty default server even contact 1, whose own server is the listening server_, is not
  // tried: server_ sees no connection at all.
  ASSERT_EQ(vlREG_WriteString(key_, "E-Mail Server", ""), 0);
  contact(1, "own@example.org", 1023);
  ASSERT_EQ(vlREG_WriteString(key_, "EMailServer1", "127.0.0.1"), 0);
  ASSERT_EQ(vlREG_WriteNumber(key_, "EMailPortNo1", server_.port()), 0);
  EXPECT_EQ(alerting::SendEMailMessageFromFile(raise(1)), 0);
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_NE(env_.logText().find("Unable to notify SMTP users for test Check Error Conditions - no "
                                "SMTP Server has been defined"),
            std::string::npos);
}

TEST_F(EmailAlert, LogOnlyActionAndNobodyToNotifySendNothing) {
  contact(1, "all@example.org", 1023);
  // Action 1 only logs the alert, so nothing is sent even to a contact of level 1023.
  EXPECT_EQ(alerting::TriggerAlertFromFile(raise(1, 1)), 1);
  // Contact 1 is rewritten with level 2, which an alert of level 1 does not reach; having nobody
  // to notify still counts as success and raises no Alerting Error.
  contact(1, "two@example.org", 2);
  EXPECT_EQ(alerting::SendEMailMessageFromFile(raise(1)), 1);
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_EQ(internalErrors("Alerting Error"), 0);
}

// More alerts than one removal batch takes: each delivered once, in order.
TEST_F(EmailAlert, DeliveryTakesPendingRecordsInOrderAndEmptiesTheList) {
  contact(1, "all@example.org", 1023);
  ASSERT_EQ(vlREG_WriteString(key_, "TitleText", "<$$ERROR>"), 0);
  ASSERT_EQ(vlREG_WriteString(key_, "MessageText", "body"), 0);
  std::vector<std::string> expected;
  for (int i = 1; i <= 45; ++i) {
    raise(1, 0, "alert " + std::to_string(i));
    expected.push_back("Subject: alert " + std::to_string(i) + "\r\n\r\nbody\r\n\r\n");
  }
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 45);
  EXPECT_TRUE(alerting::ReadPendingRecords().empty());
  std::vector<std::string> subjects;
  for (const auto &message : server_.messages())
    subjects.push_back(message.stableData().substr(message.stableData().find("Subject: ")));
  EXPECT_EQ(subjects, expected);
}

// Delivered entries that cannot be removed are not delivered again, and
// hold back later ones until the list can be rewritten.
TEST_F(EmailAlert, DeliveredRecordsThatCannotBeRemovedAreNotDeliveredAgain) {
  contact(1, "all@example.org", 1023);
  raise(1, 0, "first");
  raise(1, 0, "second");
  // A directory where the temporary file must go: it cannot be created.
  std::filesystem::create_directory(alerting::PendingListTemporaryPath());
  // Both messages are sent, but the list cannot be rewritten, so both entries stay listed.
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 2);
  EXPECT_EQ(alerting::ReadPendingRecords().size(), 2u);
  raise(1, 0, "third");
  // The two delivered entries are not sent again, and the third, listed behind them, waits as
  // well: nothing is delivered.
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 0);
  EXPECT_EQ(server_.messageCount(), 2u);
  std::filesystem::remove(alerting::PendingListTemporaryPath());
  // With the directory gone the list can be rewritten: only the third is sent, and the list ends
  // empty.
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 1);
  EXPECT_TRUE(alerting::ReadPendingRecords().empty());
  ASSERT_EQ(server_.messageCount(), 3u);
  EXPECT_NE(server_.messages()[2].data.find("third"), std::string::npos);
}

TEST_F(EmailAlert, ThreadWakesOnTheAlertEventAndEndsOnStop) {
  contact(1, "all@example.org", 1023);
  base::ProcessState &h = base::processState();
  // stopEvent is part of the shared process state; it is cleared before the thread starts so the
  // thread does not end at once, and again after join so later tests begin with it cleared.
  h.stopEvent.reset();
  std::thread thread(alerting::RunAlertNotification);
  raise(1);
  EXPECT_TRUE(server_.waitForMessages(1));
  raise(1);
  EXPECT_TRUE(server_.waitForMessages(2));
  h.stopEvent.set();
  thread.join();
  h.stopEvent.reset();
  EXPECT_TRUE(alerting::ReadPendingRecords().empty());
}

} // namespace
