// Sessions, logon and the IP access list, on a clock the test moves: the
// bounded table and the order in which a full one gives sessions up, the
// sweep of expired sessions and its thread.
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "tests/support/test_support.h"
#include "web/access_list.h"
#include "web/logon.h"
#include "web/logon_throttle.h"
#include "web/sessions.h"
#include "web/web_state.h"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

using vltr::web::webState;

std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class Sessions : public ::testing::Test {
protected:
  void SetUp() override {
    vlLog_SetLogFile(dir.file("web.log").c_str());
    vlLog_SetLogLevel(5);
    vltr::web::SetSessionClock([this] { return clock.load(); });
    webState().settings.sessionTimeoutMinutes = 5;
    webState().settings.administratorsPassword = "Secret1";
  }
  void TearDown() override {
    vltr::web::StopSessionSweeper();
    webState().sessionSweepInterval = std::chrono::seconds(15);
    webState().sessions.limit = kLimit;
    ManageWebSessions(vltr::web::kSessionClear, nullptr, "");
    vltr::web::ClearLogonThrottle();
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

  static constexpr std::size_t kLimit = 10000;
  vltr::test::TempDir dir;
  std::atomic<std::uint64_t> clock = 1000; // the sweeper thread reads it too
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

// Which session a full table gives up for a new one: anonymous before
// logged-on (a remote user's password counts as a logon) before those whose
// command runs; within a kind, the longest idle. When every session runs a
// command, the new one is refused instead.
TEST_F(Sessions, FullTableGivesUpTheLongestIdleAnonymousSessionFirst) {
  struct Member {
    int kind;
    bool running;
    bool remoteUser;
    std::uint64_t lastUsed; // seconds after the start
  };
  struct Case {
    const char *name;
    std::vector<Member> members;
    int givenUp; // index into members; -1: none, the new session is refused
  } cases[] = {
      {"the longer idle of two anonymous", {{0, false, false, 0}, {0, false, false, 60}}, 0},
      {"the longer idle, made last", {{0, false, false, 60}, {0, false, false, 0}}, 1},
      {"anonymous before a longer idle logon", {{1, false, false, 0}, {0, false, false, 60}}, 1},
      {"anonymous before a remote user's session", {{0, false, true, 0}, {0, false, false, 60}}, 1},
      {"a logon before a running command", {{0, true, false, 0}, {1, false, false, 60}}, 1},
      {"every command runs", {{0, true, false, 0}, {1, true, false, 60}}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ManageWebSessions(vltr::web::kSessionClear, nullptr, "");
    webState().sessions.limit = c.members.size();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      const Member &member = c.members[i];
      clock = 1000 + member.lastUsed;
      const std::string address = "10.0.0." + std::to_string(i + 1);
      ids.push_back(create(address, member.kind));
      std::string cookie = vltr::web::SessionCookie(ids.back());
      if (member.running)
        ManageWebSessions(vltr::web::kSessionSetRunning, &cookie, address);
      std::string password = "user-secret";
      if (member.remoteUser)
        ManageWebSessions(vltr::web::kSessionSetPassword, &cookie, address, &password);
    }
    clock = 1000 + 120;
    std::string id;
    const int made = ManageWebSessions(vltr::web::kSessionCreate, &id, "10.0.0.99");
    EXPECT_EQ(made, c.givenUp < 0 ? 0 : 1);
    EXPECT_EQ(vltr::web::SessionCount(), c.members.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(check(ids[i], "10.0.0." + std::to_string(i + 1)),
                static_cast<int>(i) == c.givenUp ? 0 : 1)
          << "member " << i;
  }
}

// A flood of new sessions (requests without a cookie) never grows the table
// past its bound, a logged-on session lives through it, and the sessions
// given up are logged once when the table fills and counted by the sweep.
TEST_F(Sessions, FloodKeepsTheTableBoundedAndTheLogonAlive) {
  webState().sessions.limit = 50;
  webState().settings.sessionTimeoutMinutes = 60; // none expires during the flood
  const std::string logged = create("10.0.0.1", 1);
  std::vector<std::string> flood;
  for (int i = 0; i < 500; ++i) {
    ++clock; // each a second later: the first made are the longest idle
    flood.push_back(create("10.9.9.9", 0));
    ASSERT_LE(vltr::web::SessionCount(), 50u) << "after " << i + 1;
  }
  EXPECT_EQ(vltr::web::SessionCount(), 50u);
  EXPECT_EQ(check(logged, "10.0.0.1", 1), 1) << "the logon was given up for the flood";
  EXPECT_EQ(check(flood.front(), "10.9.9.9"), 0);
  EXPECT_EQ(check(flood.back(), "10.9.9.9"), 1);
  EXPECT_EQ(check(flood[500 - 49], "10.9.9.9"), 1) << "the 49 newest stay";
  EXPECT_EQ(check(flood[500 - 50], "10.9.9.9"), 0);
  EXPECT_EQ(occurrences(log(), "The session table is full (50 sessions): the longest idle "
                               "sessions are removed to make room for new ones"),
            1u);

  EXPECT_EQ(vltr::web::SweepExpiredSessions(), 0u);
  EXPECT_EQ(occurrences(log(), "451 sessions were removed from the full session table since "
                               "the last sweep"),
            1u)
      << log();
  // The next burst is logged again, once.
  create("10.9.9.9", 0);
  create("10.9.9.9", 0);
  EXPECT_EQ(occurrences(log(), "The session table is full (50 sessions)"), 2u);
}

// Expired sessions leave at the sweep, with one line for all of them and
// none per session; what was renewed stays.
TEST_F(Sessions, SweepRemovesExpiredSessionsInOneLine) {
  for (int i = 0; i < 30; ++i)
    create("10.0.0." + std::to_string(i), 0);
  const std::string renewed = create("10.0.1.1", 1);
  clock += 200;
  ASSERT_EQ(check(renewed, "10.0.1.1"), 1);
  clock += 101; // the thirty were made 301 seconds ago, the renewal 101
  EXPECT_EQ(vltr::web::SweepExpiredSessions(), 30u);
  EXPECT_EQ(vltr::web::SessionCount(), 1u);
  EXPECT_EQ(occurrences(log(), "30 expired sessions have timed out and were removed (1 sessions "
                               "remain)"),
            1u)
      << log();
  EXPECT_EQ(occurrences(log(), "has timed out and will be removed"), 0u);
  EXPECT_EQ(vltr::web::SweepExpiredSessions(), 0u);
  EXPECT_EQ(occurrences(log(), "expired sessions have timed out"), 1u) << "an empty sweep is quiet";
  EXPECT_EQ(check(renewed, "10.0.1.1", 1), 1);
}

// The sweeper thread removes expired sessions though no request checks a
// cookie, and stops at once however long its interval.
TEST_F(Sessions, SweeperThreadRemovesExpiredSessionsAndStopsAtOnce) {
  webState().sessionSweepInterval = std::chrono::milliseconds(10);
  create("10.0.0.1", 0);
  create("10.0.0.2", 1);
  vltr::web::StartSessionSweeper();
  clock += 301;
  EXPECT_TRUE(
      vltr::test::waitFor([] { return vltr::web::SessionCount() == 0; }, std::chrono::seconds(10)));
  vltr::web::StopSessionSweeper();

  webState().sessionSweepInterval = std::chrono::hours(1);
  vltr::web::StartSessionSweeper();
  const auto start = std::chrono::steady_clock::now();
  vltr::web::StopSessionSweeper();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(webState().sweeper.joinable());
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
