// The web pages in a real browser: headless Chromium (tests/browser/pages.mjs)
// against a real vlTRPrintQ /TRACE on a private cupsd. The browser logs on,
// pauses and deletes jobs of a stopped queue by clicking their links (lpstat
// then sees the change), finds a hostile job title shown as text and the
// jammed queue in red, and waits for the jam's alert on the errors page.
// As root it also logs a throwaway account on to the remote command page
// and runs commands as that account.
// Screenshots of every page are kept in BUILD/browser/screenshots.
#include "config_stores/vlTRREG.h"
#include "settings/scrambled_values.h"
#include "tests/integration/cups_server.h"
#include "tests/integration/service_fixture.h"
#include "tests/support/test_account.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vltr::test;

namespace {

// Whether lpstat lists the job.
bool jobListed(const CupsServer &cups, const std::string &queue, int id) {
  return cups.lpstat({"-o", queue}).find(queue + "-" + std::to_string(id) + " ") !=
         std::string::npos;
}

} // namespace

TEST(WebBrowser, PagesInHeadlessChromiumOnACupsQueue) {
  if (!CupsServer::installed())
    GTEST_SKIP() << "cupsd is not installed (scripts/install-deps installs it)";
  CupsServer cups;
  ASSERT_TRUE(cups.started()) << cups.error();
  ASSERT_TRUE(cups.addBackendQueue("Jammed")) << cups.error();
  cups.setReason("Jammed", "media-jam-error");
  ASSERT_NE(0, cups.submit("Jammed", "Quarterly report", "ann", 100, false));
  ASSERT_TRUE(cups.addQueue("Office")) << cups.error();
  // A stopped queue keeps its jobs pending, so the page's actions act on them.
  ASSERT_EQ(0, cups.client({"cupsdisable", "Office"}).exitCode) << cups.lastOutput();
  const int pausable = cups.submit("Office", "Pausable", "bob", 100, false);
  const int deletable = cups.submit("Office", "Deletable", "bob", 100, false);
  ASSERT_NE(0, cups.submit("Office", "<script>alert(1)</script>", "mallory", 100, false));
  ASSERT_NE(0, pausable);
  ASSERT_NE(0, deletable);

  ServiceInstallation install;
  std::filesystem::copy(sourceFile("web/images"), install.path("images"),
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  const int port = freeLoopbackPort();
  install.writeRegistry({{"PrintSpooler", ServiceInstallation::text(cups.spoolerSetting())},
                         {"PrinterInterval", ServiceInstallation::number(1)},
                         {"EnableWebReports", ServiceInstallation::number(1)},
                         {"WebSessionLogon", ServiceInstallation::number(1)},
                         {"WebSessionIPShutdownTimeout", ServiceInstallation::number(1)},
                         {"EnableRExecSessions", ServiceInstallation::number(1)}});
  writeFile(install.path("registry.reg"),
            readFile(install.path("registry.reg")) +
                monitoredPrinterKeys(1, {.printer = "Jammed", .check = "Check Error Conditions"}) +
                monitoredPrinterKeys(2, {.printer = "Office", .check = "Check Error Conditions"}));
  setenv("VLTR_REGISTRY", install.path("registry.reg").c_str(), 1);
  vlHlpSvc1("Browser1", vlRootKey::HKeyLocalMachine, VLTR_ROOT_KEY, "Data2");
  unsetenv("VLTR_REGISTRY");
  writeFile(install.home() + "/vlTRWebServer.ini", "[TrelliPrintQ]\nPort=" + std::to_string(port) +
                                                       "\nTrelliMonitorName=Print Queue Monitor\n"
                                                       "ReportName1=Print Queues\n"
                                                       "URLName1=PrintQPrintQ.vlp\n"
                                                       "Description1=Jobs\n"
                                                       "[Installed]\nTrelliPrintQ=1\n");

  // The remote commands run as this account (it reads VLTR_PAM_DIR from our
  // environment); none of them may see the service's variables.
  TestAccount account;
  ASSERT_TRUE(account.error().empty()) << account.error();
  EnvAdditions serviceEnv = install.env();
  serviceEnv["VLTR_SECRET_TEST"] = "service secret";
  ChildProcess service({install.servicePath(), "/TRACE"}, serviceEnv);
  ASSERT_TRUE(install.waitForLog(
      "Monitoring data loaded. The web server is now listening for inbound requests"))
      << service.out() << service.err();

  const std::string shots = builtProgram("browser/screenshots");
  std::vector<std::string> browserArgs = {sourceFile("tests/browser/run.sh"), builtProgram(""),
                                          "http://127.0.0.1:" + std::to_string(port), "Browser1",
                                          shots};
  if (account.skipReason().empty()) {
    browserArgs.push_back(account.name());
    browserArgs.push_back(TestAccount::kPassword);
  } else {
    std::cerr << "remote command page not tried: " << account.skipReason() << "\n";
  }
  ProcessResult browser = runProcess(browserArgs, {}, std::chrono::seconds(240));
  if (browser.exitCode == 77)
    GTEST_SKIP() << "chromium, node or playwright-core is not available: " << browser.err;
  EXPECT_EQ(browser.exitCode, 0) << browser.out << browser.err << install.logText();

  EXPECT_FALSE(jobListed(cups, "Office", deletable)) << cups.lpstat({"-o", "Office"});
  EXPECT_TRUE(jobListed(cups, "Office", pausable));
  // lpstat -l tells a held job by its hold reason.
  const std::string jobs = cups.lpstat({"-l", "-o", "Office"});
  const std::size_t entry = jobs.find("Office-" + std::to_string(pausable) + " ");
  ASSERT_NE(entry, std::string::npos) << jobs;
  EXPECT_EQ(jobs.find("job-hold-until-specified", entry), jobs.find("Alerts:", entry) + 8) << jobs;
  cups.release("Jammed");
  service.signal(SIGINT);
  EXPECT_EQ(service.wait(std::chrono::seconds(60)), 0) << service.err();
}
