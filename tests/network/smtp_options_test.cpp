// Which dialogue the client options ask for, and how the security setting
// is read.
#include "network/smtp_client.h"
#include "network/smtp_opening.h"

#include <gtest/gtest.h>

using vltr::SmtpOptions;
using vltr::SmtpSecurity;

namespace {

// Checks how the security setting text becomes an SmtpSecurity, and which dialogue and effective
// security the options give for a port. ParseSmtpSecurity ignores case and surrounding blanks,
// takes the empty text as None and refuses any other word. WantsExtendedDialogue and SecurityFor
// are judged from the options' security and user name together with the port.
TEST(SmtpOptions, SecuritySettingValues) {
  const std::vector<std::pair<std::string, SmtpSecurity>> valid = {
      {"", SmtpSecurity::None},
      {"none", SmtpSecurity::None},
      {" NONE ", SmtpSecurity::None},
      {"starttls", SmtpSecurity::StartTls},
      {"StartTLS", SmtpSecurity::StartTls},
      {"tls", SmtpSecurity::ImplicitTls},
  };
  for (const auto &[text, expected] : valid) {
    // Starts from a value other than the expected one, so a parse that never writes its output
    // cannot pass.
    SmtpSecurity security =
        SmtpSecurity::StartTls == expected ? SmtpSecurity::None : SmtpSecurity::StartTls;
    EXPECT_TRUE(vltr::ParseSmtpSecurity(text, &security)) << text;
    EXPECT_EQ(security, expected) << text;
  }
  for (const char *text : {"ssl", "start tls x", "1", "tls1.2"}) {
    SmtpSecurity security = SmtpSecurity::None;
    EXPECT_FALSE(vltr::ParseSmtpSecurity(text, &security)) << text;
  }
}

TEST(SmtpOptions, DialogueByOptionsAndPort) {
  struct Case {
    SmtpSecurity security;
    std::string userName;
    int port;
    bool extended;
    SmtpSecurity effective;
  };
  // In these cases port 465 turns None into implicit TLS with the extended dialogue, and a user
  // name alone asks for the extended dialogue even on port 25.
  const std::vector<Case> cases = {
      {SmtpSecurity::None, "", 25, false, SmtpSecurity::None},
      {SmtpSecurity::None, "", 587, false, SmtpSecurity::None},
      {SmtpSecurity::None, "", 465, true, SmtpSecurity::ImplicitTls},
      {SmtpSecurity::StartTls, "", 465, true, SmtpSecurity::StartTls},
      {SmtpSecurity::StartTls, "", 587, true, SmtpSecurity::StartTls},
      {SmtpSecurity::ImplicitTls, "", 2465, true, SmtpSecurity::ImplicitTls},
      {SmtpSecurity::None, "alerts", 25, true, SmtpSecurity::None},
  };
  for (const Case &c : cases) {
    SmtpOptions options;
    options.security = c.security;
    options.userName = c.userName;
    EXPECT_EQ(vltr::smtp::WantsExtendedDialogue(options, c.port), c.extended) << c.port;
    EXPECT_EQ(vltr::smtp::SecurityFor(options, c.port), c.effective) << c.port;
  }
}

} // namespace
