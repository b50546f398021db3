// A job owner told of a deleted document by network message, in a real
// vlTRPrintQ /TRACE on the simulated spooler. Owner and document names come
// from whoever prints (a remote CUPS user sets both), so an owner is one
// recipient however it is spelt, and a document name cannot drive the
// owner's terminal.
#include "tests/integration/service_fixture.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/terminal.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace vltr::test;

namespace {

TEST(OwnerMessagesEndToEnd, OneRecipientPerOwnerAndNoRawControlBytes) {
  ServiceInstallation install;
  SmtpTestServer smtp;
  smtp.failAt("greeting", 1, "");
  TempDir spoolDir;
  const std::string spool = spoolDir.file("spool");
  Terminal annTerminal, carolTerminal;
  writeLoginRecords(install.path("utmp"),
                    {{"ann", annTerminal.line()}, {"carol", carolTerminal.line()}});
  auto simSpool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {builtProgram("tools/vlTRSimSpool"), spool});
    return runProcess(args);
  };
  ASSERT_EQ(0, simSpool({"add-printer", "Big"}).exitCode);
  // Jobs are handled in the order they were queued: the listed owner first.
  ASSERT_EQ(0, simSpool({"add-job", "Big", "--document", "ledger.ps", "--owner", "ann,carol",
                         "--pages", "1", "--size", std::to_string(80 * 1024)})
                   .exitCode);
  ASSERT_EQ(0, simSpool({"add-job", "Big", "--document", "\x1b]0;pwned\x07poster\x1b[2J", "--owner",
                         "ann", "--pages", "1", "--size", std::to_string(80 * 1024)})
                   .exitCode);
  install.writeRegistry({{"PrintSpooler", ServiceInstallation::text("sim:" + spool)},
                         {"PrinterInterval", ServiceInstallation::number(1)}},
                        {},
                        "\"E-Mail Server\"=\"127.0.0.1\"\n\"E-Mail Server Port\"=" +
                            ServiceInstallation::number(smtp.port()) + "\n");
  writeFile(install.path("registry.reg"),
            readFile(install.path("registry.reg")) +
                monitoredPrinterKeys(1, {.printer = "Big",
                                         .check = "Check Document Size (Kb)",
                                         .action = 14,
                                         .threshold = 10,
                                         .notifyOwner = true}));
  EnvAdditions env = install.env();
  env["VLTR_UTMP"] = install.path("utmp");

  ChildProcess service({install.servicePath(), "/TRACE"}, env);
  const std::string told = "has been deleted in response to an error detected on printer Big";
  std::string annSaw = annTerminal.readUntil(told, 40'000);
  EXPECT_NE(annSaw.find("Your document ^[]0;pwned^Gposter^[[2J, which was queued"),
            std::string::npos)
      << annSaw << install.logText();
  EXPECT_EQ(annSaw.find('\x1b'), std::string::npos) << annSaw;
  // "ann,carol" names nobody: neither of them hears of ledger.ps.
  EXPECT_EQ(annSaw.find("ledger.ps"), std::string::npos) << annSaw;
  EXPECT_EQ(carolTerminal.readUntil("ledger.ps", 500), "");
  EXPECT_EQ(simSpool({"show", "Big"}).out.find("job\tBig\t"), std::string::npos);

  service.signal(SIGINT);
  EXPECT_EQ(0, service.wait(std::chrono::seconds(60))) << service.err();
}

} // namespace
