// No alert lost by a real vlTRPrintQ /TRACE process: not when more alerts
// wait for a slow SMTP server than there are record numbers, and not while
// the registry cannot be read for a moment.
#include "alerting/alert_records.h"
#include "alerting/pending_list.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "system/sysinfo.h"
#include "tests/integration/service_fixture.h"
#include "tests/support/smtp_test_server.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace fs = std::filesystem;
using namespace vltr::test;

namespace {

std::string contacts(int smtpPort) {
  return "\"E-Mail Server\"=\"127.0.0.1\"\n\"E-Mail Server Port\"=" +
         ServiceInstallation::number(static_cast<unsigned>(smtpPort)) +
         "\n\"EMAIL1\"=\"ops@example.org\"\n\"EMAILLEVEL1\"=" + ServiceInstallation::number(1023) +
         "\n";
}

class NoAlertLost : public ::testing::Test {
protected:
  void SetUp() override { install_.joinFromThisProcess(); }

  std::unique_ptr<ChildProcess> startService() {
    auto child = std::make_unique<ChildProcess>(
        std::vector<std::string>{install_.servicePath(), "/TRACE"}, install_.env());
    EXPECT_TRUE(install_.waitForLog("Startup Complete")) << child->out() << child->err();
    return child;
  }

  void stopService(std::unique_ptr<ChildProcess> &service) {
    service->signal(SIGINT);
    EXPECT_EQ(service->wait(std::chrono::seconds(60)), 0) << service->err();
  }

  ServiceInstallation install_;
  TempDir spoolDir_;
  std::string spool_ = spoolDir_.file("spool");
};

// 60 jammed printers alert in one pass while the SMTP server has not yet
// answered the first delivery; with 50 record numbers, the last ten are
// kept above the limit. Once the server answers, every printer is reported
// exactly once.
TEST_F(NoAlertLost, MoreAlertsPendingThanRecordNumbersAreEachDeliveredOnce) {
  constexpr int kPrinters = 60;
  auto printerName = [](int n) { return "Jammed-" + std::to_string(n); };
  std::string printers;
  for (int n = 1; n <= kPrinters; ++n) {
    ASSERT_EQ(
        runProcess({builtProgram("tools/vlTRSimSpool"), spool_, "add-printer", printerName(n)})
            .exitCode,
        0);
    ASSERT_EQ(runProcess(
                  {builtProgram("tools/vlTRSimSpool"), spool_, "set-status", printerName(n), "0x8"})
                  .exitCode,
              0);
    printers += monitoredPrinterKeys(
        n, {.printer = printerName(n), .check = "Check Error Conditions", .alertLevel = 1});
  }
  SmtpTestServer smtp;
  smtp.hold();
  install_.writeRegistry({{"PrintSpooler", ServiceInstallation::text("sim:" + spool_)},
                          {"PrinterInterval", ServiceInstallation::number(1)},
                          {"MaxStoredMsgs", ServiceInstallation::number(50)}},
                         {}, contacts(smtp.port()));
  writeFile(install_.path("registry.reg"), readFile(install_.path("registry.reg")) + printers);
  auto service = startService();

  // Every alert is recorded and pending while the first delivery waits.
  const bool allPending =
      waitFor([] { return vltr::alerting::ReadPendingRecords().size() == kPrinters; },
              std::chrono::seconds(8));
  smtp.release();
  ASSERT_TRUE(allPending) << vltr::alerting::ReadPendingRecords().size() << " pending\n"
                          << install_.logText();
  EXPECT_TRUE(fileExists(install_.dataDirectory() + "/PRQ60.err"));
  EXPECT_FALSE(fileExists(install_.dataDirectory() + "/PRQ61.err"));

  ASSERT_TRUE(smtp.waitForMessages(kPrinters, std::chrono::seconds(120))) << install_.logText();
  ASSERT_TRUE(waitFor([] { return vltr::alerting::ReadPendingRecords().empty(); }));
  stopService(service);

  std::map<std::string, int> reported;
  const std::regex printer("printer (Jammed-[0-9]+)");
  for (const SmtpTestServer::Message &message : smtp.messages()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(message.data, match, printer)) << message.data;
    ++reported[match[1]];
  }
  EXPECT_EQ(reported.size(), static_cast<std::size_t>(kPrinters));
  for (const auto &[name, count] : reported)
    EXPECT_EQ(count, 1) << name;
  std::string log = install_.logText();
  EXPECT_NE(log.find("Every alert record up to the limit of MaxStoredMsgs (50) still waits"),
            std::string::npos);
}

// While the registry file is damaged, an alert is not counted as delivered
// to nobody: it stays pending and goes out once the file is whole again.
TEST_F(NoAlertLost, AlertWaitsWhileTheRegistryCannotBeRead) {
  SmtpTestServer smtp;
  install_.writeRegistry({}, {}, contacts(smtp.port()));
  auto service = startService();
  const std::string good = readFile(install_.path("registry.reg"));

  writeFile(install_.path("registry.reg"), "garbage saved in place\n[broken\n");
  ASSERT_EQ(vltr::alerting::NotifyError(2, 4, 0, "Check Error Conditions", "LaserJet-9",
                                        "The printer LaserJet-9 has a paper jam", "LaserJet-9"),
            1);
  const std::string waiting = "The alerting contacts cannot be read from the registry";
  ASSERT_TRUE(install_.waitForLog(waiting)) << install_.logText();
  EXPECT_EQ(vltr::alerting::ReadPendingRecords().size(), 1u);
  EXPECT_EQ(smtp.messageCount(), 0u);

  writeFile(install_.path("registry.reg"), good);
  ASSERT_TRUE(smtp.waitForMessages(1)) << install_.logText();
  EXPECT_NE(smtp.messages()[0].data.find("The printer LaserJet-9 has a paper jam"),
            std::string::npos);
  ASSERT_TRUE(waitFor([] { return vltr::alerting::ReadPendingRecords().empty(); }));
  stopService(service);
  EXPECT_EQ(smtp.messageCount(), 1u);
  EXPECT_EQ(countOccurrences(install_.logText(), waiting), 1u);
}

} // namespace
