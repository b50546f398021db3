// The web pages of a real vlTRPrintQ /TRACE on the simulated spooler, over
// curl with a cookie jar as a browser keeps it: a jammed printer's queue
// with a hostile document name shown as text, a job paused through the
// page's own link (and not through a link without the session's token),
// the jam's alert on the recent-errors page, and the home page.
#include "tests/integration/service_fixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

using namespace vltr::test;

namespace {

constexpr const char *kHostile = "<script>alert(1)</script>";

class WebPagesEndToEnd : public ::testing::Test {
protected:
  ProcessResult simSpool(std::vector<std::string> args) {
    args.insert(args.begin(), {builtProgram("tools/vlTRSimSpool"), spool});
    return runProcess(args);
  }
  // The page at path, fetched with the session's cookie jar.
  std::string get(const std::string &path) {
    ProcessResult result = runProcess({"curl", "-sS", "-c", jar, "-b", jar, base + path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }
  std::string jobLine(const std::string &id) {
    std::string shown = simSpool({"show"}).out;
    std::smatch match;
    std::regex line("job\\tJammy\\t" + id + "\\t[^\\n]*");
    return std::regex_search(shown, match, line) ? match.str() : "";
  }

  ServiceInstallation install;
  TempDir work;
  std::string spool = work.file("spool");
  std::string jar = work.file("cookies.txt");
  std::string base;
};

} // namespace

TEST_F(WebPagesEndToEnd, QueueActionsAndTheJamAlert) {
  ASSERT_EQ(0, simSpool({"add-printer", "Jammy", "--port", "socket://jammy"}).exitCode);
  ASSERT_EQ(0, simSpool({"set-status", "Jammy", "0x8"}).exitCode);
  ProcessResult added = simSpool({"add-job", "Jammy", "--document", kHostile, "--owner", "mallory",
                                  "--pages", "3", "--size", "2048"});
  ASSERT_EQ(0, added.exitCode) << added.err;
  const std::string jobId = added.out.substr(0, added.out.find_first_of("\r\n"));

  const int port = freeLoopbackPort();
  base = "http://127.0.0.1:" + std::to_string(port);
  install.writeRegistry({{"PrintSpooler", ServiceInstallation::text("sim:" + spool)},
                         {"PrinterInterval", ServiceInstallation::number(1)},
                         {"EnableWebReports", ServiceInstallation::number(1)},
                         {"WebSessionLogon", ServiceInstallation::number(3)},
                         {"WebSessionIPShutdownTimeout", ServiceInstallation::number(1)}});
  writeFile(install.path("registry.reg"),
            readFile(install.path("registry.reg")) +
                monitoredPrinterKeys(1, {.printer = "Jammy", .check = "Check Error Conditions"}));
  writeFile(install.home() + "/vlTRWebServer.ini",
            "[TrelliPrintQ]\nPort=" + std::to_string(port) +
                "\nTrelliMonitorName=Print Queue Monitor\nReportName1=Print Queues\n"
                "URLName1=PrintQPrintQ.vlp\nDescription1=Jobs of the monitored printers\n"
                "[Installed]\nTrelliPrintQ=1\n");

  ChildProcess service({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_TRUE(install.waitForLog(
      "Monitoring data loaded. The web server is now listening for inbound requests"))
      << service.out() << service.err();

  std::string home = get("/");
  EXPECT_NE(home.find("<a href=\"http://"), std::string::npos) << home;
  EXPECT_NE(home.find(":" + std::to_string(port) + "/PrintQPrintQ.vlp\">Print Queues</a>"),
            std::string::npos)
      << home;

  std::string queue = get("/PrintQPrintQ.vlp");
  EXPECT_NE(queue.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << queue;
  EXPECT_EQ(queue.find(kHostile), std::string::npos);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(queue, match,
                                std::regex("href=\"(PRINTQPrintQ\\.vlp\\?Action="
                                           "PausePrint[^\"]*)\"")))
      << queue;
  std::string pause = std::regex_replace(match.str(1), std::regex("&amp;"), "&");

  // The same link without its token, as another site's page would send it.
  std::string forged = std::regex_replace(pause, std::regex("&Token=[0-9a-f]+"), "");
  ASSERT_NE(forged, pause);
  std::string refused = get("/" + forged);
  EXPECT_NE(refused.find("The action was not carried out"), std::string::npos);
  EXPECT_NE(jobLine(jobId).find("status=0x0"), std::string::npos) << jobLine(jobId);

  std::string paused = get("/" + pause);
  EXPECT_NE(paused.find("is being paused ..."), std::string::npos) << paused;
  EXPECT_NE(jobLine(jobId).find("status=0x1"), std::string::npos) << jobLine(jobId);

  // The jam is alerted by the monitoring thread and delivered; the errors
  // page then shows it.
  std::string errors;
  EXPECT_TRUE(waitFor(
      [&] {
        errors = get("/PrintQErrors.vlp");
        return errors.find("Jammy") != std::string::npos;
      },
      std::chrono::seconds(30)))
      << errors;
  std::string status = get("/PrintQStatus.vlp");
  EXPECT_NE(status.find("Jammy"), std::string::npos) << status;

  service.signal(SIGINT);
  EXPECT_EQ(service.wait(std::chrono::seconds(60)), 0) << service.err();
}
