// The logon of the remote command page, for a throwaway local account that
// logs on through PAM: the account's right is written only after its
// password was accepted, guesses from one address wait longer and longer,
// a password is never cut at a NUL, and requests refused for want of the
// session's token are logged.
#include "runtime/process_state.h"
#include "system/account_rights.h"
#include "tests/support/test_account.h"
#include "tests/web/web_server.h"
#include "web/logon.h"
#include "web/logon_throttle.h"
#include "web/page_builders.h"
#include "web/page_frame.h"
#include "web/remote_exec_folder.h"
#include "web/sessions.h"

#include <gtest/gtest.h>

namespace {

using namespace vltr;
using namespace std::chrono_literals;
using vltr::test::TestAccount;

bool has(const std::string &page, const std::string &text) {
  return page.find(text) != std::string::npos;
}

class RExecLogon : public ::testing::Test {
protected:
  void SetUp() override {
    if (!account.skipReason().empty())
      GTEST_SKIP() << account.skipReason();
    ASSERT_TRUE(account.error().empty()) << account.error();
    web::webState().settings.enableRemoteExecution = true;
    base::processState().traceMode = true;
    base::processState().settings.autoAdjustPrivileges = false;
    web::PrepareRemoteExecFolder(base::processState().settings.htmlTargetDirectory);
    web::ClearLogonThrottle();
    web::SetLogonThrottleClock([this] { return clock; });
  }
  void TearDown() override {
    web::SetLogonThrottleClock({});
    web::ClearLogonThrottle();
    ManageWebSessions(web::kSessionClear, nullptr, "");
    web::webState().settings.enableRemoteExecution = false;
    base::processState().traceMode = false;
    base::processState().settings.autoAdjustPrivileges = false;
  }

  // The cookie text of a new logged-on web session from address.
  std::string session(const std::string &address) {
    std::string id;
    EXPECT_TRUE(ManageWebSessions(web::kSessionCreate, &id, address, nullptr, 0, 1));
    return web::SessionCookie(id);
  }
  // The page for these parameters, asked from address by the session.
  std::string build(const std::string &cookie, const std::string &address,
                    const std::string &parameters) {
    std::string cookieText = cookie;
    web::PageRequest request{parameters, address, &cookieText, false, {}};
    return web::BuildVirtualSessionPage(request) == 1 ? request.page : "(not built)";
  }
  // A run of "echo ran" as user with password, with the session's token.
  std::string run(const std::string &cookie, const std::string &address, const std::string &user,
                  const std::string &password) {
    return build(cookie, address,
                 "Token=" + web::SessionToken(cookie, address) + "&hUserID=" + user +
                     "&hPassword=" + password + "&hCommands=echo%20ran&hTimeout=20&RunBtn=Run");
  }
  bool holdsRight(const std::string &user) const {
    std::optional<accounts::Account> found = accounts::FindAccount(user);
    return found && accounts::HoldsRight(*found, accounts::kServiceLogonRight);
  }

  TestAccount account;
  test::WebServerFixture env;
  std::chrono::milliseconds clock{1'000'000};
  const std::string rightPassword = web::UrlEncode(TestAccount::kPassword);
};

// With AutoAdjustPrivileges, a service logon grants the account's right only
// once the password has been accepted: a name alone writes nothing.
TEST_F(RExecLogon, RightIsGrantedOnlyAfterTheLogon) {
  base::processState().traceMode = false; // the service logon, which needs the right
  base::processState().settings.autoAdjustPrivileges = true;
  const std::string cookie = session("127.0.0.1");
  struct Case {
    std::string user;
    std::string password;
    bool granted;
  } cases[] = {
      {"root", "wrong", false},
      {account.name(), "wrong", false},
      {account.name(), rightPassword, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user + " " + c.password);
    const std::string page = run(cookie, "127.0.0.1", c.user, c.password);
    EXPECT_EQ(holdsRight(c.user), c.granted);
    EXPECT_EQ(has(page, "ran\n"), c.granted) << page;
    EXPECT_EQ(has(env.logText(), "The right to log on as a service (SeServiceLogonRight) was "
                                 "granted to user " +
                                     c.user),
              c.granted);
  }
}

// Steps of logons on the throttle's clock: five wrong passwords make the
// address wait, the right one is refused at once meanwhile (and nothing
// runs), another address is served, and after the second the right one works.
TEST_F(RExecLogon, GuessesFromOneAddressWait) {
  const std::string near = "127.0.0.1";
  const std::string other = "127.0.0.2";
  const std::string nearCookie = session(near);
  const std::string otherCookie = session(other);
  struct Step {
    const char *name;
    std::chrono::milliseconds advance;
    bool fromOther;
    bool right;
    const char *shows;
  } steps[] = {
      {"first guess", 0ms, false, false, "Unable to logon using the above logon details"},
      {"second guess", 0ms, false, false, "Unable to logon using the above logon details"},
      {"third guess", 0ms, false, false, "Unable to logon using the above logon details"},
      {"fourth guess", 0ms, false, false, "Unable to logon using the above logon details"},
      {"fifth guess", 0ms, false, false, "Unable to logon using the above logon details"},
      {"the right password while the address waits", 500ms, false, true,
       "Too many failed logons have come from your address. Please try again in 1 seconds"},
      {"another address", 0ms, true, true, "ran\n"},
      {"after the second", 500ms, false, true, "ran\n"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    clock += step.advance;
    const std::string page =
        run(step.fromOther ? otherCookie : nearCookie, step.fromOther ? other : near,
            account.name(), step.right ? rightPassword : "wrong");
    EXPECT_TRUE(has(page, step.shows)) << page;
    EXPECT_EQ(has(page, "ran\n"), std::string(step.shows) == "ran\n");
  }
  EXPECT_TRUE(env.waitForLog("Too many failed logons from IP address 127.0.0.1: its logons are "
                             "refused for the next 1 seconds (5 failures, 0 attempts refused "
                             "while waiting)"));
}

// PAM reads C texts: the right password followed by a NUL and more must not
// log on as the right password alone.
TEST_F(RExecLogon, PasswordWithNulIsRefused) {
  const std::string cookie = session("127.0.0.1");
  for (const std::string &password : {rightPassword + "%00", rightPassword + "%00junk"}) {
    SCOPED_TRACE(password);
    const std::string page = run(cookie, "127.0.0.1", account.name(), password);
    EXPECT_TRUE(has(page, "Unable to logon using the above logon details")) << page;
    EXPECT_FALSE(has(page, "ran\n"));
  }
  EXPECT_TRUE(has(run(cookie, "127.0.0.1", account.name(), rightPassword), "ran\n"));
}

// Every request the page refuses for want of the session's token is logged.
TEST_F(RExecLogon, TokenRefusalsAreLogged) {
  const std::string cookie = session("127.0.0.1");
  ASSERT_TRUE(has(run(cookie, "127.0.0.1", account.name(), rightPassword), "ran\n"));
  struct Case {
    const char *parameters;
    const char *line;
  } cases[] = {
      {"hCommands=echo%20x&hTimeout=20&RunBtn=Run",
       "A remote command run without the session's token was refused from 127.0.0.1"},
      {"CancelBtn=Cancel",
       "A cancel of a remote command without the session's token was refused from 127.0.0.1"},
      {"LogoffBtn=Logoff",
       "A log-off of the remote session without the session's token was refused from 127.0.0.1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    build(cookie, "127.0.0.1",
          "Token=forged&hUserID=" + account.name() + "&" + std::string(c.parameters));
    EXPECT_TRUE(env.waitForLog(c.line, 5s)) << env.logText();
  }
}

} // namespace
