// E-mail alerts through a relay of today (aiosmtpd on loopback): the relay
// settings of the Contacts key, the scrambled password, a refused log-on
// turned into an "Alerting Error", and the settings kept to the server they
// were made for.
#include "alerting/alert_log.h"
#include "alerting/alert_records.h"
#include "alerting/contacts.h"
#include "alerting/email.h"
#include "alerting/notification.h"
#include "alerting/pending_list.h"
#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "settings/scrambled_values.h"
#include "tests/console/console_environment.h"
#include "tests/support/internal_errors.h"
#include "tests/support/smtp_relay.h"
#include "tests/support/smtp_test_server.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace vltr;
using namespace vltr::test;
using vltr::alerting::ContactsKeyPath;

// The relay accepts the user alerts only with this password; the first test also checks that this
// text appears neither in registry.reg nor in the log.
constexpr const char *kPassword = "relay pa55word";

class EmailRelay : public ::testing::Test {
protected:
  void SetUp() override {
    alerting::ForgetEmailTemplates();
    // SSL_CERT_FILE points at the certificate made for localhost, the name written as the e-mail
    // server below, so the STARTTLS certificate check can pass; TearDown removes the variable
    // again.
    setenv("SSL_CERT_FILE", RelayCertificates::get().certificate("localhost").c_str(), 1);
    ASSERT_EQ(vlREG_WriteString(key_, "E-Mail Server", "localhost"), 0);
    ASSERT_EQ(vlREG_WriteString(key_, "EMAIL1", "ops@example.org"), 0);
    ASSERT_EQ(vlREG_WriteNumber(key_, "EMAILLEVEL1", 1023), 0);
    ASSERT_EQ(vlREG_WriteString(key_, "SMTPSecurity", "STARTTLS"), 0);
    ASSERT_EQ(vlREG_WriteString(key_, "SMTPUserName", "alerts"), 0);
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  // Starts a relay that requires STARTTLS and a log-on as alerts with kPassword, plus any extra
  // arguments, and writes its port as the default server port; EXPECT is used because ASSERT
  // cannot be used in a function that returns a value.
  std::unique_ptr<SmtpRelay> startRelay(std::vector<std::string> more = {}) {
    const RelayCertificates &certificates = RelayCertificates::get();
    std::vector<std::string> arguments = {"--mode",     "starttls",
                                          "--cert",     certificates.certificate("localhost"),
                                          "--key",      certificates.key("localhost"),
                                          "--user",     "alerts",
                                          "--password", kPassword};
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto relay = std::make_unique<SmtpRelay>(arguments);
    EXPECT_EQ(vlREG_WriteNumber(key_, "E-Mail Server Port", relay->port()), 0);
    return relay;
  }
  void storePassword(const std::string &password) {
    // The password is stored through vlHlpSvc1, which must return 1; the file check at the end of
    // the first test shows that the plain text is not what ends up in registry.reg.
    ASSERT_EQ(vlHlpSvc1(password, vlRootKey::HKeyLocalMachine, key_, "SMTPPassword"), 1);
  }
  void raise(const std::string &message) {
    ASSERT_EQ(vltr::alerting::NotifyError(2, 1, 0, "Check Error Conditions", "LaserJet", message,
                                          "LaserJet", "report.pdf", "17"),
              1);
  }
  int internalErrors(const std::string &title) {
    return test::internalErrorRecords(env_.dataDirectory(), title);
  }

  ServiceEnvironment env_;
  std::string key_ = ContactsKeyPath();
};

TEST_F(EmailRelay, StartTlsAndLogOnFromTheRegistry) {
  auto relay = startRelay();
  storePassword(kPassword);
  raise("Paper jam in tray 2");
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 1);
  std::vector<SmtpRelay::Message> messages = relay->messages();
  ASSERT_EQ(messages.size(), 1u) << env_.logText() << relay->errors();
  EXPECT_NE(messages[0].content.find("Paper jam in tray 2"), std::string::npos);
  // The relay records its envelope as lines, and each of these must be among them: TLS in use,
  // log-on as alerts, and the sender.
  for (const char *line : {"tls 1", "auth alerts", "from Velorin/TR"})
    EXPECT_NE(std::find(messages[0].envelope.begin(), messages[0].envelope.end(), line),
              messages[0].envelope.end())
        << line;
  EXPECT_EQ(internalErrors("Alerting Error"), 0);
  // Stored scrambled, and shown nowhere.
  EXPECT_EQ(readFile(env_.file("registry.reg")).find(kPassword), std::string::npos);
  EXPECT_EQ(env_.logText().find(kPassword), std::string::npos);
}

// A refused log-on fails the e-mail as any SMTP failure does: an "Alerting
// Error" record, while the alert itself stays in its record and the alert log.
TEST_F(EmailRelay, WrongPasswordRaisesAnAlertingError) {
  auto relay = startRelay();
  storePassword("not the password");
  raise("Toner low");
  // DeliverPendingAlerts still counts the record as handled, although the relay accepted no
  // message.
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 1);
  EXPECT_TRUE(relay->messages().empty());
  EXPECT_EQ(internalErrors("Alerting Error"), 1);
  const std::string log = env_.logText();
  EXPECT_NE(log.find("refused the log-on of the user alerts (check SMTPUserName and "
                     "SMTPPassword): 535"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("One or more errors occurred when sending e-mail notification"),
            std::string::npos);
  EXPECT_NE(readFile(alerting::AlertLogPath()).find("Toner low"), std::string::npos);
  // The alert's own .err record in the data directory must still hold its text after the failed
  // send.
  bool recordKept = false;
  for (const auto &entry : std::filesystem::directory_iterator(env_.dataDirectory()))
    recordKept = recordKept || (entry.path().extension() == ".err" &&
                                readFile(entry.path()).find("Toner low") != std::string::npos);
  EXPECT_TRUE(recordKept);
}

// A contact's own server is not the relay: it gets the plain dialogue and
// never the relay's password.
TEST_F(EmailRelay, OwnServerOfAContactGetsNoRelaySettings) {
  // The relay password is stored, but no relay is started: contact 1 points at a plain test
  // server, whose first command must be HELO and none of whose commands may be AUTH.
  storePassword(kPassword);
  SmtpTestServer own;
  ASSERT_EQ(vlREG_WriteString(key_, "EMailServer1", "127.0.0.1"), 0);
  ASSERT_EQ(vlREG_WriteNumber(key_, "EMailPortNo1", own.port()), 0);
  raise("Offline");
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 1);
  ASSERT_EQ(own.messageCount(), 1u) << env_.logText();
  std::vector<std::string> commands = own.commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], "HELO 127.0.0.1");
  for (const std::string &command : commands)
    EXPECT_EQ(command.find("AUTH"), std::string::npos) << command;
}

TEST_F(EmailRelay, SettingsThatCannotWorkAreNamedInTheLog) {
  struct Case {
    const char *name;
    const char *security;
    std::vector<std::string> relay;
    std::string logLine;
  };
  // The first case sets an SMTPSecurity value the code does not know; the second starts a relay
  // that refuses a sender that is not a mail address.
  const std::vector<Case> cases = {
      {"unknown security",
       "ssl",
       {},
       "The SMTPSecurity value ssl of the Contacts key is none of "
       "none, starttls and tls"},
      {"sender that is not an address",
       "starttls",
       {"--strict-sender"},
       "refused the sender Velorin/TR, which is not a mail address. Set Sender (Contacts key) to "
       "a mail address that the server accepts"},
  };
  storePassword(kPassword);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new relay is started for each case, so every case begins with an empty message list and
    // its own port.
    auto relay = startRelay(c.relay);
    ASSERT_EQ(vlREG_WriteString(key_, "SMTPSecurity", c.security), 0);
    raise(c.name);
    // In both cases delivery counts the record while the relay receives nothing, and the log names
    // the setting to change.
    EXPECT_EQ(alerting::DeliverPendingAlerts(), 1);
    EXPECT_TRUE(relay->messages().empty());
    EXPECT_NE(env_.logText().find(c.logLine), std::string::npos) << env_.logText();
  }
}

} // namespace
