// Pushes to consoles under attack: consoles that never answer must not hold
// up whoever raises a message, nor the other consoles for long; a console
// that keeps failing is removed; one address cannot fill the table; and a
// full queue gives up activity lines before alerts.
#include "console/activity.h"
#include "console/console_state.h"
#include "console/console_table.h"
#include "console/frame.h"
#include "console/requests.h"
#include "tests/console/console_environment.h"
#include "tests/console/fake_console.h"

#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <regex>

namespace {

using namespace vltr;
using namespace std::chrono_literals;
using vltr::test::consoleRequest;
using vltr::test::countText;
using vltr::test::FakeConsole;
using vltr::test::ServiceEnvironment;
using vltr::test::SilentPort;
using Clock = std::chrono::steady_clock;

std::size_t tableSize() {
  std::lock_guard lock(console::consoleState().lock);
  return console::consoleState().consoles.size();
}

bool registered(const std::string &address, int port) {
  return ManageConsoleClient(console::kConsoleFind, address, port) == 1;
}

void raiseAlert(const std::string &title) {
  ManageConsoleClient(console::kConsoleNotifyAlert, "", 0, "09/12/2026 15:04:05", title, "text");
}

// The titles of the alerts a console received, in order.
std::vector<std::string> alertTitles(const FakeConsole &console) {
  std::vector<std::string> titles;
  for (const std::string &message : console.messagesOfType(8)) {
    std::size_t end = message.rfind("##");
    std::size_t start = message.rfind("##", end - 1);
    titles.push_back(message.substr(start + 2, end - start - 2));
  }
  return titles;
}

// The messages the log says were dropped from full queues, added up.
int droppedAsLogged(const std::string &log) {
  const std::regex line("(\\d+) console messages were dropped because the queue of messages to a "
                        "console was full \\(1000 messages\\)");
  int dropped = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    dropped += std::stoi((*it)[1]);
  return dropped;
}

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Sixty-four consoles that never answer, eight from each of eight
// addresses: an alert, the start announcement, an activity line and a
// registration (what a web worker does) each return at once, and a working
// console gets its alerts without waiting for the silent ones.
TEST(ConsolePushes, NobodyWaitsForConsolesThatNeverAnswer) {
  ServiceEnvironment env;
  FakeConsole working;
  std::vector<std::unique_ptr<SilentPort>> silent;
  for (int a = 1; a <= 8; ++a) {
    const std::string address = "127.0.0." + std::to_string(20 + a);
    for (int k = 0; k < 8; ++k) {
      silent.push_back(std::make_unique<SilentPort>(address));
      ASSERT_EQ(
          ManageConsoleClient(console::kConsoleRegisterActivity, address, silent.back()->port()),
          1);
    }
  }
  ASSERT_EQ(ManageConsoleClient(console::kConsoleRegister, "127.0.0.1", working.port()), 1);

  struct Step {
    const char *what;
    std::function<void()> run;
  } steps[] = {
      {"an alert", [] { raiseAlert("first alert"); }},
      {"the start announcement", [] { ManageConsoleClient(console::kConsoleNotifyStarted); }},
      {"an activity line",
       [] { console::ReportConsoleActivity(runtime::kActivityWebServer, "a line"); }},
      {"a registration",
       [&] { ManageConsoleClient(console::kConsoleReregister, "127.0.0.1", working.port()); }},
      {"another alert", [] { raiseAlert("second alert"); }},
  };
  for (const Step &step : steps) {
    Clock::time_point start = Clock::now();
    step.run();
    EXPECT_LT(since(start), 100ms) << step.what;
  }
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(test::waitFor([&] { return alertTitles(working).size() == 2; }, 20s));
  EXPECT_LT(since(start), 1s) << "the working console waited for the silent ones";
  EXPECT_EQ(alertTitles(working), (std::vector<std::string>{"first alert", "second alert"}));
}

// A console is removed once it has failed kConsoleFailureLimit pushes in a
// row, or at once when it refuses the connection; a push it takes in
// between starts the count again. Its removal is logged once, and the
// working console misses nothing.
TEST(ConsolePushes, ConsolesThatKeepFailingAreRemoved) {
  const std::string refusedLine = "refused the connection and has been removed from the console "
                                  "table";
  const std::string failedLine = "could not be sent 3 messages in a row and has been removed "
                                 "from the console table";
  struct Case {
    const char *name;
    bool refusing;
    // Before each alert: admit one push through the silent port first.
    std::vector<bool> admitBefore;
    std::size_t removedAfter; // alerts
    std::string logged;
  } cases[] = {
      {"refusing", true, {false}, 1, refusedLine},
      {"silent", false, {false, false, false}, 3, failedLine},
      {"silent, one push taken between",
       false,
       {false, false, true, false, false, false},
       6,
       failedLine},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServiceEnvironment env;
    FakeConsole working;
    FakeConsole refusing;
    SilentPort silent;
    refusing.stop();
    const int badPort = c.refusing ? refusing.port() : silent.port();
    ASSERT_EQ(ManageConsoleClient(console::kConsoleRegister, "127.0.0.1", working.port()), 1);
    ASSERT_EQ(ManageConsoleClient(console::kConsoleRegisterActivity, "127.0.0.1", badPort), 1);
    for (std::size_t n = 1; n <= c.admitBefore.size(); ++n) {
      if (c.admitBefore[n - 1])
        silent.admitOne();
      raiseAlert("alert " + std::to_string(n));
      ASSERT_TRUE(console::FlushConsolePushes(5s));
      EXPECT_EQ(registered("127.0.0.1", badPort), n < c.removedAfter) << "after alert " << n;
    }
    raiseAlert("after the removal");
    ASSERT_TRUE(console::FlushConsolePushes(5s));
    EXPECT_EQ(countText(env.logText(), "The client at address 127.0.0.1 on port " +
                                           std::to_string(badPort) + " " + c.logged),
              1u)
        << env.logText();
    // Pushed, though the console may not have stored the last one yet.
    EXPECT_TRUE(
        test::waitFor([&] { return alertTitles(working).size() == c.admitBefore.size() + 1; }, 10s))
        << alertTitles(working).size();
    std::lock_guard lock(console::consoleState().lock);
    EXPECT_EQ(console::consoleState().activityClients, 0);
  }
}

// Registrations beyond the share of one address (one /64 network for IPv6)
// are refused with the registration-failed reply, so that a console of
// another address, registered first, is not pushed out of a full table.
TEST(ConsolePushes, OneAddressCannotFillTheTable) {
  struct Case {
    const char *name;
    std::function<std::string(int)> attacker; // the address of the n-th registration
    std::string neighbour;                    // a bystander address not counted with it
  } cases[] = {
      {"IPv4", [](int) { return std::string("10.9.9.9"); }, "10.9.9.10"},
      {"IPv6 from one /64", [](int n) { return "2001:db8:0:1::" + std::to_string(n % 9000 + 1); },
       "2001:db8:0:2::1"},
  };
  const std::string refusal = "An error prevented Console client registration. Please try again "
                              "later";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServiceEnvironment env;
    ASSERT_EQ(ManageConsoleClient(console::kConsoleRegister, "10.0.0.1", 4000), 1);
    const int attempts = static_cast<int>(console::kConsoleTableLimit) + 10;
    int accepted = 0;
    for (int n = 0; n < attempts; ++n)
      accepted += ManageConsoleClient(console::kConsoleRegister, c.attacker(n), 10000 + n);
    EXPECT_EQ(accepted, static_cast<int>(console::kConsolesPerAddressLimit));
    EXPECT_TRUE(registered("10.0.0.1", 4000)) << "the first console was pushed out";
    EXPECT_EQ(tableSize(), console::kConsolesPerAddressLimit + 1);
    // A console the table knows already re-registers as before.
    EXPECT_EQ(ManageConsoleClient(console::kConsoleReregister, c.attacker(0), 10000), 1);
    EXPECT_EQ(ManageConsoleClient(console::kConsoleRegister, c.neighbour, 4000), 1);

    // Over the wire: both kinds of registration get the refusal.
    for (int request : {5, 23}) {
      console::ConsoleReply reply;
      ASSERT_EQ(
          ProcessConsoleMessage(consoleRequest(request, "20000"), c.attacker(attempts), &reply), 1);
      EXPECT_EQ(reply.type, 2) << request;
      EXPECT_EQ(reply.text, refusal) << request;
    }
    EXPECT_NE(env.logText().find("Console client registration from the client at address " +
                                 c.attacker(attempts) +
                                 " on port 20000 is refused. The address already has 8 "
                                 "registered consoles"),
              std::string::npos)
        << env.logText().substr(0, 2000);
  }
}

// A console gets alerts and activity lines in the order they were raised,
// also while a console that never answers slows every push down.
TEST(ConsolePushes, MessagesArriveInTheOrderRaised) {
  ServiceEnvironment env;
  FakeConsole working;
  SilentPort silent;
  ASSERT_EQ(ManageConsoleClient(console::kConsoleRegisterActivity, "127.0.0.1", working.port()), 1);
  ASSERT_EQ(ManageConsoleClient(console::kConsoleRegister, "127.0.0.1", silent.port()), 1);
  std::vector<std::string> raised;
  for (int n = 1; n <= 40; ++n) {
    raised.push_back("alert " + std::to_string(n));
    raiseAlert(raised.back());
    ManageConsoleClient(console::kConsoleActivityLine, "", 0, "line " + std::to_string(n));
  }
  ASSERT_TRUE(test::waitFor([&] { return alertTitles(working).size() == raised.size(); }, 30s));
  EXPECT_EQ(alertTitles(working), raised);
  std::vector<std::string> messages = working.messages();
  for (std::size_t i = 0; i + 1 < messages.size(); i += 2) {
    EXPECT_NE(messages[i].find("##alert " + std::to_string(i / 2 + 1) + "##"), std::string::npos)
        << i;
    EXPECT_NE(messages[i + 1].find("line " + std::to_string(i / 2 + 1)), std::string::npos) << i;
  }
}

// A console that does not answer holds up its own messages only: when its
// queue is full, new activity lines are dropped and the oldest queued
// activity lines make room for alerts, and the drops are logged with their
// number; a working console meanwhile gets every message.
TEST(ConsolePushes, AFullQueueGivesUpActivityLinesBeforeAlerts) {
  ServiceEnvironment env;
  FakeConsole working;
  SilentPort silent;
  ASSERT_EQ(ManageConsoleClient(console::kConsoleRegisterActivity, "127.0.0.1", working.port()), 1);
  ASSERT_EQ(ManageConsoleClient(console::kConsoleRegisterActivity, "127.0.0.1", silent.port()), 1);
  raiseAlert("holding the silent console");
  // Taken for both consoles together: the silent one's is now on its way.
  ASSERT_TRUE(test::waitFor([&] { return alertTitles(working).size() == 1; }));
  const int lines = static_cast<int>(console::kPushQueueLimit) + 5;
  for (int n = 1; n <= lines; ++n)
    ManageConsoleClient(console::kConsoleActivityLine, "", 0, "line " + std::to_string(n) + ".");
  for (const char *title : {"alert A", "alert B", "alert C"})
    raiseAlert(title);

  {
    console::ConsoleSender &sender = console::consoleSender();
    std::lock_guard lock(sender.lock);
    auto outbox = sender.outboxes.find(console::OutboxKey({"127.0.0.1", silent.port()}));
    ASSERT_NE(outbox, sender.outboxes.end());
    const std::deque<console::QueuedMessage> &waiting = outbox->second.waiting;
    ASSERT_GE(waiting.size(), 4u);
    // Lines 1 to 3 made room for the alerts, the last five never got in;
    // a slow machine may have taken the next line since.
    const std::size_t taken = console::kPushQueueLimit - waiting.size();
    EXPECT_LT(taken, 2u);
    EXPECT_NE(waiting.front().frame->find("line " + std::to_string(4 + taken) + "."),
              std::string::npos)
        << *waiting.front().frame;
    const std::size_t last = waiting.size() - 1;
    EXPECT_NE(waiting[last - 3].frame->find("line 1000."), std::string::npos);
    EXPECT_NE(waiting[last - 2].frame->find("##alert A##"), std::string::npos);
    EXPECT_NE(waiting[last - 1].frame->find("##alert B##"), std::string::npos);
    EXPECT_NE(waiting[last].frame->find("##alert C##"), std::string::npos);
  }

  ASSERT_TRUE(test::waitFor([&] { return alertTitles(working).size() == 4; }, 30s))
      << alertTitles(working).size();
  EXPECT_EQ(alertTitles(working), (std::vector<std::string>{"holding the silent console", "alert A",
                                                            "alert B", "alert C"}));
  EXPECT_TRUE(test::waitFor([&] { return !registered("127.0.0.1", silent.port()); }, 10s));
  ASSERT_TRUE(console::FlushConsolePushes(10s)) << "the removed console's queue went with it";
  // The working console gets every line, unless a slow machine let the
  // burst fill its queue too; either way each line is delivered or counted
  // as dropped. Reported as they happen (at most every ten seconds) and
  // when all is sent.
  const std::vector<std::string> delivered = working.messagesOfType(25);
  EXPECT_GE(delivered.size(), console::kPushQueueLimit);
  const int droppedForWorking = lines - static_cast<int>(delivered.size());
  EXPECT_TRUE(test::waitFor([&] {
    return droppedAsLogged(env.logText()) == 8 + droppedForWorking;
  })) << droppedForWorking
      << "\n"
      << env.logText().substr(0, 3000);
}

} // namespace
