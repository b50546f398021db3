// The whole road once: a printer configured through the Printers page on a
// simulated spooler, then a real vlTRPrintQ /TRACE on that registry, whose
// configured check raises its alert with the page's level.
//
// The contact's SMTP server never greets, so the notification thread holds
// the record in the pending list while the test reads it.
#include "config_stores/profile.h"
#include "configutil/pages/printers_page.h"
#include "tests/configutil/page_fixture.h"
#include "tests/integration/service_fixture.h"
#include "tests/support/smtp_test_server.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

using vltr::test::builtProgram;
using vltr::test::ChildProcess;
using vltr::test::fileExists;
using vltr::test::runProcess;
using vltr::test::ServiceInstallation;
using vltr::test::waitFor;

TEST(PrintersPageEndToEnd, ConfiguredCheckRaisesItsAlert) {
  ServiceInstallation install;
  vltr::test::TempDir spoolDir;
  const std::string spool = spoolDir.file("spool");
  vltr::test::SmtpTestServer smtp;
  smtp.failAt("greeting", 1, "");
  auto simSpool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {builtProgram("tools/vlTRSimSpool"), spool});
    return runProcess(args).exitCode;
  };
  ASSERT_EQ(0, simSpool({"add-printer", "Spare"}));
  ASSERT_EQ(0, simSpool({"add-printer", "Jammy"}));
  ASSERT_EQ(0, simSpool({"set-status", "Jammy", "0x8"}));
  install.writeRegistry({{"PrintSpooler", ServiceInstallation::text("sim:" + spool)}}, {},
                        "\"E-Mail Server\"=\"127.0.0.1\"\n\"E-Mail Server Port\"=" +
                            ServiceInstallation::number(smtp.port()) +
                            "\n\"EMAIL1\"=\"ops@example.org\"\n\"EMAILLEVEL1\"=" +
                            ServiceInstallation::number(1023) + "\n");
  // The page works on the installation's registry, as the utility on that server would.
  for (const auto &[name, value] : install.env())
    setenv(name.c_str(), value.c_str(), 1);

  {
    MessageAnswerer messages;
    FakeSheet sheet;
    CMonitorPrintersPage page(sheet);
    auto *printers = page.findChild<QComboBox *>("printerCombo");
    ASSERT_EQ(1, printers->findText("Jammy"));
    printers->setCurrentIndex(1);
    auto *checks = page.findChild<QTreeWidget *>("checkList");
    checks->topLevelItem(0)->setCheckState(0, Qt::Checked); // "Check Error Conditions"
    page.findChild<QComboBox *>("levelCombo")->setCurrentIndex(2);
    page.findChild<QLineEdit *>("intervalEdit")->setText("1");
    ASSERT_TRUE(page.onOK());
    EXPECT_TRUE(messages.allTexts().empty());
  }
  for (const auto &[name, value] : install.env())
    unsetenv(name.c_str());

  ChildProcess service({install.servicePath(), "/TRACE"}, install.env());
  const std::string record = install.dataDirectory() + "/PRQ1.err";
  auto field = [&](const char *key) { return profile::getString("Default", key, "N/A", record); };
  ASSERT_TRUE(waitFor(
      [&] {
        return vltr::test::readFile(install.dataDirectory() + "/Unsent.prq").find(record) !=
               std::string::npos;
      },
      std::chrono::seconds(40)))
      << install.logText();
  EXPECT_EQ("Printer Error", field("ErrorTitle"));
  EXPECT_EQ("Jammy", field("AppName"));
  EXPECT_EQ("4", field("AlertLevel")) << "Alert Level 3 on the page";
  EXPECT_NE(std::string::npos, field("Message").find("A paper jam has occurred"));
  EXPECT_FALSE(fileExists(install.dataDirectory() + "/PRQ2.err")) << "Spare is not monitored";
  service.signal(SIGINT);
  EXPECT_EQ(0, service.wait(std::chrono::seconds(60))) << service.err();
}

} // namespace
} // namespace vltr::cfg::test
