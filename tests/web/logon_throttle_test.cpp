// The brake on password guessing at the Administrators logon: steps of
// guesses and logons from two addresses on a clock the test moves, the
// growth of the delay, the bound on the addresses followed, and passwords
// that hold a NUL.
#include "foundation/vlTRLog.h"
#include "tests/support/test_support.h"
#include "web/logon.h"
#include "web/logon_throttle.h"
#include "web/sessions.h"
#include "web/web_state.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vltr::web::webState;

// SetUp points the log at a temporary file and the throttle at the fixture's clock. TearDown puts
// the real clock back and clears the throttle and the sessions, so the shared web state does not
// carry over into other tests.
class LogonThrottle : public ::testing::Test {
protected:
  void SetUp() override {
    vlLog_SetLogFile(dir.file("web.log").c_str());
    vlLog_SetLogLevel(5);
    webState().settings.sessionTimeoutMinutes = 5;
    webState().settings.administratorsPassword = "Secret1";
    vltr::web::ClearLogonThrottle();
    // The lambda reads clock through this each time, so each later advance of clock is seen by the
    // throttle.
    vltr::web::SetLogonThrottleClock([this] { return clock; });
  }
  void TearDown() override {
    vltr::web::SetLogonThrottleClock({});
    vltr::web::ClearLogonThrottle();
    ManageWebSessions(vltr::web::kSessionClear, nullptr, "");
  }
  // The logon form posted with password (as the browser encodes it).
  int logon(const std::string &address, const std::string &password) {
    // The cookie is ignored, and only WebLogon's result is returned: 1 accepted, 0 refused.
    std::string cookieOut;
    return vltr::web::WebLogon("hPassword=" + password + "&btnLogon=Login", std::nullopt, address,
                               &cookieOut, 1);
  }
  std::string log() const { return vltr::test::readFile(dir.file("web.log")); }

  vltr::test::TempDir dir;
  std::chrono::milliseconds clock{5'000'000};
};

// The steps run in order, each moving the clock forward and then posting one logon. The first four
// failures cost nothing, the fifth makes the address wait one second, and the wait holds back only
// the address that failed.
TEST_F(LogonThrottle, GuessesFromOneAddressWaitLongerAndLonger) {
  const std::string a = "10.0.0.1";
  const std::string b = "10.0.0.2";
  struct Step {
    const char *name;
    std::chrono::milliseconds advance;
    const std::string &address;
    const char *password;
    int accepted;
  } steps[] = {
      {"first guess", 0ms, a, "guess1", 0},
      {"second guess", 0ms, a, "guess2", 0},
      {"third guess", 0ms, a, "guess3", 0},
      {"fourth guess", 0ms, a, "guess4", 0},
      {"fifth guess: the address waits a second", 0ms, a, "guess5", 0},
      {"the right password is not tried while it waits", 0ms, a, "Secret1", 0},
      {"another address is not held back", 0ms, b, "Secret1", 1},
      {"still waiting after 999 ms", 999ms, a, "Secret1", 0},
      {"tried again after the second", 1ms, a, "Secret1", 1},
      {"a success does not forget the failures: two seconds now", 0ms, a, "guess6", 0},
      {"waiting after 1999 ms", 1999ms, a, "Secret1", 0},
      {"tried after two seconds", 1ms, a, "Secret1", 1},
      {"failures are forgotten after a quiet quarter hour", 15min, a, "guess7", 0},
      {"so a single failure does not make it wait", 0ms, a, "Secret1", 1},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    clock += step.advance;
    EXPECT_EQ(logon(step.address, step.password), step.accepted);
  }
  const std::string text = log();
  // At the sixth failure the log counts two refused attempts: the Secret1 posts at 0 ms and at 999
  // ms during the first wait.
  EXPECT_NE(text.find("Too many failed logons from IP address 10.0.0.1: its logons are refused "
                      "for the next 1 seconds (5 failures, 0 attempts refused while waiting)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Too many failed logons from IP address 10.0.0.1: its logons are refused "
                      "for the next 2 seconds (6 failures, 2 attempts refused while waiting)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Too many failed logons from IP address 10.0.0.2"), std::string::npos);
  // Every guess still has its own line; the refused attempts were not tried.
  std::size_t notMatched = 0;
  for (std::size_t at = text.find("password was not matched"); at != std::string::npos;
       at = text.find("password was not matched", at + 1))
    ++notMatched;
  // Seven guesses reached the password check. Attempts refused during a wait were never compared,
  // so they add no such line.
  EXPECT_EQ(notMatched, 7u);
}

// Failures are recorded directly, with the clock never moved. Four are free, the fifth gives 1
// second, and each further failure doubles the wait. For example, 9 failures give 16 seconds,
// while 10 would give 32 and are held to 30.
TEST_F(LogonThrottle, DelayDoublesUpToHalfAMinute) {
  struct Case {
    int failures;
    long wait;
  } cases[] = {{1, 0}, {4, 0}, {5, 1}, {6, 2}, {7, 4}, {8, 8}, {9, 16}, {10, 30}, {14, 30}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.failures);
    vltr::web::ClearLogonThrottle();
    for (int n = 0; n < c.failures; ++n)
      vltr::web::RecordLogonFailure("10.0.0.1", "vlTRSharedHTML", "WebLogon");
    EXPECT_EQ(vltr::web::LogonRefusedFor("10.0.0.1"), c.wait);
  }
}

// Many addresses cannot grow the throttle's table past its bound, and the
// latest of them is still followed.
TEST_F(LogonThrottle, AddressesFollowedAreBounded) {
  // Fifty more distinct IPv6 addresses than the table holds, each recorded a millisecond after the
  // one before.
  const std::size_t addresses = vltr::web::kLogonTrackedAddresses + 50;
  for (std::size_t i = 0; i < addresses; ++i) {
    clock += 1ms;
    vltr::web::RecordLogonFailure("fd00::" + std::to_string(i), "vlTRSharedHTML", "WebLogon");
  }
  {
    // The table is read under the throttle's own lock.
    std::lock_guard lock(webState().logonThrottleLock);
    EXPECT_LE(webState().logonFailures.size(), vltr::web::kLogonTrackedAddresses);
  }
  const std::string latest = "fd00::" + std::to_string(addresses - 1);
  // Together with its failure in the loop above, the latest address reaches kLogonFreeFailures
  // failures in all. It must still be in the table for that to cost one second.
  for (int n = 1; n < vltr::web::kLogonFreeFailures; ++n)
    vltr::web::RecordLogonFailure(latest, "vlTRSharedHTML", "WebLogon");
  EXPECT_EQ(vltr::web::LogonRefusedFor(latest), 1);
}

// A password is compared whole: one that holds a NUL is refused, however
// it begins.
TEST_F(LogonThrottle, PasswordWithNulIsRefused) {
  // %00 is the form encoding of a NUL byte. Putting it at the end, in the middle and at the start
  // checks that the whole decoded password is compared, not just what comes before the NUL.
  for (const char *password : {"Secret1%00", "Secret1%00x", "%00Secret1", "Secret1%00Secret1"}) {
    SCOPED_TRACE(password);
    // Cleared on each pass, so the failures in this loop never add up to a wait.
    vltr::web::ClearLogonThrottle();
    EXPECT_EQ(logon("10.0.0.1", password), 0);
  }
  EXPECT_NE(log().find("Login Error - Velorin Supervisor password was not matched from browser "
                       "running on 10.0.0.1"),
            std::string::npos);
  // Only one failure is on record after the last clear, so the plain password is accepted at once.
  EXPECT_EQ(logon("10.0.0.1", "Secret1"), 1);
}

} // namespace
