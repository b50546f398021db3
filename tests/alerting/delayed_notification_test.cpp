// Delayed e-mails: marked records are sent once and unmarked, a failed send
// ends the scan and keeps the marks, and the thread ends at once without an
// interval.
#include "alerting/alert_records.h"
#include "alerting/contacts.h"
#include "alerting/delayed_notification.h"
#include "alerting/email.h"
#include "alerting/pending_list.h"
#include "config_stores/profile.h"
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

class DelayedNotification : public ::testing::Test {
protected:
  void SetUp() override {
    alerting::ForgetEmailTemplates();
    ASSERT_EQ(vlREG_WriteString(key_, "E-Mail Server", "127.0.0.1"), 0);
    ASSERT_EQ(vlREG_WriteNumber(key_, "E-Mail Server Port", server_.port()), 0);
    ASSERT_EQ(vlREG_WriteString(key_, "EMAIL1", "ops@example.org"), 0);
    ASSERT_EQ(vlREG_WriteNumber(key_, "EMAILLEVEL1", 1023), 0);
  }
  // A record with the given mark ("" leaves the key out).
  std::string record(const std::string &title, const std::string &mark) {
    EXPECT_EQ(alerting::NotifyError(2, 4, 0, title, "LaserJet", "Paper jam"), 1);
    std::string path = alerting::ReadPendingRecords().back();
    if (!mark.empty()) {
      EXPECT_TRUE(profile::writeString("Default", "SMTPDelayed", mark, path));
    }
    return path;
  }
  std::string mark(const std::string &path) {
    return profile::getString("Default", "SMTPDelayed", "", path);
  }
  // The SMTP conversations the server has seen.
  std::size_t conversations() {
    std::size_t count = 0;
    for (const std::string &command : server_.commands())
      count += command.rfind("HELO", 0) == 0 ? 1 : 0;
    return count;
  }

  ServiceEnvironment env_;
  SmtpTestServer server_;
  std::string key_ = alerting::ContactsKeyPath();
};

TEST_F(DelayedNotification, OnlyMarkedRecordsAreSentAndThenUnmarked) {
  struct Case {
    std::string mark;
    bool sent;
  };
  const Case cases[] = {{"true", true},   {"TRUE", true},   {"", false},
                        {"FALSE", false}, {"TRUEX", false}, {"yes", false}};
  std::vector<std::string> paths;
  for (const Case &c : cases)
    paths.push_back(record("Check " + c.mark, c.mark));
  EXPECT_EQ(alerting::ScanForDelayedNotifications(), 2);
  EXPECT_EQ(server_.messageCount(), 2u);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(cases[i].mark);
    EXPECT_EQ(mark(paths[i]), cases[i].sent ? "FALSE" : cases[i].mark);
  }
  // Sent once: the next scan finds nothing to send.
  EXPECT_EQ(alerting::ScanForDelayedNotifications(), 0);
  EXPECT_EQ(server_.messageCount(), 2u);
}

TEST_F(DelayedNotification, AFailedSendEndsTheScanAndKeepsTheMark) {
  std::string first = record("first", "TRUE");
  std::string second = record("second", "TRUE");
  server_.failAt("MAIL", 1, "451 try later");
  EXPECT_EQ(alerting::SendDelayedNotification(first), 0);
  EXPECT_EQ(mark(first), "TRUE");
  // The whole scan stops at its first failure.
  server_.failAt("MAIL", 2, "451 try later");
  EXPECT_EQ(alerting::ScanForDelayedNotifications(), 0);
  EXPECT_EQ(conversations(), 2u);
  EXPECT_EQ(mark(first), "TRUE");
  EXPECT_EQ(mark(second), "TRUE");
  // The next interval's scan sends both.
  EXPECT_EQ(alerting::ScanForDelayedNotifications(), 2);
  EXPECT_EQ(mark(first), "FALSE");
  EXPECT_EQ(mark(second), "FALSE");
}

TEST_F(DelayedNotification, TheThreadScansUntilStoppedAndNotAtAllWithoutAnInterval) {
  base::ProcessState &h = base::processState();
  h.stopEvent.reset();
  std::string path = record("Check", "TRUE");
  // No interval: the thread ends at once and sends nothing.
  alerting::RunDelayedAlertNotification();
  EXPECT_EQ(mark(path), "TRUE");
  ASSERT_EQ(vlREG_WriteNumber(key_, "DelayedSMTPCheckInterval", 0), 0);
  alerting::RunDelayedAlertNotification();
  EXPECT_EQ(mark(path), "TRUE");

  ASSERT_EQ(vlREG_WriteNumber(key_, "DelayedSMTPCheckInterval", 5), 0);
  std::thread thread([] { alerting::RunDelayedAlertNotification(); });
  EXPECT_TRUE(test::waitFor([&] { return mark(path) == "FALSE"; }));
  h.stopEvent.set();
  thread.join();
  h.stopEvent.reset();
  EXPECT_EQ(server_.messageCount(), 1u);
  EXPECT_EQ(countText(env_.logText(), "The Trelli Monitor is being shutdown"), 1u)
      << env_.logText();
}

} // namespace
