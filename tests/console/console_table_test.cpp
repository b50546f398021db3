// The console table over real TCP: registration, pushes to each console's
// own port, activity lines, dropping unreachable consoles, and the cache.
// Pushes leave through the sender; a test waits for them where it looks at
// their effect.
#include "console/activity.h"
#include "console/console_state.h"
#include "console/console_table.h"
#include "console/frame.h"
#include "tests/console/console_environment.h"
#include "tests/console/fake_console.h"

#include <gtest/gtest.h>

namespace {

using namespace vltr;
using vltr::test::FakeConsole;
using vltr::test::ServiceEnvironment;

// A snapshot of the console table: its record count, the activity-client count, and whether
// activity lines are wanted.
struct TableView {
  std::size_t count = 0;
  int activityClients = 0;
  bool gate = false;
};

// All three values are read under the console-state lock, so they come from the same moment.
TableView table() {
  std::lock_guard lock(vltr::console::consoleState().lock);
  console::ConsoleState &state = console::consoleState();
  return {state.consoles.size(), state.activityClients, runtime::ActivityWanted()};
}

TEST(ConsoleTable, RegistrationIsKeyedByAddressIgnoringCaseAndPort) {
  ServiceEnvironment env;
  // The re-registration in other letter case finds the same record, so the count stays 1.
  EXPECT_EQ(ManageConsoleClient(console::kConsoleRegister, "console-a", 4000), 1);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleReregister, "CONSOLE-A", 4000), 1);
  EXPECT_EQ(table().count, 1u);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "Console-A", 4000), 1);
  // The same address on another port is a separate console.
  EXPECT_EQ(ManageConsoleClient(console::kConsoleRegister, "console-a", 4001), 1);
  EXPECT_EQ(table().count, 2u);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "console-b", 4000), 0);
  // Addresses are kept to 31 characters; a long one is still one console.
  std::string longAddress(40, 'h');
  // Both calls use the same shortened key, so the count goes from 2 to 3, not 4.
  ManageConsoleClient(console::kConsoleRegister, longAddress, 4000);
  ManageConsoleClient(console::kConsoleRegister, longAddress, 4000);
  EXPECT_EQ(table().count, 3u);
  // An unknown request code returns 0.
  EXPECT_EQ(console::ManageConsoleClient(4711, "console-a", 4000), 0);
}

TEST(ConsoleTable, RegistrationsNeedAPortAConsoleCanListenOn) {
  ServiceEnvironment env;
  // Port 0, negatives and anything above 65535 are refused by both kinds of registration, and
  // nothing is stored.
  for (int port : {0, -1, 65536, 2147483647}) {
    EXPECT_EQ(ManageConsoleClient(console::kConsoleRegister, "10.0.0.5", port), 0) << port;
    EXPECT_EQ(ManageConsoleClient(console::kConsoleRegisterActivity, "10.0.0.5", port), 0) << port;
  }
  EXPECT_EQ(table().count, 0u);
  EXPECT_EQ(table().activityClients, 0);
  // The bounds 1 and 65535 are accepted.
  EXPECT_EQ(ManageConsoleClient(console::kConsoleRegister, "10.0.0.5", 65535), 1);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleRegister, "10.0.0.5", 1), 1);
  EXPECT_EQ(table().count, 2u);
}

// A full table makes room by dropping the console heard from longest ago,
// not the newest and not simply the first registered.
TEST(ConsoleTable, FullTableDropsTheLongestIdleConsole) {
  ServiceEnvironment env;
  const int limit = static_cast<int>(console::kConsoleTableLimit);
  // As many addresses as their share of the table takes.
  const int perAddress = static_cast<int>(console::kConsolesPerAddressLimit);
  for (int n = 0; n < limit; ++n)
    ASSERT_EQ(ManageConsoleClient(console::kConsoleRegister,
                                  "10.1." + std::to_string(n / perAddress) + ".1", 2000 + n),
              1);
  // Making 2007 an activity console also checks that its eviction brings activityClients back to
  // 0.
  ManageConsoleClient(console::kConsoleRegisterActivity, "10.1.0.1", 2007);
  {
    std::lock_guard lock(console::consoleState().lock);
    // Console 2007 was last heard from long ago; the tick count has wrapped
    // since the others registered.
    for (console::ConsoleRecord &record : console::consoleState().consoles)
      record.lastSeen = 5;
    console::consoleState().consoles[7].lastSeen = 5u - 600'000u;
  }
  EXPECT_EQ(ManageConsoleClient(console::kConsoleRegister, "10.2.0.2", 3000), 1);
  EXPECT_EQ(table().count, console::kConsoleTableLimit);
  EXPECT_EQ(table().activityClients, 0);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "10.1.0.1", 2007), 0);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "10.2.0.2", 3000), 1);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "10.1.0.1", 2000), 1);
  EXPECT_NE(env.logText().find("The console table is full (256 consoles). The client at address "
                               "10.1.0.1 on port 2007, idle for the longest time, has been "
                               "removed to make room for the client at address 10.2.0.2"),
            std::string::npos)
      << env.logText();
  // A console already known re-registers without pushing anyone out.
  EXPECT_EQ(ManageConsoleClient(console::kConsoleRegister, "10.2.0.2", 3000), 1);
  // The known console's second registration does not log the full table again.
  EXPECT_EQ(vltr::test::countText(env.logText(), "The console table is full"), 1u);
}

TEST(ConsoleTable, ActivityCountCannotDrift) {
  ServiceEnvironment env;
  // The start is announced first, so the gate checked below can open.
  ManageConsoleClient(console::kConsoleNotifyStarted);
  // An unknown console that asks for activity lines gets a record.
  ManageConsoleClient(console::kConsoleRegisterActivity, "10.0.0.9", 5000);
  EXPECT_EQ(table().count, 1u);
  // A second activity request from the same console is not counted twice.
  ManageConsoleClient(console::kConsoleRegisterActivity, "10.0.0.9", 5000);
  EXPECT_EQ(table().activityClients, 1);
  EXPECT_TRUE(table().gate);
  // Deregistering twice leaves the count at 0, not below, and the gate closes.
  ManageConsoleClient(console::kConsoleDeregisterActivity, "10.0.0.9", 5000);
  ManageConsoleClient(console::kConsoleDeregisterActivity, "10.0.0.9", 5000);
  EXPECT_EQ(table().activityClients, 0);
  EXPECT_FALSE(table().gate);
  // Deregistering an unknown console still returns 1, but it is logged.
  EXPECT_EQ(ManageConsoleClient(console::kConsoleDeregisterActivity, "10.0.0.10", 1), 1);
  EXPECT_NE(env.logText().find("Cannot locate client entry for RT request"), std::string::npos);
}

TEST(ConsoleTable, PushesStartStopAndAlertsToEveryConsole) {
  ServiceEnvironment env;
  FakeConsole first;
  FakeConsole second;
  ManageConsoleClient(console::kConsoleRegister, "127.0.0.1", first.port());
  ManageConsoleClient(console::kConsoleRegister, "127.0.0.1", second.port());

  // Each console should receive exactly three frames in this order: start (21), alert (8) and
  // stopping (15).
  ManageConsoleClient(console::kConsoleNotifyStarted);
  ManageConsoleClient(console::kConsoleNotifyAlert, "", 0, "09/12/2026 15:04:05", "Printer Error",
                      "The printer is jammed");
  ManageConsoleClient(console::kConsoleNotifyStopping);

  std::string product = "Velorin Trelli Print Queue Monitor";
  for (FakeConsole *console : {&first, &second}) {
    // The stopping frame is the last one pushed, so once it arrives all three have.
    ASSERT_TRUE(console->waitForMessageContaining("##15##"));
    std::vector<std::string> messages = console->messages();
    ASSERT_EQ(messages.size(), 3u);
    // The payload starts with the computer name set by ServiceEnvironment and the product name,
    // with every field joined by "##".
    EXPECT_EQ(messages[0], console::GenerateOutboundConsoleMessage(21, "TESTHOST##" + product));
    EXPECT_EQ(messages[1], console::GenerateOutboundConsoleMessage(
                               8, "TESTHOST##" + product +
                                      "##09/12/2026 15:04:05##Printer Error##The "
                                      "printer is jammed"));
    EXPECT_EQ(messages[2], console::GenerateOutboundConsoleMessage(15, "TESTHOST##" + product));
  }
}

TEST(ConsoleTable, UnreachableConsoleIsDroppedAtTheNextBroadcast) {
  ServiceEnvironment env;
  FakeConsole reachable;
  FakeConsole gone;
  ManageConsoleClient(console::kConsoleNotifyStarted);
  ManageConsoleClient(console::kConsoleRegisterActivity, "127.0.0.1", gone.port());
  ManageConsoleClient(console::kConsoleRegister, "127.0.0.1", reachable.port());
  // The stopped console refuses the alert push, which removes its record together with its
  // activity count and closes the gate; the flush waits until the sender has tried it.
  gone.stop();
  ManageConsoleClient(console::kConsoleNotifyAlert, "", 0, "t", "title", "text");
  ASSERT_TRUE(console::FlushConsolePushes(std::chrono::seconds(10)));
  EXPECT_EQ(table().count, 1u);
  EXPECT_EQ(table().activityClients, 0);
  EXPECT_FALSE(table().gate);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "127.0.0.1", reachable.port()), 1);
  EXPECT_NE(env.logText().find("Unable to send console message to client 127.0.0.1 on port " +
                               std::to_string(gone.port()) +
                               ". Cannot connect to the client. Error "),
            std::string::npos);
}

TEST(ConsoleTable, ActivityLinesGoOnlyToActivityConsolesAfterTheStart) {
  ServiceEnvironment env;
  FakeConsole watcher;
  FakeConsole plain;
  ManageConsoleClient(console::kConsoleRegister, "127.0.0.1", plain.port());
  ManageConsoleClient(console::kConsoleRegisterActivity, "127.0.0.1", watcher.port());

  // Published before the start, so it must never reach the watcher.
  runtime::PublishActivity(runtime::kActivityAlertNotify, "before the start");
  ManageConsoleClient(console::kConsoleNotifyStarted);
  runtime::PublishActivity(runtime::kActivityAlertNotify, "Triggering alert Printer Error");

  ASSERT_TRUE(watcher.waitForMessageContaining("Triggering alert Printer Error"));
  // Type 25 frames are activity lines.
  std::vector<std::string> lines = watcher.messagesOfType(25);
  for (const std::string &line : lines)
    EXPECT_EQ(line.find("before the start"), std::string::npos);
  // The start banner of the table comes first, then the line itself.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(std::string(136, '-')), std::string::npos);
  EXPECT_NE(lines[1].find("[Console Handler]   *** The Trelli Monitor has started/restarted ***"),
            std::string::npos);
  std::string prefix = "TESTHOST##Velorin Trelli Print Queue Monitor## ## ##";
  EXPECT_NE(lines[2].find(prefix), std::string::npos);
  EXPECT_NE(lines[2].find("   [Alert/Notify]   Triggering alert Printer Error"), std::string::npos);

  // The push to the plain console has been sent, but its listener may not
  // have stored it yet.
  ASSERT_TRUE(
      test::waitFor([&] { return !plain.messagesOfType(21).empty(); }, std::chrono::seconds(10)));
  // The plain console gets the start frame but no activity lines.
  EXPECT_TRUE(plain.messagesOfType(25).empty());
  EXPECT_EQ(plain.messagesOfType(21).size(), 1u);
}

TEST(ConsoleTable, CacheKeepsAddressAndPortAcrossAStop) {
  ServiceEnvironment env;
  FakeConsole reachable;
  FakeConsole unreachable;
  int unreachablePort = unreachable.port();
  unreachable.stop();
  ManageConsoleClient(console::kConsoleRegister, "127.0.0.1", reachable.port());
  ManageConsoleClient(console::kConsoleRegisterActivity, "127.0.0.1", unreachablePort);
  // The stop request writes one "address,port" line per console into PRQ-Console.dat, unreachable
  // ones included, and empties the table.
  ManageConsoleClient(console::kConsoleStopped);
  EXPECT_EQ(table().count, 0u);
  EXPECT_EQ(test::readFile(env.home() + "/PRQ-Console.dat"),
            "127.0.0.1," + std::to_string(reachable.port()) + "\n127.0.0.1," +
                std::to_string(unreachablePort) + "\n");

  // Reachable consoles come back; an activity mark is taken whether or not
  // the console answers; a port of 0 is skipped.
  test::writeFile(env.home() + "/PRQ-Console.dat",
                  "127.0.0.1," + std::to_string(reachable.port()) + "\n127.0.0.1," +
                      std::to_string(unreachablePort) + "\n10.1.1.1,0,RTActivity\n127.0.0.1," +
                      std::to_string(unreachablePort) + ",rtactivity\n");
  // Loading gives two records: the reachable console and the unreachable port, whose two lines
  // become one record. Its lower-case rtactivity mark still counts as one activity client, and the
  // port 0 line adds nothing.
  ManageConsoleClient(console::kConsoleLoadCache);
  EXPECT_EQ(table().count, 2u);
  EXPECT_EQ(table().activityClients, 1);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "127.0.0.1", reachable.port()), 1);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "10.1.1.1", 0), 0);
}

TEST(ConsoleTable, StartAndStopAnnouncementsForTheWebServer) {
  ServiceEnvironment env;
  FakeConsole console;
  test::writeFile(env.home() + "/PRQ-Console.dat",
                  "127.0.0.1," + std::to_string(console.port()) + "\n");
  // The start announcement loads the cache and pushes the start frame (21); the stop announcement
  // pushes 15, empties the table and writes the same cache line back.
  console::AnnounceMonitorStartToConsoles();
  ASSERT_TRUE(console.waitForMessageContaining("##21##"));
  console::AnnounceMonitorStopToConsoles();
  ASSERT_TRUE(console.waitForMessageContaining("##15##"));
  EXPECT_EQ(table().count, 0u);
  EXPECT_EQ(test::readFile(env.home() + "/PRQ-Console.dat"),
            "127.0.0.1," + std::to_string(console.port()) + "\n");
}

TEST(ConsoleTable, NothingIsPushedWhileConsoleSupportIsOff) {
  ServiceEnvironment env;
  base::processState().settings.enableConsoleSupport = false;
  FakeConsole console;
  test::writeFile(env.home() + "/PRQ-Console.dat",
                  "127.0.0.1," + std::to_string(console.port()) + "\n");
  // With support off, the cached console is not loaded or pushed to.
  console::AnnounceMonitorStartToConsoles();
  EXPECT_EQ(table().count, 0u);
  // The process state is shared, so the flag is set back before the test ends.
  base::processState().settings.enableConsoleSupport = true;
}

} // namespace
