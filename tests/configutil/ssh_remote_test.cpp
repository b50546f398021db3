// The utility against a remote server reached through a private sshd: the
// registry read in one round trip and one OK written in one more, values that
// no shell may touch arriving exactly, the service started and stopped there,
// and an unreachable host, a refused key and missing tools each reported in
// one line within the time-out.
#include "configutil/frame/program_start.h"
#include "configutil/frame/trelli_sheet.h"
#include "configutil/remote/remote_registry.h"
#include "configutil/remote/service_controller.h"
#include "configutil/remote/ssh_commands.h"
#include "outside/registry_session.h"
#include "tests/configutil/fakes.h"
#include "tests/configutil/page_fixture.h"
#include "tests/configutil/ssh_server.h"
#include "tests/platform/scm_fixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

const std::string kRoot = std::string("HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY;

class SshRemoteTest : public vltr::test::ScmFixture {
protected:
  void SetUp() override {
    ScmFixture::SetUp();
    setEnv("VLTR_REGISTRY", dir_.file("local.reg").c_str());
    vltr::test::writeFile(remoteRegistry_, "Windows Registry Editor Version 5.00\n\n[" + kRoot +
                                               "]\n\"Home\"=\"/srv/vltr\"\n"
                                               "\"StartAutomatically\"=dword:00000000\n\n[" +
                                               kRoot + "\\Printer1]\n\"Name\"=\"lp1\"\n\n");
    server_ = std::make_unique<PrivateSshServer>(remoteRegistry_, databaseDir());
    if (!server_->ready())
      GTEST_SKIP() << server_->why();
    setEnv("VLTR_SSH_CONFIG", server_->clientConfig().c_str());
    std::string vlTRReg = vltr::test::builtProgram("tools/vlTRReg");
    setEnv("VLTR_REMOTE_TOOLS_DIR", vlTRReg.substr(0, vlTRReg.rfind('/')).c_str());
    installSshRegistryConnector([this](std::shared_ptr<ServerCommands> connection) {
      connection_ = std::dynamic_pointer_cast<SshServerCommands>(connection);
    });
  }
  void TearDown() override {
    vlREG_EndSession();
    vlREG_SetRemoteConnector({});
    connection_.reset();
    ScmFixture::TearDown();
  }

  // A value of the remote registry file, read outside the session.
  std::string remoteValue(const std::string &key, const std::string &name) {
    vltr::test::ProcessResult read =
        vltr::test::runProcess({vltr::test::builtProgram("tools/vlTRReg"), "get", key, name},
                               {{"VLTR_REGISTRY", remoteRegistry_}});
    return read.exitCode == 0 ? read.out : "<missing>";
  }

  vltr::test::TempDir dir_;
  std::string remoteRegistry_ = dir_.file("remote.reg");
  std::unique_ptr<PrivateSshServer> server_;
  std::shared_ptr<SshServerCommands> connection_;
  FakeSeams seams_;
};

TEST_F(SshRemoteTest, OneRoundTripToReadAndOneToApply) {
  ASSERT_EQ(vlREG_ConnectRemote("testhost"), VLREG_OK) << vlREG_LastConnectError() << "\n"
                                                       << server_->log();
  ASSERT_TRUE(connection_);
  EXPECT_EQ(connection_->roundTrips(), 1);
  std::string text;
  ASSERT_EQ(vlREG_ReadString(std::string(VLTR_ROOT_KEY) + "\\Printer1", "Name", &text, 260),
            VLREG_OK);
  EXPECT_EQ(text, "lp1");
  ASSERT_EQ(vlREG_ReadString(VLTR_ROOT_KEY, "Home", &text, 260), VLREG_OK);
  EXPECT_EQ(text, "/srv/vltr");

  // Values no shell may interpret, written by one OK with two shown pages.
  const std::vector<std::string> hostile = {"it's \"quoted\"", "$(touch /tmp/vltr-pwned) `id`",
                                            "two\nlines\r\n", "Grüße ☃ \xff", "'; rm -rf / #"};
  for (std::size_t i = 0; i < hostile.size(); ++i)
    ASSERT_EQ(vlREG_WriteString(VLTR_ROOT_KEY, "Hostile" + std::to_string(i), hostile[i]),
              VLREG_OK);
  CServiceController controller(*connection_, seams_.prompter);
  {
    std::vector<ValuePage *> pages;
    CTrelliMonitorSheet sheet("testhost", *connection_, controller, nullptr,
                              [&pages](int index) -> PageFactory {
                                if (index != 0 && index != 2)
                                  return {};
                                return [index, &pages](SheetServices &sheet, QWidget *parent) {
                                  pages.push_back(new ValuePage(sheet, index, parent));
                                  return pages.back();
                                };
                              });
    sheet.show();
    sheet.tabs()->setCurrentIndex(2);
    ASSERT_EQ(pages.size(), 2u);
    pages[0]->markChanged();
    seams_.prompter.answers = {false};
    int before = connection_->roundTrips();
    sheet.okButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(connection_->roundTrips() - before, 1) << "one OK, one import";
  }
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    // vlTRReg get prints a text as it is, with a line break after it.
    EXPECT_EQ(remoteValue(VLTR_ROOT_KEY, "Hostile" + std::to_string(i)), hostile[i] + "\n") << i;
  }
  EXPECT_EQ(remoteValue(VLTR_ROOT_KEY, "Page2"), "written\n");
  EXPECT_NE(remoteValue(VLTR_ROOT_KEY, "LastConfigUpdateTime"), "<missing>");
  EXPECT_FALSE(vltr::test::fileExists("/tmp/vltr-pwned"));
  // Every command rode on the one connection.
  std::string log = server_->log();
  std::size_t logins = 0;
  for (std::size_t at = log.find("Accepted publickey"); at != std::string::npos;
       at = log.find("Accepted publickey", at + 1))
    ++logins;
  EXPECT_EQ(logins, 1u) << log;
}

TEST_F(SshRemoteTest, ThePrintersPageConfiguresTheRemoteServersOwnPrinters) {
  // The remote server watches a simulated spooler with one queue of its own.
  const std::string spool = dir_.file("remote-spool");
  ASSERT_EQ(0, vltr::test::runProcess({vltr::test::builtProgram("tools/vlTRSimSpool"), spool,
                                       "add-printer", "Remote Queue"})
                   .exitCode);
  vltr::test::writeFile(
      remoteRegistry_, "Windows Registry Editor Version 5.00\n\n[" + kRoot +
                           "]\n\"Home\"=\"/srv/vltr\"\n\"PrintSpooler\"=\"sim:" + spool + "\"\n\n");
  ASSERT_EQ(vlREG_ConnectRemote("testhost"), VLREG_OK) << vlREG_LastConnectError();
  ASSERT_TRUE(connection_);
  CServiceController controller(*connection_, seams_.prompter);
  {
    CTrelliMonitorSheet sheet("testhost", *connection_, controller);
    sheet.show();
    auto *printers = sheet.findChild<QComboBox *>("printerCombo");
    ASSERT_NE(printers, nullptr);
    ASSERT_EQ(printers->count(), 1);
    EXPECT_EQ(printers->itemText(0), "Remote Queue");
    auto *checks = sheet.findChild<QTreeWidget *>("checkList");
    ASSERT_NE(checks, nullptr);
    checks->topLevelItem(1)->setCheckState(0, Qt::Checked); // "Check Printer Paused"
    seams_.prompter.answers = {false};
    MessageAnswerer messages;
    sheet.okButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
  }
  const std::string printer = std::string(VLTR_ROOT_KEY) + "\\Printers\\Printer1";
  EXPECT_EQ(remoteValue(printer, "Printer"), "Remote Queue\n");
  EXPECT_EQ(remoteValue(printer + "\\Check Printer Paused", "Enabled"), "1\n");
  // This computer's registry was never written.
  EXPECT_FALSE(vltr::test::fileExists(dir_.file("local.reg")));
}

TEST_F(SshRemoteTest, StartsAndStopsTheServiceThere) {
  registerFake("", kServiceName);
  // As the program starts with the server on its command line.
  std::optional<QString> chosen = chooseServer({"testhost"});
  ASSERT_TRUE(chosen.has_value()) << vlREG_LastConnectError();
  EXPECT_EQ(*chosen, "testhost");
  std::shared_ptr<ServerCommands> server = utilityState().server;
  ASSERT_TRUE(server && server->isRemote());
  CServiceController controller(*server, seams_.prompter);
  EXPECT_EQ(controller.IsServerRunning(), 0);
  ASSERT_EQ(controller.StartServer(), 1);
  EXPECT_EQ(query(kServiceName).currentState, scm::SERVICE_RUNNING);
  EXPECT_EQ(controller.IsServerRunning(), 1);
  ASSERT_EQ(controller.StopServer(), 1);
  EXPECT_EQ(query(kServiceName).currentState, scm::SERVICE_STOPPED);
  EXPECT_TRUE(seams_.prompter.shown.empty());
  utilityState().server.reset();
}

TEST_F(SshRemoteTest, FailuresAreOneLineWithinTheTimeOut) {
  struct Case {
    const char *host;
    const char *toolsDir; // null: the built tools
    const char *ssh;      // null: the ssh on the PATH
    const char *expected;
  };
  const std::vector<Case> cases = {
      {"unreachable", nullptr, nullptr, "cannot connect to unreachable: "},
      {"refused", nullptr, nullptr, "Permission denied"},
      {"testhost", "/nonexistent", nullptr, "vlTRReg is not installed on testhost"},
      {"testhost", nullptr, "/nonexistent/ssh", "the ssh client cannot be started"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    std::string tools = vltr::test::builtProgram("tools");
    setEnv("VLTR_REMOTE_TOOLS_DIR", c.toolsDir != nullptr ? c.toolsDir : tools.c_str());
    setEnv("VLTR_SSH", c.ssh);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(vlREG_ConnectRemote(c.host), VLREG_NO_REMOTE);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    std::string error = vlREG_LastConnectError();
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(vlREG_GetRemoteRoot().has_value());
  }
  // From the command line the program says so and ends.
  setEnv("VLTR_SSH", nullptr);
  EXPECT_FALSE(chooseServer({"unreachable"}).has_value());
  ASSERT_FALSE(seams_.prompter.shown.empty());
  EXPECT_EQ(seams_.prompter.shown.back().caption, "Unable to Connect");
}

TEST(SshCommandLine, ArgumentsAreQuotedForTheRemoteShell) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "'plain'"},
      {"it's", "'it'\\''s'"},
      {"$(id) `id` \"x\" \\", "'$(id) `id` \"x\" \\'"},
      {"", "''"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(quoteForShell(c.argument), c.quoted);
  unsetenv("VLTR_REMOTE_TOOLS_DIR");
  EXPECT_EQ(remoteCommandLine("vlTRReg", {"export", "Software\\A B"}),
            "'vlTRReg' 'export' 'Software\\A B'");
}

} // namespace
} // namespace vltr::cfg::test
