// vlTRPrintQ as a real process in trace mode: command line, banner, start-up
// refusals, directory cleaning, the warm-up wait and shutdown.
#include "tests/integration/service_fixture.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace vltr::test;

namespace {

const std::string kRunning = "The Velorin/Trelli Print Queue Monitor is now running";
// The last line of an ordered shutdown, looked for in several tests below.
const std::string kShutDown = "---------------- Trelli Monitor Shutdown Complete ----------------";

// Starts trace mode, waits until it runs, stops it with SIGINT and returns
// its exit code; the output stays readable in child.
int runUntilRunningThenInterrupt(ChildProcess &child, const ServiceInstallation &install) {
  // The startup wait is only an EXPECT, so SIGINT is sent even when startup never completes, and
  // the caller's check of the exit code then reports the failure.
  EXPECT_TRUE(install.waitForLog("Startup Complete")) << child.out() << child.err();
  child.signal(SIGINT);
  return child.wait(std::chrono::seconds(60));
}

TEST(ServiceCommandLine, UnrecognisedArgumentIsLoggedAndExitsOne) {
  ServiceInstallation install;
  install.writeRegistry();
  // Only the first argument is judged; it must be named in the log line, and the run must exit
  // with 1.
  ProcessResult result = install.service({"/frobnicate", "second"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(install.logText().find(
                "vlTRSvc main: The Trelli Monitor was started with an unrecognised parameter - "
                "/frobnicate"),
            std::string::npos)
      << install.logText();
}

TEST(ServiceCommandLine, RunByHandWithoutArgumentFailsTheDispatcher) {
  ServiceInstallation install;
  install.writeRegistry();
  // With no argument the program tries to start as a service. Run directly, it fails with the
  // dispatcher error and exits 1.
  ProcessResult result = install.service({});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(install.logText().find("Call to StartServiceCtrlDispatcher failed. Error: 1063"),
            std::string::npos)
      << install.logText();
}

TEST(ServiceTraceMode, BannerProgressAndOneStopForTwoInterrupts) {
  ServiceInstallation install;
  install.writeRegistry();
  // The switch may stand anywhere in the first argument, in any case.
  ChildProcess child({install.servicePath(), "xx/tracefull", "ignored"}, install.env());
  ASSERT_TRUE(install.waitForLog("Startup Complete")) << child.out() << child.err();
  // The first SIGINT starts the stop. Waiting for "Stopping the Service" makes the second SIGINT
  // arrive during that stop, and the counts below require that it causes no second stop.
  child.signal(SIGINT);
  ASSERT_TRUE(
      waitFor([&] { return child.out().find("Stopping the Service") != std::string::npos; }));
  child.signal(SIGINT);
  ASSERT_EQ(child.wait(std::chrono::seconds(60)), 0) << child.err();

  std::string out = child.out();
  // The banner is 70 stars, a space, the title and instructions, then 70 stars again.
  std::string stars(70, '*');
  std::string banner = "\n" + stars +
                       " \n\nVelorin/Trelli (Print Queue) Monitor\n\n"
                       "The monitor has been started in trace mode. To stop,\n"
                       "hit CTRL-C, CTRL-BRK, or close this window\n\n" +
                       stars + "\n\n";
  // rfind from position 0 checks for a prefix, so the banner must be the very first output.
  EXPECT_EQ(out.rfind(banner, 0), 0u) << out;
  // The child's output goes to a pipe, so no terminal title escape may appear in it.
  EXPECT_EQ(out.find("\033]0;"), std::string::npos) << "title escape written to a non-terminal";
  // Each progress line must appear exactly once, even with two interrupts.
  for (const char *line : {" - The Velorin/Trelli Print Queue Monitor is starting - please wait\n",
                           " - The Velorin/Trelli Print Queue Monitor is now running\n",
                           " - The Velorin/Trelli Print Queue Monitor is shutting down\n",
                           " - The Velorin/Trelli Print Queue Monitor has now shut down\n"})
    EXPECT_EQ(countOccurrences(out, line), 1u) << line << out;
  EXPECT_EQ(countOccurrences(out, " - Stopping the Service. Please wait ...\n"), 1u) << out;

  std::string log = install.logText();
  // Start-up and shutdown must each be logged with their banners and success lines.
  for (const char *line :
       {"---------------- Velorin/Trelli Print Queue Monitor v4.2 - February, 2007 is starting "
        "----------------",
        "Velorin/Trelli Print Queue Monitor v4.2 - February, 2007 is starting",
        "The Velorin/Trelli Print Queue Monitor started successfully",
        "---------------- Trelli Monitor Startup Complete ----------------",
        "The Velorin/Trelli Print Queue Monitor is being shut down",
        "The Velorin/Trelli Print Queue Monitor shut down successfully", kShutDown.c_str()})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Two workers with no contacts and no web reports, each ended by the stop event.
  EXPECT_EQ(countOccurrences(log, "Worker thread ended: "), 2u) << log;
}

TEST(ServiceTraceMode, SigtermStopsLikeCtrlC) {
  ServiceInstallation install;
  install.writeRegistry();
  ChildProcess child({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_TRUE(install.waitForLog("Startup Complete"));
  // SIGTERM must give the same result as CTRL-C: exit 0 and a completed shutdown.
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0);
  EXPECT_NE(install.logText().find(kShutDown), std::string::npos);
}

TEST(ServiceTraceMode, OptionalWorkersStartWhenConfigured) {
  ServiceInstallation install;
  // Turning on web reports and giving one contact with a daily report adds optional workers. All
  // five named workers must end by name, and none may be logged as timed out.
  install.writeRegistry({{"EnableWebReports", ServiceInstallation::number(1)}}, {},
                        "\"EMail1\"=\"ops@example.com\"\n\"EMailLevel1\"=dword:00000000\n"
                        "\"DailyReport1\"=dword:00000001\n");
  ChildProcess child({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_EQ(runUntilRunningThenInterrupt(child, install), 0);
  std::string log = install.logText();
  for (const char *name :
       {"Server Specific monitoring thread", "Alerting thread", "Delayed Alerting thread",
        "Embedded Web Server thread", "summary sender thread"})
    EXPECT_NE(log.find(std::string("Worker thread ended: ") + name), std::string::npos) << name;
  EXPECT_EQ(log.find("Timed out"), std::string::npos) << log;
}

TEST(ServiceStartup, MissingRequiredSettingRefusesWithItsLine) {
  struct Case {
    const char *omitted;
    const char *shownAs;
  };
  // shownAs is how the refusal line spells the value, so a missing "Home" shows as "home".
  const Case cases[] = {{"Home", "home"},
                        {"DataDirectory", "DataDirectory"},
                        {"HTMLTargetDirectory", "HTMLTargetDirectory"},
                        {"ImagesDirectory", "ImagesDirectory"}};
  for (const Case &c : cases) {
    ServiceInstallation install;
    // Each case leaves out one required value from an otherwise standard registry.
    install.writeRegistry({}, {c.omitted});
    ProcessResult result = install.service({"/TRACE"});
    EXPECT_EQ(result.exitCode, 1) << c.omitted;
    std::string expected = std::string("The Velorin/Trelli Print Queue Monitor cannot be started "
                                       "because the required local configuration settings (") +
                           c.shownAs + ") are not defined. Please contact the System Administrator";
    std::string log = install.logText();
    EXPECT_NE(log.find(expected), std::string::npos) << c.omitted << "\n" << log;
    EXPECT_EQ(log.find("Startup Complete"), std::string::npos) << c.omitted;
    // The person at the terminal sees the reason, where it was looked for, and the log.
    EXPECT_NE(result.err.find("vlTRPrintQ: " + expected + "\n"), std::string::npos) << result.err;
    // stderr must give the value as the registry spells it, the key and the registry file's path,
    // then send the reader to the log.
    EXPECT_NE(result.err.find(std::string("vlTRPrintQ: the value \"") + c.omitted +
                              "\" is missing or empty in the key HKEY_LOCAL_MACHINE\\Software\\"
                              "Oskarn\\Velorin Trelli Print Queue Monitor\\CurrentVersion of " +
                              install.path("registry.reg") + "\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("vlTRPrintQ: the monitor did not start; the log " +
                              install.logPath() + " has the details\n"),
              std::string::npos)
        << result.err;
  }
}

TEST(ServiceStartup, MissingRegistryFileIsNamedOnTheTerminal) {
  // No registry is written here, so the file is missing, and stderr must name its path.
  ServiceInstallation install;
  ProcessResult result = install.service({"/TRACE"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("vlTRPrintQ: the registry file " + install.path("registry.reg") +
                            " does not exist"),
            std::string::npos)
      << result.err;
}

TEST(ServiceStartup, ValueOfTheWrongKindIsNamedOnceInTheLog) {
  ServiceInstallation install;
  install.writeRegistry();
  // A check enabled by a dword, and one whose Enabled was typed as text: the
  // monitor reads that value twice while it loads the printers.
  std::string printer =
      monitoredPrinterKeys(1, {.printer = "Lab", .check = "Check Printer Paused"});
  const std::string checkKey =
      "HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin Trelli Print Queue "
      "Monitor\\CurrentVersion\\Printers\\Printer1\\Check Error Conditions";
  // The two check keys are added to the end of the standard registry file.
  writeFile(install.path("registry.reg"), readFile(install.path("registry.reg")) + printer + "\n[" +
                                              checkKey + "]\n\"Enabled\"=\"1\"\n");
  ChildProcess child({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_TRUE(install.waitForLog("Startup Complete")) << child.err();
  // The warning arrives after "Startup Complete" is logged, so the test waits for it separately.
  ASSERT_TRUE(install.waitForLog("The registry value \"Enabled\" of the key " + checkKey +
                                 " is text where a number (dword) is expected"))
      << install.logText();
  child.signal(SIGINT);
  ASSERT_EQ(child.wait(std::chrono::seconds(60)), 0);
  // Exactly one warning is expected, even though the value is read twice.
  EXPECT_EQ(countOccurrences(install.logText(), "registry value \"Enabled\""), 1u)
      << install.logText();
}

TEST(ServiceStartup, UncreatableDirectoryRefuses) {
  ServiceInstallation install;
  // A plain file named blocker makes blocker/data impossible to create.
  writeFile(install.path("blocker"), "a file where a directory should be");
  install.writeRegistry(
      {{"DataDirectory", ServiceInstallation::text(install.path("blocker/data"))}});
  ProcessResult result = install.service({"/TRACE"});
  EXPECT_EQ(result.exitCode, 1);
  std::string log = install.logText();
  // The log must hold both the specific directory error and the general refusal, while stderr gets
  // only the specific error.
  EXPECT_NE(log.find("vlTRShared CreateRequiredDirectories: An error occurred whilst creating the "
                     "Trelli Monitor data directory (" +
                     install.path("blocker/data") + ")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cannot be started because the required local directories do not exist and "
                     "could not be created. Please contact the System Administrator"),
            std::string::npos);
  EXPECT_NE(result.err.find("vlTRPrintQ: An error occurred whilst creating the Trelli Monitor data "
                            "directory (" +
                            install.path("blocker/data") + ")\n"),
            std::string::npos)
      << result.err;
}

TEST(ServiceStartup, CleansLeftoversButKeepsEverythingElse) {
  ServiceInstallation install;
  install.writeRegistry();
  fs::create_directories(install.dataDirectory());
  // A directory with a name that looks stale is made here. The test expects it to be kept.
  fs::create_directories(install.htmlDirectory() + "/PRQ_dir.htm");
  // Expected removed: a .tmp file in the data directory, and PRQ..._....htm pages in the HTML
  // directory in either case, including a read-only one.
  const std::string stale[] = {install.dataDirectory() + "/work.tmp",
                               install.htmlDirectory() + "/PRQ12_34.htm",
                               install.htmlDirectory() + "/prq_lower.HTM"};
  // Expected kept: data files with other extensions, a PRQ page without an underscore, and a page
  // that does not start with PRQ.
  const std::string kept[] = {
      install.dataDirectory() + "/PRQ1.err", install.dataDirectory() + "/Unsent.prq",
      install.htmlDirectory() + "/PRQnounderscore.htm", install.htmlDirectory() + "/Other_1.htm"};
  for (const auto &path : stale)
    writeFile(path, "x");
  for (const auto &path : kept)
    writeFile(path, "x");
  writeFile(install.home() + "/vlTRConfigStatus_PRQ.err", "x");
  chmod((install.htmlDirectory() + "/PRQ12_34.htm").c_str(), 0444);
  // A link that matches must go without its target being touched.
  writeFile(install.path("target"), "x");
  chmod(install.path("target").c_str(), 0400);
  // A symlink with a matching name, pointing at a read-only file outside the directory. The link
  // must go while its target keeps mode 0400.
  fs::create_symlink(install.path("target"), install.htmlDirectory() + "/PRQ_link.htm");

  // A copy of the configuration is taken before the run, so the check at the end can show the
  // service did not write to it.
  const std::string configuration = readFile(install.path("registry.reg"));

  ChildProcess child({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_EQ(runUntilRunningThenInterrupt(child, install), 0);
  for (const auto &path : stale)
    EXPECT_FALSE(fileExists(path)) << path;
  // With no printers configured the monitor writes a fresh status file; the stale one is gone.
  EXPECT_NE(readFile(install.home() + "/vlTRConfigStatus_PRQ.err"), "x");
  for (const auto &path : kept)
    EXPECT_TRUE(fileExists(path)) << path;
  EXPECT_TRUE(fs::is_directory(install.htmlDirectory() + "/PRQ_dir.htm"));
  EXPECT_FALSE(fs::is_symlink(install.htmlDirectory() + "/PRQ_link.htm"));
  struct stat targetStat {};
  ASSERT_EQ(stat(install.path("target").c_str(), &targetStat), 0);
  EXPECT_EQ(targetStat.st_mode & 0777, 0400u);
  // The service's own values go to the state file; the configuration stays as written.
  EXPECT_NE(readFile(install.path("state.reg")).find("\"RunBefore\"=dword:00000001"),
            std::string::npos);
  EXPECT_EQ(readFile(install.path("registry.reg")), configuration);
}

TEST(ServiceStartup, StopDuringWarmUpStartsNoWorker) {
  ServiceInstallation install;
  // The delay is large enough that SIGINT arrives during the warm-up wait.
  install.writeRegistry({{"InitialStartupDelay", ServiceInstallation::number(4000000000u)}});
  ChildProcess child({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_TRUE(install.waitForLog("Waiting for server warm-up time ("));
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0);
  std::string log = install.logText();
  // " secs.)" shows that the wait line was written in full with its seconds.
  EXPECT_NE(log.find(" secs.)"), std::string::npos);
  // A stop during the warm-up must exit 0 without finishing the warm-up, starting any worker or
  // completing start-up.
  EXPECT_EQ(log.find("Server warm-up completed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Worker thread ended"), std::string::npos) << log;
  EXPECT_EQ(log.find("Startup Complete"), std::string::npos) << log;
}

TEST(ServiceStartup, WarmUpAlreadyOverStillLogsCompletion) {
  ServiceInstallation install;
  // The test expects a delay of 1 to be over before start-up gets there. Then no wait line is
  // logged, but the completion line still is.
  install.writeRegistry({{"InitialStartupDelay", ServiceInstallation::number(1)}});
  ChildProcess child({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_EQ(runUntilRunningThenInterrupt(child, install), 0);
  std::string log = install.logText();
  EXPECT_EQ(log.find("Waiting for server warm-up time"), std::string::npos);
  EXPECT_NE(log.find("Server warm-up completed. Startup continues ..."), std::string::npos);
}

TEST(ServiceShutdown, WorkerIgnoringStopIsGivenUpAfterTheBudget) {
  ServiceInstallation install;
  install.writeRegistry();
  // This run uses a separate test build whose worker ignores the stop, so the forced close after
  // the budget can be observed.
  ChildProcess child({builtProgram("tests/vltr_stalling_service"), "/TRACE"}, install.env());
  ASSERT_TRUE(install.waitForLog("Startup Complete"));
  auto stopAsked = std::chrono::steady_clock::now();
  child.signal(SIGINT);
  // The wait allows 90 s, well above the 45 s limit checked below, so a slow stop fails on the
  // time check rather than on the wait.
  ASSERT_EQ(child.wait(std::chrono::seconds(90)), 0);
  auto took = std::chrono::steady_clock::now() - stopAsked;
  std::string log = install.logText();
  EXPECT_NE(log.find("Timed out waiting for thread: 1 to terminate. Forcing it to close"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(kShutDown), std::string::npos);
  // 2.5 s of stop grace, then the 30-second budget: not much sooner, not much later.
  EXPECT_GE(took, std::chrono::seconds(30));
  EXPECT_LE(took, std::chrono::seconds(45));
}

TEST(ServiceLogging, UnusableLogFileKeepsTheDefaultAndWarns) {
  ServiceInstallation install;
  // The LogFile setting points into a directory that does not exist.
  install.writeRegistry({{"LogFile", ServiceInstallation::text("/nonexistent-dir/x/VLTR.LOG")}});
  ChildProcess child({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_EQ(runUntilRunningThenInterrupt(child, install), 0);
  // The warning is read from the default log path, which also shows that logging stayed on the
  // default file.
  EXPECT_NE(install.logText().find("The new log file (/nonexistent-dir/x/VLTR.LOG) cannot be "
                                   "used. Logging will continue to use the original or default "
                                   "file"),
            std::string::npos);
}

} // namespace
