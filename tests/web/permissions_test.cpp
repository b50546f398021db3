// The logon of another local account and its right to log on as a
// service: which logon type needs the right, what the adjust flag grants,
// and the log lines of each failure. Runs with a throwaway account.
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "system/account_rights.h"
#include "tests/support/test_account.h"
#include "web/permissions.h"

#include <gtest/gtest.h>

namespace {

using namespace vltr;
using vltr::test::readFile;
using vltr::test::TempDir;
using vltr::test::TestAccount;

// Skips the test when the throwaway account cannot be made. The registry store is pointed at a
// temporary file through VLTR_REGISTRY, and the log at a temporary file at level 5.
class Permissions : public ::testing::Test {
protected:
  void SetUp() override {
    if (!account.skipReason().empty())
      GTEST_SKIP() << account.skipReason();
    ASSERT_TRUE(account.error().empty()) << account.error();
    ::setenv("VLTR_REGISTRY", dir.file("registry.reg").c_str(), 1);
    vlLog_SetLogFile(dir.file("log.txt").c_str());
    vlLog_SetLogLevel(5);
    base::processState().traceMode = false;
  }
  void TearDown() override {
    base::processState().traceMode = false;
    ::unsetenv("VLTR_REGISTRY");
  }
  std::string log() const { return readFile(dir.file("log.txt")); }
  // The account is looked up again on each call, so the answer reflects the account's rights at
  // that moment.
  bool holdsRight() const {
    return accounts::HoldsRight(*accounts::FindAccount(account.name()),
                                accounts::kServiceLogonRight);
  }

  TestAccount account;
  TempDir dir;
};

TEST_F(Permissions, ServiceLogonNeedsTheRightAndTheBatchLogonDoesNot) {
  struct Case {
    const char *name;
    bool trace;
    bool granted;
    int adjust;
    std::string password;
    int expected;
  } cases[] = {
      {"service logon without the right", false, false, 0, TestAccount::kPassword, 0},
      {"service logon, right granted first", false, false, 1, TestAccount::kPassword, 1},
      {"service logon with the right", false, true, 0, TestAccount::kPassword, 1},
      {"service logon, wrong password", false, true, 0, "wrong", 0},
      {"service logon, wrong password: nothing granted", false, false, 1, "wrong", 0},
      {"batch logon, password cut at a NUL", true, false, 0,
       std::string(TestAccount::kPassword) + std::string(1, '\0') + "x", 0},
      {"batch logon, the password and a NUL", true, false, 0,
       std::string(TestAccount::kPassword) + std::string(1, '\0'), 0},
      {"batch logon without the right", true, false, 0, TestAccount::kPassword, 1},
      {"batch logon, wrong password", true, false, 0, "wrong", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Gives or removes the right before each case: the case that follows a grant with granted
    // false must find the right gone again.
    MakeAccountServiceable(c.granted ? 1 : 0, account.name());
    base::processState().traceMode = c.trace;
    EXPECT_EQ(base::CurrentLogonType(), c.trace ? base::kLogonBatch : base::kLogonService);
    base::LogonToken token;
    // The first argument 1 logs on, the second 1 loads the profile, and "." names this computer's
    // domain.
    EXPECT_EQ(LogonToUserAndLoadProfile(1, 1, ".", account.name(), c.password, &token, c.adjust),
              c.expected);
    EXPECT_EQ(token.has_value(), c.expected == 1);
    if (token) {
      EXPECT_TRUE(token->sessionOpen());
      EXPECT_EQ(token->account().uid, account.uid());
    }
    // The adjust flag grants the right only to an account that logged on.
    EXPECT_EQ(holdsRight(), c.granted || (c.adjust == 1 && c.expected == 1));
    // A first argument of 0 logs off: it succeeds with an empty password and leaves the token
    // empty.
    EXPECT_EQ(LogonToUserAndLoadProfile(0, 1, ".", account.name(), "", &token, 0), 1);
    EXPECT_FALSE(token.has_value());
  }
  EXPECT_NE(log().find("Cannot impersonate user as the logon for user " + account.name() +
                       " failed. Please check configured values for domain, user and password"),
            std::string::npos)
      << log();
  // The one grant that changed the account's rights is logged, once.
  const std::string granted = "The right to log on as a service (SeServiceLogonRight) was granted "
                              "to user " +
                              account.name();
  // Traced through the cases: case 2 grants the right through the adjust flag, cases 3 and 4 find
  // it already held, and case 5 is refused, so the grant message must appear exactly once.
  const std::size_t first = log().find(granted);
  EXPECT_NE(first, std::string::npos) << log();
  EXPECT_EQ(log().find(granted, first + 1), std::string::npos) << log();
}

// With the profile flag 0 a token is still returned, but its session stays closed.
TEST_F(Permissions, LogonWithoutProfileLeavesTheSessionClosed) {
  base::processState().traceMode = true;
  base::LogonToken token;
  ASSERT_EQ(LogonToUserAndLoadProfile(1, 0, ".", account.name(), TestAccount::kPassword, &token, 0),
            1);
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->sessionOpen());
  EXPECT_EQ(LogonToUserAndLoadProfile(0, 0, ".", account.name(), "", &token, 0), 1);
}

// The failure paths: a foreign domain, logging off with no token or with a null token pointer, an
// account that does not exist, and a store that cannot be written.
TEST_F(Permissions, FailuresAndLogoffsWithoutToken) {
  base::processState().traceMode = true;
  base::LogonToken token;
  // Only this computer's accounts can log on.
  EXPECT_EQ(LogonToUserAndLoadProfile(1, 1, "OTHERDOMAIN", account.name(), TestAccount::kPassword,
                                      &token, 0),
            0);
  EXPECT_FALSE(token);
  // Logging off with no token does nothing and succeeds.
  EXPECT_EQ(LogonToUserAndLoadProfile(0, 1, ".", account.name(), "", &token, 0), 1);
  EXPECT_EQ(LogonToUserAndLoadProfile(0, 1, ".", account.name(), "", nullptr, 0), 1);

  EXPECT_EQ(MakeAccountServiceable(1, "vltr-nobody-here"), 0);
  EXPECT_NE(log().find("Unable to retrieve account SID for user vltr-nobody-here"),
            std::string::npos)
      << log();
  // The grant is refused where the store cannot be written.
  ::setenv("VLTR_REGISTRY", "/proc/vltr-no-registry/registry.reg", 1);
  EXPECT_EQ(MakeAccountServiceable(1, account.name()), 0);
  EXPECT_NE(log().find("Unable to open the requested policy (Grant)"), std::string::npos) << log();
}

} // namespace
