// The Alert Engine in a real vlTRPrintQ /TRACE process: a jammed printer on
// the simulated spooler raises one alert, and the files configured for its
// level run - a command file, a SysLog datagram, an HTTP POST and an e-mail,
// each seen by its peer - while a file for another level and one outside
// its window do not.
#include "tests/integration/service_fixture.h"
#include "tests/support/http_test_server.h"
#include "tests/support/smtp_test_server.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vltr::test;

namespace {

TEST(AlertEngineService, JammedPrinterRunsTheFilesOfItsLevel) {
  ServiceInstallation install;
  TempDir spoolDir;
  const std::string spool = spoolDir.file("spool");
  auto simSpool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {builtProgram("tools/vlTRSimSpool"), spool});
    return runProcess(args);
  };
  ASSERT_EQ(simSpool({"add-printer", "LaserJet-3"}).exitCode, 0);
  ASSERT_EQ(simSpool({"set-status", "LaserJet-3", "0x8"}).exitCode, 0);

  UdpReceiver syslog;
  HttpTestServer http;
  SmtpTestServer smtp;
  TempDir files;
  auto file = [&](const std::string &name, const std::string &text) {
    writeFile(files.file(name), text);
    return files.file(name);
  };
  const std::string ran = files.file("ran");
  const std::string port = "\nTR-Port: ";
  // The check alerts at level 3 (mask 4).
  const std::string level3 = ServiceInstallation::number(4);
  const std::string engineKeys =
      "\n[HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin Trelli Print Queue "
      "Monitor\\CurrentVersion\\AlertEngine]\n"
      "\"SCRIPTCMD1\"=\"" +
      file("jam.sh", "printf '%s\\n' <$$PRINTER> >> " + ran + "\n") +
      "\"\n\"SCRIPTCMDLEVEL1\"=" + level3 + "\n\"SCRIPTCMD2\"=\"" +
      file("other-level.sh", "echo other >> " + ran + "\n") +
      "\"\n\"SCRIPTCMDLEVEL2\"=" + ServiceInstallation::number(8) + "\n\"SCRIPTCMD3\"=\"" +
      file("closed.sh", "echo closed >> " + ran + "\n") + "\"\n\"SCRIPTCMDLEVEL3\"=" + level3 +
      "\n\"SCRIPTCMDMASK3\"=\"0000000\"\n\"SCRIPTCMDSTARTTIME3\"=\"00:00\"\n"
      "\"SCRIPTCMDENDTIME3\"=\"23:59\"\n"
      "\"SCRIPTSYSLOG1\"=\"" +
      file("jam.syslog", "TR-Server: 127.0.0.1" + port + std::to_string(syslog.port()) +
                             "\nJam on <$$PRINTER>\n") +
      "\"\n\"SCRIPTSYSLOGLEVEL1\"=" + level3 + "\n\"SCRIPTHTTP1\"=\"" +
      file("jam.http", "TR-HTTPServer: 127.0.0.1" + port + std::to_string(http.port()) +
                           "\nTR-URL: /hooks/printers\nTR-Param: printer=<$$PRINTER>\n"
                           "TR-HTTPResult: 200\n") +
      "\"\n\"SCRIPTHTTPLEVEL1\"=" + level3 + "\n\"SCRIPTSMTP1\"=\"" +
      file("jam.smtp", "TR-Server: 127.0.0.1" + port + std::to_string(smtp.port()) +
                           "\nTR-SendFrom: monitor@example.org\nTR-SendTo: ops@example.org\n"
                           "TR-Subject: Jam on <$$PRINTER>\nLevel <$$ALERTLEVEL>\n") +
      "\"\n\"SCRIPTSMTPLEVEL1\"=" + level3 + "\n";
  install.writeRegistry({{"PrintSpooler", ServiceInstallation::text("sim:" + spool)},
                         {"PrinterInterval", ServiceInstallation::number(1)}});
  writeFile(
      install.path("registry.reg"),
      readFile(install.path("registry.reg")) + engineKeys +
          monitoredPrinterKeys(1, {.printer = "LaserJet-3", .check = "Check Error Conditions"}));

  ChildProcess service({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_TRUE(install.waitForLog("Startup Complete")) << service.out() << service.err();

  std::string datagram;
  ASSERT_TRUE(syslog.receive(&datagram, std::chrono::seconds(40))) << install.logText();
  EXPECT_TRUE(datagram.ends_with(" Jam on LaserJet-3")) << datagram;
  ASSERT_TRUE(http.waitForRequests(1)) << install.logText();
  ASSERT_TRUE(smtp.waitForMessages(1)) << install.logText();
  service.signal(SIGINT);
  ASSERT_EQ(service.wait(std::chrono::seconds(60)), 0) << service.err();

  // Every kind ran once for the one alert; the files run in kind order, so
  // the command file had finished before the first request was sent.
  EXPECT_EQ(readFile(ran), "LaserJet-3\n");
  const HttpTestServer::Request request = http.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/hooks/printers");
  EXPECT_EQ(request.body, "&printer=LaserJet-3");
  const SmtpTestServer::Message mail = smtp.messages()[0];
  EXPECT_EQ(mail.stableData(), "To: ops@example.org\r\nSubject: Jam on LaserJet-3\r\nFrom: "
                               "monitor@example.org\r\n\r\nLevel 3\r\n\r\n");
  EXPECT_EQ(http.requests().size(), 1u);
  EXPECT_EQ(smtp.messageCount(), 1u);
  EXPECT_FALSE(syslog.receive(&datagram, std::chrono::milliseconds(100)));
  const std::string log = install.logText();
  EXPECT_EQ(log.find("An error occurred"), std::string::npos) << log;
  // No copy is left behind in Home.
  for (const auto &entry : fs::directory_iterator(install.home()))
    EXPECT_FALSE(entry.path().extension() == ".bat" || entry.path().extension() == ".tmp")
        << entry.path();
}

} // namespace
