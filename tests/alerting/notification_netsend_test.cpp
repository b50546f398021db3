// Network message alerts through the messenger stand-in: real terminals
// (pseudo-terminals named in a login record file of the test's own).
#include "alerting/alert_channel_check.h"
#include "alerting/alert_records.h"
#include "alerting/contacts.h"
#include "alerting/netsend.h"
#include "alerting/pending_list.h"
#include "config_stores/vlTRREG.h"
#include "system/messenger.h"
#include "system/sysinfo.h"
#include "tests/console/console_environment.h"
#include "tests/support/terminal.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <utmpx.h>

namespace {

using namespace vltr;
using vltr::alerting::ContactsKeyPath;
using vltr::test::ServiceEnvironment;
using vltr::test::Terminal;
using vltr::test::writeLoginRecords;

// Each test has three pseudo-terminals and a login record file of its own, in which alice is
// logged in on one terminal, carol on two and bob on none.
class NetworkMessages : public ::testing::Test {
protected:
  void SetUp() override {
    alerting::ForgetNetMessageTemplate();
    // VLTR_UTMP is set to the test's login record file written just below; TearDown unsets it so
    // that later tests do not see this file.
    setenv("VLTR_UTMP", env_.file("utmp").c_str(), 1);
    writeLoginRecords(
        env_.file("utmp"),
        {{"alice", alice_.line()}, {"carol", carol_.line()}, {"carol", carolSecond_.line()}});
  }
  void TearDown() override { unsetenv("VLTR_UTMP"); }
  void contact(int n, const std::string &name, std::uint32_t level) {
    std::string number = std::to_string(n);
    ASSERT_EQ(vlREG_WriteString(key_, "NETSEND" + number, name), 0);
    ASSERT_EQ(vlREG_WriteNumber(key_, "NETSENDLEVEL" + number, level), 0);
  }
  std::string raise(int levelMask, const std::string &message) {
    EXPECT_EQ(alerting::NotifyError(2, levelMask, 0, "Check Printer Offline", "LaserJet", message),
              1);
    return alerting::ReadPendingRecords().back();
  }

  ServiceEnvironment env_;
  std::string key_ = ContactsKeyPath();
  Terminal alice_, carol_, carolSecond_;
};

TEST_F(NetworkMessages, EveryLoggedInNameGetsTheTextAndAMissingNameIsLogged) {
  contact(1, "alice", 1023);
  contact(2, "bob", 1023);
  contact(3, "carol", 1023);
  // The send counts as done even though bob is not logged in: alice's terminal and both of carol's
  // get the text, and bob's failure is logged exactly once.
  EXPECT_EQ(alerting::SendNetworkMessageFromFile(raise(1, "Printer offline")), 1);
  std::string want = "Printer offline\n\nAdditional information follows ...\n\nError/"
                     "Check Performed: Check Printer Offline\n";
  EXPECT_NE(alice_.readUntil(want).find(want), std::string::npos) << alice_.readUntil(want);
  EXPECT_NE(carol_.readUntil(want).find(want), std::string::npos);
  EXPECT_NE(carolSecond_.readUntil(want).find(want), std::string::npos);
  EXPECT_EQ(vltr::test::countText(env_.logText(), "Unable to send network message to "), 1u);
  EXPECT_NE(env_.logText().find("Unable to send network message to bob. Please check that the "
                                "Messenger service is running on the specified machine. The "
                                "result was 2273"),
            std::string::npos)
      << env_.logText();
}

TEST_F(NetworkMessages, TheUtilitysTestGoesThroughTheServerItNamesStepByStep) {
  // The saved server would refuse; the test uses the server it is given.
  ASSERT_EQ(vlREG_WriteString(key_, "NetSend Server", "no-such-server"), 0);
  // Expected progress lines: the sent form for alice through this computer, the refused form for
  // bob and for an unknown server.
  const std::vector<std::string> sent = {"Generating test message ...",
                                         "Sending the test network message ...",
                                         "The network message was sent successfully ..."};
  const std::vector<std::string> refused = {
      "Generating test message ...", "Sending the test network message ...",
      "Error: The network message could not be sent ...",
      "Please check the user ID or PC name and that the Windows Messenger service is running on "
      "both",
      "the server & target machine."};
  struct Case {
    const char *address;
    std::string server;
    std::vector<std::string> lines;
  } cases[] = {
      {"alice", computerName(), sent},
      {"alice", "", sent},  // empty: this computer
      {"bob", "", refused}, // not logged in: a failed send still counts as done
      {"alice", "\\no-such-server", refused},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.address) + " via " + c.server);
    std::vector<std::string> lines;
    const vltr::ProgressList progress = [&lines](const std::string &line) {
      lines.push_back(line);
    };
    // Setting email to false selects the network message; the address and server come from the
    // case, not from the saved NetSend Server.
    alerting::AlertChannelCheck request;
    request.email = false;
    request.address = c.address;
    request.server = c.server;
    // TestNotification returns 1 whether the message went out or not; only the progress lines tell
    // the cases apart.
    EXPECT_EQ(alerting::TestNotification(request, progress), 1);
    EXPECT_EQ(lines, c.lines);
  }
  const std::string want = "*** Test Notification Message ***";
  EXPECT_NE(alice_.readUntil(want).find(want), std::string::npos);
}

TEST_F(NetworkMessages, TemplateLevelAndRepeatedNotifications) {
  // With level 2 only, the first alert, of level 1, reaches nobody and must not appear on alice's
  // terminal.
  contact(1, "alice", 2);
  ASSERT_EQ(vlREG_WriteString(key_, "MessageText", "<$$PRINTER> is <$$ERROR>"), 0);
  // Nobody for level 1.
  EXPECT_EQ(alerting::SendNetworkMessageFromFile(raise(1, "down")), 1);
  // A message that is itself a notification is not passed on.
  EXPECT_EQ(alerting::SendNetworkMessageFromFile(
                raise(2, "The velorin/Trelli monitor HAS DETECTED THE FOLLOWING ERROR: x")),
            1);
  // The second alert's text reads as a notification itself and is dropped with this log line, so
  // only the third reaches alice.
  EXPECT_NE(env_.logText().find("Repeated error detected and will be ignored"), std::string::npos);
  EXPECT_EQ(alerting::SendNetworkMessageFromFile(raise(2, "off-line")), 1);
  std::string shown = alice_.readUntil("is off-line");
  // A monitor alert without detail values: the printer reads as "N/A".
  EXPECT_NE(shown.find("\nN/A is off-line\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("down"), std::string::npos);
  EXPECT_EQ(shown.find("DETECTED"), std::string::npos);
}

TEST_F(NetworkMessages, SendingServerMustBeThisComputer) {
  EXPECT_EQ(NetMessageBufferSend("", "alice", "x"), 0);
  EXPECT_EQ(NetMessageBufferSend("\\\\localhost", "alice", "x"), 0);
  EXPECT_EQ(NetMessageBufferSend("\\\\" + computerName(), "carol", "x"), 0);
  EXPECT_EQ(NetMessageBufferSend("\\\\no-such-server", "alice", "x"), kMessengerInvalidServer);
  EXPECT_EQ(NetMessageBufferSend("", "bob", "x"), kMessengerNameNotFound);
  // "NetSend Server" without backslashes gets them put in front.
  contact(1, "alice", 1023);
  ASSERT_EQ(vlREG_WriteString(key_, "NetSend Server", "no-such-server"), 0);
  // The failed send is logged with its result code, while the call itself still returns 1.
  EXPECT_EQ(alerting::SendNetworkMessage("t", "text", "alice"), 1);
  EXPECT_NE(env_.logText().find("The result was 2351"), std::string::npos);
}

// A tab passes and a newline becomes CR LF; other control bytes, including C1 controls sent raw or
// as two-byte UTF-8, are shown in caret or M- form; valid UTF-8, Latin-1 bytes and a cut sequence
// pass unchanged, and an overlong sequence is handled byte by byte.
TEST(TerminalText, ControlBytesAreShownNotPassedOn) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain\ttab\nnext", "plain\ttab\r\nnext"},
      {"\x1b]0;owned\x07", "^[]0;owned^G"},
      {"\x1b[2J\x1b[H", "^[[2J^[[H"},
      {"bell\a cr\r bs\b", "bell^G cr^M bs^H"},
      {std::string("a\0b", 3), "a^@b"},
      {"del\x7f", "del^?"},
      {"\x9b"
       "2J raw C1",
       "M-^[2J raw C1"},
      {"\xc2\x9b"
       "2J C1 in UTF-8",
       "M-^[2J C1 in UTF-8"},
      {"\xc2\x85", "M-^E"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x96\xa8",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x96\xa8"},
      {"caf\xe9 latin-1", "caf\xe9 latin-1"},
      {"\xc2", "\xc2"},                 // a cut sequence is no control
      {"\xe0\x80\x9b", "\xe0M-^@M-^["}, // overlong: byte by byte
  };
  for (const Case &c : cases)
    EXPECT_EQ(VisibleTerminalText(c.text), c.shown) << c.text;
}

// The document name in the alert carries escape sequences; alice's terminal must show them in
// caret form and receive no ESC byte at all.
TEST_F(NetworkMessages, EscapeSequencesInADocumentNameReachTheTerminalVisible) {
  contact(1, "alice", 1023);
  EXPECT_EQ(alerting::SendNetworkMessageFromFile(raise(1, "Job \x1b]0;pwned\x07\x1b[2J done")), 1);
  std::string shown = alice_.readUntil("done");
  EXPECT_NE(shown.find("Job ^[]0;pwned^G^[[2J done"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

} // namespace
