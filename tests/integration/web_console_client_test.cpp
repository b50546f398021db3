// vlTRConsole against a real vlTRPrintQ /TRACE: it registers through the
// web port, prints a jammed printer's alert as the monitor pushes it, then
// the stop notice, and ends on Ctrl-C.
#include "tests/integration/service_fixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vltr::test;

namespace {

// Both consoles share one service run. The plain console must get the alert and the stop notice
// but no activity lines, while the watcher, started with --activity, gets the activity banner and
// the alert too. The order is load-bearing: each console connects only after the log shows the web
// server listening, and the consoles are signalled only after the service has exited.
TEST(WebConsoleClient, PrintsTheJamAlertAndTheStop) {
  ServiceInstallation install;
  TempDir spoolDir;
  const std::string spool = spoolDir.file("spool");
  // Every call puts the simulator tool and this test's spool path in front of the given arguments,
  // so it acts on the same simulated spooler that the service reads through "sim:" + spool. Only
  // the exit code is returned.
  auto simSpool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {builtProgram("tools/vlTRSimSpool"), spool});
    return runProcess(args).exitCode;
  };
  // The printer has to exist in the spool before the service starts, because the monitored-printer
  // keys written below name it.
  ASSERT_EQ(simSpool({"add-printer", "Jammy"}), 0);
  const int port = freeLoopbackPort();
  install.writeRegistry({{"PrintSpooler", ServiceInstallation::text("sim:" + spool)},
                         {"PrinterInterval", ServiceInstallation::number(1)},
                         {"EnableWebReports", ServiceInstallation::number(1)},
                         {"EnableConsoleSupport", ServiceInstallation::number(1)},
                         {"WebSessionLogon", ServiceInstallation::number(3)}});
  // The check keys go at the end of the registry file that writeRegistry has just written, so the
  // file holds both sets.
  writeFile(install.path("registry.reg"),
            readFile(install.path("registry.reg")) +
                monitoredPrinterKeys(1, {.printer = "Jammy", .check = "Check Error Conditions"}));
  // The consoles below connect to the port written here.
  writeFile(install.home() + "/vlTRWebServer.ini",
            "[TrelliPrintQ]\nPort=" + std::to_string(port) + "\n");

  ChildProcess service({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_TRUE(install.waitForLog("The web server is now listening for inbound requests"))
      << install.logText();
  // This console has to be registered before the watcher starts and before the fault is set, or it
  // could miss the pushed alert.
  ChildProcess console({builtProgram("tools/vlTRConsole"), "127.0.0.1", std::to_string(port)});
  ASSERT_TRUE(waitFor([&] {
    return console.out().find("Registered with the monitor") != std::string::npos;
  })) << console.out()
      << console.err();

  ChildProcess watcher(
      {builtProgram("tools/vlTRConsole"), "127.0.0.1", std::to_string(port), "--activity"});
  EXPECT_TRUE(waitFor([&] {
    return watcher.out().find("Run time Activity Information Enabled") != std::string::npos;
  })) << watcher.out()
      << watcher.err();

  // The fault is set only after both consoles are registered, so the alert can only reach them as
  // a pushed message.
  ASSERT_EQ(simSpool({"set-status", "Jammy", "0x8"}), 0);
  EXPECT_TRUE(waitFor([&] { return console.out().find("ALERT ") != std::string::npos; },
                      std::chrono::seconds(30)))
      << console.out() << install.logText();
  EXPECT_NE(console.out().find("Jammy"), std::string::npos) << console.out();

  // The stop notice is looked for only after the service has exited with 0 within the 60 seconds.
  service.signal(SIGINT);
  EXPECT_EQ(service.wait(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(waitFor([&] { return console.out().find("is stopping") != std::string::npos; }))
      << console.out();
  EXPECT_EQ(console.out().find("Run time Activity"), std::string::npos)
      << "activity lines only for the console that asked";
  EXPECT_NE(watcher.out().find("ALERT "), std::string::npos);
  watcher.signal(SIGINT);
  EXPECT_EQ(watcher.wait(std::chrono::seconds(10)), 0) << watcher.err();
  // Deregistered is checked after the console has exited, so its output is complete by then.
  console.signal(SIGINT);
  EXPECT_EQ(console.wait(std::chrono::seconds(10)), 0) << console.err();
  EXPECT_NE(console.out().find("Deregistered"), std::string::npos);
}

TEST(WebConsoleClient, HelpAndRefusals) {
  ProcessResult help = runProcess({builtProgram("tools/vlTRConsole"), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: vlTRConsole HOST PORT [--activity]"), std::string::npos);
  // A missing port and a port of 0 are both usage errors and exit with 64, which keeps them apart
  // from the connection failure's 1 below.
  EXPECT_EQ(runProcess({builtProgram("tools/vlTRConsole"), "host"}).exitCode, 64);
  EXPECT_EQ(runProcess({builtProgram("tools/vlTRConsole"), "host", "0"}).exitCode, 64);
  // freeLoopbackPort gives a port with no listener, so the connect fails.
  ProcessResult nobody = runProcess(
      {builtProgram("tools/vlTRConsole"), "127.0.0.1", std::to_string(freeLoopbackPort())});
  EXPECT_EQ(nobody.exitCode, 1);
  EXPECT_NE(nobody.err.find("vlTRConsole: cannot connect to 127.0.0.1"), std::string::npos)
      << nobody.err;
}

} // namespace
