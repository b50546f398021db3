// The logging channels of a real vlTRPrintQ /TRACE process: a jammed
// printer's alert lands in AlertLog.txt, the alert data file and a SQLite
// database reached through the SQLite ODBC driver; a data source that does
// not exist logs the connect error for every alert and the service carries
// on.
#include "alerting/alert_records.h"
#include "config_stores/profile.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "system/sysinfo.h"
#include "tests/integration/service_fixture.h"
#include "tests/support/odbc_source.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vltr::test;

namespace {

const std::string kRoot =
    "HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin Trelli Print Queue Monitor\\CurrentVersion";

class Logging : public ::testing::Test {
protected:
  void SetUp() override {
    // SetUp runs before each test; a failed ASSERT here stops the test before the alert table is
    // created or the installation is joined.
    ASSERT_TRUE(odbc_.driverInstalled()) << "libsqliteodbc is missing (scripts/install-deps)";
    odbc_.createAlertTable();
    install_.joinFromThisProcess();
  }

  // Monitoring of one jammed printer of the simulated spooler, once a
  // second, with every logging channel on and the given data source.
  void writeRegistry(const std::string &dataSource) {
    ASSERT_EQ(simSpool({"add-printer", "LaserJet-3"}).exitCode, 0);
    // The "sim:" prefix points the service at the simulated spooler in spool_, the same file that
    // simSpool drives, and the interval makes it check the printer every second.
    install_.writeRegistry({{"PrintSpooler", ServiceInstallation::text("sim:" + spool_)},
                            {"PrinterInterval", ServiceInstallation::number(1)}});
    std::string keys =
        monitoredPrinterKeys(1, {.printer = "LaserJet-3", .check = "Check Error Conditions"});
    // The AlertLogging section turns on both the alert data file and database logging, so every
    // channel is on and only the data source varies between the tests.
    keys += "\n[" + kRoot + "\\AlertLogging]\n\"EnableAlertLogging\"=dword:00000001\n" +
            "\"AlertDataFile\"=\"" + dataFile() + "\"\n\"EnableDBLogging\"=dword:00000001\n" +
            "\"Database\"=\"" + dataSource + "\"\n";
    // The extra keys are appended to the file that writeRegistry just wrote, so the spooler and
    // interval settings stay in it.
    writeFile(install_.path("registry.reg"), readFile(install_.path("registry.reg")) + keys);
  }
  ProcessResult simSpool(std::vector<std::string> args) {
    // Each call names the same spool file as the service, so changes made from the test are seen
    // by the running monitor.
    args.insert(args.begin(), {builtProgram("tools/vlTRSimSpool"), spool_});
    return runProcess(args);
  }
  std::unique_ptr<ChildProcess> startService() {
    EnvAdditions env = install_.env();
    // The ODBC variables override any entry with the same name from the installation, so the
    // service's driver manager finds the test data source.
    for (const auto &[name, value] : odbc_.environment())
      env[name] = value;
    auto child = std::make_unique<ChildProcess>(
        std::vector<std::string>{install_.servicePath(), "/TRACE"}, env);
    // This is EXPECT rather than ASSERT because gtest's ASSERT needs a void function; on failure
    // the child is still returned, with its output added to the message.
    EXPECT_TRUE(install_.waitForLog("Startup Complete")) << child->out() << child->err();
    return child;
  }
  std::string alertLog() const { return readFile(install_.dataDirectory() + "/AlertLog.txt"); }
  std::string dataFile() const { return install_.path("alerts.csv"); }

  ServiceInstallation install_;
  TempDir spoolDir_;
  // spoolDir_ is declared before spool_, so the TempDir exists when spool_ is initialised from it;
  // reordering these members would break that.
  std::string spool_ = spoolDir_.file("spool");
  // This refers to one process-wide source shared by every test; the fixture does not own it.
  OdbcSource &odbc_ = OdbcSource::Shared();
};

TEST_F(Logging, AJammedPrintersAlertLandsInTheLogFileAndDatabase) {
  writeRegistry(OdbcSource::kName);
  auto service = startService();
  // The log exists with its header before any alert.
  EXPECT_TRUE(waitFor([&] { return alertLog().find("Details or Message") != std::string::npos; }));
  // The status is set only after startup, so the alert comes from a change seen by a running pass
  // and not from the first reading.
  ASSERT_EQ(simSpool({"set-status", "LaserJet-3", "0x8"}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return alertLog().find("Printer Error") != std::string::npos; }))
      << install_.logText();
  // The database row can arrive later than the log line, so it is waited for on its own.
  ASSERT_TRUE(waitFor([&] { return !odbc_.sqlite("SELECT 1 FROM Velorin_Alerts;").empty(); }))
      << install_.logText();
  service->signal(SIGINT);
  // The record and files are compared only after the process has exited, so no channel is still
  // being written.
  ASSERT_EQ(service->wait(std::chrono::seconds(60)), 0) << service->err();

  // The first alert record gives the Time and Message that all three channels must repeat exactly.
  const std::string record = install_.dataDirectory() + "/PRQ1.err";
  const std::string time = vltr::profile::getString("Default", "Time", "", record);
  const std::string message = vltr::profile::getString("Default", "Message", "", record);
  ASSERT_FALSE(message.empty());
  // Each entry starts after a blank line, then comes the time, the title padded with spaces to a
  // fixed width, tabs between fields, and CRLF.
  EXPECT_NE(
      alertLog().find("\r\n\r\n" + time + "\tPrinter Error                 \t" + message + "\r\n"),
      std::string::npos)
      << alertLog();
  // sqlite output separates columns with "|" and ends each row with a newline, so this equality
  // also proves there is exactly one row.
  EXPECT_EQ(odbc_.sqlite("SELECT TimeLogged, AlertLevel, Server, CheckName, AlertText FROM "
                         "Velorin_Alerts;"),
            time + "|4|" + vltr::computerName() + "|Printer Error|" + message + "\n");
  std::string line = readFile(dataFile());
  // rfind with position 0 only matches at the start, so this checks that the line begins with the
  // time and a comma.
  EXPECT_EQ(line.rfind(time + ",", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with(",LaserJet-3," + message + "\r\n")) << line;
  EXPECT_EQ(install_.logText().find("Unable to write triggered alert"), std::string::npos)
      << install_.logText();
}

TEST_F(Logging, AMissingDataSourceLogsEveryAlertAndTheServiceCarriesOn) {
  writeRegistry("no such source");
  auto service = startService();
  // These alerts are raised directly from the test process through NotifyError, not by the
  // monitor, and each call must return 1.
  for (const std::string printer : {"LaserJet-1", "LaserJet-2"})
    ASSERT_EQ(vltr::alerting::NotifyError(2, 4, 0, "Check Error Conditions", printer,
                                          "The printer " + printer + " has a paper jam", printer),
              1);
  // The text includes unixODBC's own IM002 wording, so the match depends on that driver manager.
  const std::string connectError =
      "Unable to write triggered alert to the Alert Database. Unable to connect to the database. "
      "[IM002] [unixODBC][Driver Manager]Data source name not found";
  // There are two connect errors, one per alert, which shows a failed connection does not stop the
  // next alert from being tried.
  EXPECT_TRUE(waitFor([&] { return countOccurrences(install_.logText(), connectError) == 2; }))
      << install_.logText();
  // Delivered all the same: in the alert log and the data file.
  EXPECT_TRUE(waitFor([&] { return countOccurrences(alertLog(), "has a paper jam") == 2; }))
      << alertLog();
  // The data file is read without waiting because the alert log already shows both alerts.
  EXPECT_EQ(countOccurrences(readFile(dataFile()), "has a paper jam"), 2u);
  service->signal(SIGINT);
  EXPECT_EQ(service->wait(std::chrono::seconds(60)), 0) << service->err();
}

} // namespace
