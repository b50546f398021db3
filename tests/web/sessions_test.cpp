// Sessions, logon and the IP access list, on a clock the test moves.
#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"
#include "tests/support/test_support.h"
#include "web/access_list.h"
#include "web/logon.h"
#include "web/sessions.h"
#include "web/web_state.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

using vltr::web::webState;

class Sessions : public ::testing::Test {
protected:
  void SetUp() override {
    vlLog_SetLogFile(dir.file("web.log").c_str());
    vlLog_SetLogLevel(5);
    vltr::web::SetSessionClock([this] { return clock; });
    webState().settings.sessionTimeoutMinutes = 5;
    webState().settings.administratorsPassword = "Secret1";
  }
  void TearDown() override {
    ManageWebSessions(vltr::web::kSessionClear, nullptr, "");
    vltr::web::SetSessionClock({});
  }
  std::string create(const std::string &address, int kind) {
    std::string id;
    EXPECT_EQ(ManageWebSessions(vltr::web::kSessionCreate, &id, address, nullptr, 0, kind), 1);
    return id;
  }
  int check(std::string id, const std::string &address, int flag = 0) {
    return ManageWebSessions(vltr::web::kSessionCheck, &id, address, nullptr, 0, flag);
  }
  std::string log() const { return vltr::test::readFile(dir.file("web.log")); }

  vltr::test::TempDir dir;
  std::uint64_t clock = 1000;
};

TEST_F(Sessions, IdsAreLongRandomAndUnrelated) {
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string id = create("10.0.0.1", 0); // all in the same second
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(Sessions, CheckMatchesIdAddressAndKindAndRenewsTheExpiry) {
  std::string anonymous = create("10.0.0.1", 0);
  std::string logged = create("10.0.0.1", 1);
  EXPECT_EQ(check(anonymous, "10.0.0.1"), 1);
  EXPECT_EQ(check(anonymous, "10.0.0.2"), 0) << "the cookie from another address";
  EXPECT_EQ(check(anonymous, "10.0.0.1", 1), 0) << "an anonymous session is not a logon";
  EXPECT_EQ(check(logged, "10.0.0.1", 1), 1);
  EXPECT_EQ(check("0123456789abcdef0123456789abcdef", "10.0.0.1"), 0) << "a guessed id";

  clock += 4 * 60; // within five minutes of the last check
  EXPECT_EQ(check(logged, "10.0.0.1", 1), 1);
  clock += 4 * 60; // the anonymous one was last checked eight minutes ago
  EXPECT_EQ(check(logged, "10.0.0.1", 1), 1);
  EXPECT_EQ(check(anonymous, "10.0.0.1"), 0);
  EXPECT_NE(log().find("Session " + anonymous +
                       " at IP Address 10.0.0.1 has timed out and will "
                       "be removed"),
            std::string::npos);
  clock += 5 * 60 + 1;
  EXPECT_EQ(check(logged, "10.0.0.1", 1), 0);
}

TEST_F(Sessions, RemoveAndRunningStatus) {
  std::string id = create("10.0.0.1", 1);
  std::string cookie = vltr::web::SessionCookie(id);
  EXPECT_EQ(ManageWebSessions(vltr::web::kSessionIsRunning, &cookie, "10.0.0.1"), 0);
  EXPECT_EQ(ManageWebSessions(vltr::web::kSessionSetRunning, &cookie, "10.0.0.1"), 1);
  EXPECT_EQ(ManageWebSessions(vltr::web::kSessionIsRunning, &cookie, "10.0.0.1"), 1);
  std::string other = vltr::web::SessionCookie(id);
  EXPECT_EQ(ManageWebSessions(vltr::web::kSessionSetRunning, &other, "10.9.9.9"), 0);
  EXPECT_NE(log().find("Unable to update the running status of session " + id +
                       " at IP Address 10.9.9.9"),
            std::string::npos);
  std::string password = "user-secret";
  EXPECT_EQ(ManageWebSessions(vltr::web::kSessionSetPassword, &cookie, "10.0.0.1", &password), 1);
  std::string read;
  EXPECT_EQ(ManageWebSessions(vltr::web::kSessionGetPassword, &cookie, "10.0.0.1", &read), 1);
  EXPECT_EQ(read, "user-secret");
  EXPECT_EQ(ManageWebSessions(vltr::web::kSessionRemove, &id, "10.0.0.2"), 0);
  EXPECT_EQ(ManageWebSessions(vltr::web::kSessionRemove, &id, "10.0.0.1"), 1);
  EXPECT_EQ(check(id, "10.0.0.1"), 0);
}

TEST_F(Sessions, WebLogon) {
  const std::string cleared = "ckVelorinPrintQSession=";
  std::string cookieOut;

  // No cookie and no form: not logged on.
  EXPECT_EQ(vltr::web::WebLogon(std::string("Printer=P1"), std::nullopt, "10.0.0.1", &cookieOut, 1),
            0);
  EXPECT_EQ(cookieOut, cleared);

  // A wrong password, then the right one, case-sensitively.
  for (const char *wrong : {"secret1", "Secret", "Secret12", ""}) {
    std::string form = std::string("Printer=P1?&hPassword=") + wrong + "&btnLogon=Login";
    EXPECT_EQ(vltr::web::WebLogon(form, std::nullopt, "10.0.0.1", &cookieOut, 1), 0) << wrong;
  }
  EXPECT_NE(log().find("Login Error - Velorin Supervisor password was not matched from browser "
                       "running on 10.0.0.1"),
            std::string::npos);
  EXPECT_EQ(vltr::web::WebLogon(std::string("Printer=P1?&hPassword=Secret1&btnLogon=Login"),
                                std::nullopt, "10.0.0.1", &cookieOut, 1),
            1);
  ASSERT_TRUE(std::regex_match(cookieOut, std::regex(cleared + "[0-9a-f]{32}")));
  const std::string cookie = cookieOut;

  // The cookie alone keeps the logon, from that address only.
  EXPECT_EQ(vltr::web::WebLogon(std::string("Printer=P1"), cookie, "10.0.0.1", &cookieOut, 1), 1);
  EXPECT_EQ(cookieOut, cookie);
  EXPECT_EQ(vltr::web::WebLogon(std::nullopt, cookie, "10.0.0.2", &cookieOut, 1), 0);
  EXPECT_EQ(cookieOut, cleared);

  // A form without the password while logged on: the page is served once,
  // but the session is over.
  EXPECT_EQ(vltr::web::WebLogon(std::string("btnLogon=Login"), cookie, "10.0.0.1", &cookieOut, 1),
            1);
  EXPECT_NE(log().find("Login Error - Velorin Supervisor password missing from browser running "
                       "on 10.0.0.1"),
            std::string::npos);
  EXPECT_EQ(vltr::web::WebLogon(std::nullopt, cookie, "10.0.0.1", &cookieOut, 1), 0);

  // An anonymous session is no logon.
  std::string anonymousOut;
  vltr::web::AssignAnonymousSession(std::nullopt, "10.0.0.1", &anonymousOut);
  EXPECT_EQ(vltr::web::WebLogon(std::nullopt, anonymousOut, "10.0.0.1", &cookieOut, 1), 0);
}

TEST_F(Sessions, AnonymousSessionsKeepTheirIdPerAddress) {
  std::string first, second, third;
  vltr::web::AssignAnonymousSession(std::nullopt, "10.0.0.1", &first);
  ASSERT_FALSE(first.empty());
  vltr::web::AssignAnonymousSession(first, "10.0.0.1", &second);
  EXPECT_EQ(second, first);
  vltr::web::AssignAnonymousSession(first, "10.0.0.2", &third);
  EXPECT_NE(third, first);
  vltr::web::AssignAnonymousSession(std::string("theme=dark"), "10.0.0.1", &third);
  EXPECT_NE(third, first);
}

TEST(WebAccessList, PrefixRule) {
  struct Case {
    std::vector<std::string> list;
    const char *address;
    bool allowed;
  } cases[] = {
      {{}, "10.2.1.1", true},
      {{"10.1"}, "10.1.2.3", true},
      {{"10.1"}, "10.2.1.1", false},
      {{"192.168.1"}, "192.168.10.7", false}, // whole numbers only, not a prefix of the text
      {{"10.1", "127.0.0.1"}, "127.0.0.1", true},
      {{"fe80::/10"}, "FE80::1", true},
      {{"10.1"}, "", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vltr::web::AddressAllowedByList(c.address, c.list), c.allowed) << c.address;
}

TEST(WebAccessList, ReadsTheNumberedAddressesOnce) {
  vltr::test::TempDir dir;
  setenv("VLTR_REGISTRY", dir.file("registry.reg").c_str(), 1);
  const std::string key = std::string(VLTR_ROOT_KEY) + "\\WebAccess";
  vlREG_WriteString(key, "Address1", "10.1, 10.3");
  vlREG_WriteString(key, "Address2", "127.0.0.1");
  vlREG_WriteString(key, "Address4", "10.4"); // after the gap: not read
  CheckWebAccessFromClient(vltr::web::kAccessFree, "");
  EXPECT_EQ(CheckWebAccessFromClient(vltr::web::kAccessCheck, "10.3.0.1"), 1);
  EXPECT_EQ(CheckWebAccessFromClient(vltr::web::kAccessCheck, "127.0.0.1"), 1);
  EXPECT_EQ(CheckWebAccessFromClient(vltr::web::kAccessCheck, "10.4.0.1"), 0);
  vlREG_WriteString(key, "Address3", "10.4");
  EXPECT_EQ(CheckWebAccessFromClient(vltr::web::kAccessCheck, "10.4.0.1"), 0) << "read once a run";
  CheckWebAccessFromClient(vltr::web::kAccessFree, "");
  EXPECT_EQ(CheckWebAccessFromClient(vltr::web::kAccessCheck, "10.4.0.1"), 1);
  CheckWebAccessFromClient(vltr::web::kAccessFree, "");
  unsetenv("VLTR_REGISTRY");
}

} // namespace
