// The utility against a remote server reached through a private sshd: the
// registry read in one round trip and one OK written in one more, values that
// no shell may touch arriving exactly, the service started and stopped there,
// and an unreachable host, a refused key and missing tools each reported in
// one line within the time-out. The alert tests run there too: the alert
// leaves from the server with the server's settings, and its steps reach the
// dialog's list one by one while the tool is still running.
#include "config_stores/registry_session.h"
#include "configutil/frame/program_start.h"
#include "configutil/frame/trelli_sheet.h"
#include "configutil/pages/alert_test_dialog.h"
#include "configutil/pages/alerting_page.h"
#include "configutil/remote/remote_registry.h"
#include "configutil/remote/service_controller.h"
#include "configutil/remote/ssh_commands.h"
#include "tests/configutil/fakes.h"
#include "tests/configutil/page_fixture.h"
#include "tests/configutil/ssh_server.h"
#include "tests/service_manager/scm_fixture.h"
#include "tests/support/http_test_server.h"
#include "tests/support/smtp_test_server.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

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

// A sheet whose server is the SSH connection, as the utility's own sheet is
// once a remote server is chosen.
class RemoteSheet : public FakeSheet {
public:
  explicit RemoteSheet(ServerCommands &remote) : remote_(remote) {
    setServerName(QStringLiteral("testhost"));
  }
  ServerCommands &server() override { return remote_; }

private:
  ServerCommands &remote_;
};

// The alert tests of the Alerting page against the remote server: the
// server's registry names the peers, and this computer's registry is empty,
// so a test that ran here could not reach them.
class SshAlertTest : public SshRemoteTest {
protected:
  void TearDown() override {
    page_.reset();
    sheet_.reset();
    SshRemoteTest::TearDown();
  }
  // Writes the server's registry: Home and log under the root key, then the
  // sections given.
  void writeServerRegistry(const std::string &sections) {
    std::filesystem::create_directories(home_);
    vltr::test::writeFile(remoteRegistry_, "Windows Registry Editor Version 5.00\n\n[" + kRoot +
                                               "]\n\"Home\"=\"" + home_ + "\"\n\"LogFile\"=\"" +
                                               serverLog_ + "\"\n\"LogLevel\"=dword:00000005\n\n" +
                                               sections);
  }
  // Connects (once), opens the page on the server's settings and runs the test the
  // press starts; the dialog's rows are recorded as they are inserted.
  void runOnServer(const std::function<void(CMonitorAlertingPage &)> &press) {
    if (!connection_) {
      ASSERT_EQ(vlREG_ConnectRemote("testhost"), VLREG_OK) << vlREG_LastConnectError();
      ASSERT_TRUE(connection_);
    }
    sheet_ = std::make_unique<RemoteSheet>(*connection_);
    page_ = std::make_unique<CMonitorAlertingPage>(*sheet_);
    page_->runDialog = [this](QDialog &dialog) {
      auto *test = qobject_cast<AlertTestDialog *>(&dialog);
      EXPECT_NE(test, nullptr);
      if (test == nullptr)
        return 0;
      if (timeout_.count() > 0)
        test->setTimeout(timeout_);
      auto *list = test->findChild<QListWidget *>("progressList");
      QObject::connect(list->model(), &QAbstractItemModel::rowsInserted,
                       [this, list](const QModelIndex &, int first, int last) {
                         inserts_.push_back(last - first + 1);
                         for (int row = first; row <= last; ++row) {
                           rows_.push_back(list->item(row)->text().toStdString());
                           if (onRow_)
                             onRow_(rows_.back());
                         }
                       });
      const auto started = std::chrono::steady_clock::now();
      passed_ = test->runTest();
      took_ = std::chrono::steady_clock::now() - started;
      lines_ = test->lines();
      viewLogEnabled_ = test->findChild<QPushButton *>("viewLog")->isEnabled();
      if (!screenshot_.empty())
        saveScreenshot(*test, screenshot_);
      return 1;
    };
    press(*page_);
  }
  // True when every row came in an insertion of its own.
  bool oneByOne() const {
    return std::all_of(inserts_.begin(), inserts_.end(), [](int rows) { return rows == 1; });
  }
  std::string hexPort(int port) const {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", port);
    return text;
  }
  // The fixture's built tools, or a directory in which vlTRAlertTest is the
  // given shell script.
  void replaceServerTool(const std::string &script) {
    const std::string tools = dir_.file("fake-tools");
    std::filesystem::create_directories(tools);
    const std::string tool = tools + "/vlTRAlertTest";
    vltr::test::writeFile(tool, "#!/bin/sh\n" + script);
    chmod(tool.c_str(), 0755);
    setEnv("VLTR_REMOTE_TOOLS_DIR", tools.c_str());
  }

  std::string home_ = dir_.file("server-home");
  std::string serverLog_ = dir_.file("server.log");
  std::unique_ptr<RemoteSheet> sheet_;
  std::unique_ptr<CMonitorAlertingPage> page_;
  MessageAnswerer messages_;
  std::chrono::milliseconds timeout_{0}; // 0: the dialog's own
  std::function<void(const std::string &)> onRow_;
  std::string screenshot_;
  bool passed_ = false;
  bool viewLogEnabled_ = true;
  std::chrono::steady_clock::duration took_{};
  std::vector<int> inserts_;
  std::vector<std::string> rows_;
  std::vector<std::string> lines_;
};

TEST_F(SshAlertTest, EmailTestLeavesFromTheServerWithItsSettings) {
  vltr::test::SmtpTestServer smtp;
  // The custom text is only in the server's registry: the tool there reads it.
  writeServerRegistry("[" + kRoot +
                      "\\Contacts]\n\"E-Mail Server\"=\"127.0.0.1\"\n"
                      "\"E-Mail Server Port\"=dword:" +
                      hexPort(smtp.port()) +
                      "\n\"Sender\"=\"monitor@example.com\"\n"
                      "\"MessageText\"=\"Sent by the server: <$$ERROR>\"\n"
                      "\"EMAIL1\"=\"ops@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n\n");
  screenshot_ = "remote_test_notification_dialog";
  runOnServer([](CMonitorAlertingPage &page) { page.testContact(); });
  EXPECT_TRUE(passed_) << vltr::test::readFile(serverLog_);
  const std::vector<std::string> expected = {
      "Generating test e-mail ...",           "Sending the test network message ...",
      "Connecting to the SMTP server ...",    "Sending the SMTP (e-mail) message ...",
      "The e-mail was sent successfully ...",
  };
  EXPECT_EQ(lines_, expected);
  EXPECT_EQ(rows_, expected);
  EXPECT_TRUE(oneByOne());
  EXPECT_FALSE(viewLogEnabled_) << "the log lies on the server";
  ASSERT_TRUE(smtp.waitForMessages(1));
  const vltr::test::SmtpTestServer::Message mail = smtp.messages()[0];
  EXPECT_EQ(std::vector<std::string>{" <ops@example.com>"}, mail.recipients);
  EXPECT_NE(mail.data.find("Subject: *** Test Notification Message sent via 127.0.0.1 ***\r\n"),
            std::string::npos)
      << mail.data;
  EXPECT_NE(mail.data.find("Sent by the server: *** Test Message ***"), std::string::npos)
      << mail.data;
}

TEST_F(SshAlertTest, HttpFileRunsOnTheServer) {
  vltr::test::HttpTestServer http;
  const std::string file = home_ + "/notify.http";
  writeServerRegistry("[" + kRoot + "\\AlertEngine]\n\"SCRIPTHTTP1\"=\"" + file +
                      "\"\n\"SCRIPTHTTPLEVEL1\"=dword:00000001\n\n");
  vltr::test::writeFile(file, "TR-HTTPServer: 127.0.0.1\nTR-Port: " + std::to_string(http.port()) +
                                  "\nTR-URL: /hook\nTR-Param: alert=<$$ERROR>\n"
                                  "TR-HTTPResult: 200\n");
  runOnServer([](CMonitorAlertingPage &page) { page.testScript(); });
  EXPECT_TRUE(passed_) << vltr::test::readFile(serverLog_);
  const std::vector<std::string> expected = {
      "Compiling file/script ...",
      "Processing Alert Engine HTTP (web) request ...",
      "Connecting to the HTTP Server ...",
      "Sending URL to the server ...",
      "Call successful, checking results ...",
      "Processing complete ...",
  };
  EXPECT_EQ(lines_, expected);
  EXPECT_EQ(rows_, expected);
  EXPECT_TRUE(oneByOne());
  ASSERT_TRUE(http.waitForRequests(1));
  const vltr::test::HttpTestServer::Request request = http.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/hook");
  EXPECT_EQ(request.body, "&alert=***%20Test%20Message%20***");
  // The copy was made in the server's Home and is gone.
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(home_))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notify.http"});
}

TEST_F(SshAlertTest, StepsArriveWhileTheServerIsStillWorking) {
  // The command file waits until the dialog shows that it is being waited
  // for: it finishes its work only if that line crossed the connection
  // before the tool ended.
  const std::string gate = dir_.file("gate");
  const std::string out = dir_.file("out");
  const std::string file = home_ + "/wait.sh";
  writeServerRegistry("[" + kRoot + "\\AlertEngine]\n\"SCRIPTCMD1\"=\"" + file +
                      "\"\n\"SCRIPTCMDLEVEL1\"=dword:00000001\n\n");
  vltr::test::writeFile(file, "i=0\nwhile [ ! -e '" + gate +
                                  "' ] && [ $i -lt 200 ]; do\n"
                                  "  sleep 0.1; i=$((i+1))\ndone\n"
                                  "[ -e '" +
                                  gate + "' ] && echo streamed > '" + out + "'\n");
  onRow_ = [&](const std::string &row) {
    if (row == "Waiting for script or batch file to complete ...")
      vltr::test::writeFile(gate, "");
  };
  screenshot_ = "remote_test_engine_dialog";
  runOnServer([](CMonitorAlertingPage &page) { page.testScript(); });
  EXPECT_TRUE(passed_) << vltr::test::readFile(serverLog_);
  const std::vector<std::string> expected = {
      "Compiling file/script ...",
      "Running Alert Engine script or batch file ...",
      "Waiting for script or batch file to complete ...",
      "Processing complete ...",
  };
  EXPECT_EQ(rows_, expected);
  EXPECT_TRUE(oneByOne());
  EXPECT_EQ(vltr::test::readFile(out), "streamed\n");
}

TEST_F(SshAlertTest, AToolThatCannotGiveAResultIsOneLineWithinTheTimeOut) {
  struct Case {
    const char *name;
    const char *script;              // the server's vlTRAlertTest; null: none installed
    std::vector<std::string> before; // lines the tool printed itself
    const char *lastLine;            // the start of the one line the dialog adds
  };
  const std::vector<Case> cases = {
      {"missing",
       nullptr,
       {},
       "Error: The test could not be run on the server - vlTRAlertTest is not installed on "
       "testhost"},
      {"older tool",
       "echo 'usage: vlTRAlertTest notify' >&2\nexit 2\n",
       {},
       "Error: The test could not be run on the server - usage: vlTRAlertTest notify"},
      {"silent failure",
       "exit 1\n",
       {},
       "Error: The test could not be run on the server - vlTRAlertTest ended with exit status 1"},
      // Hangs after its first step; it ends by itself once the connection
      // is gone and its output has no reader.
      {"hanging",
       "echo 'Compiling file/script ...'\nwhile sleep 0.2; do echo . >&2; done\n",
       {"Compiling file/script ..."},
       "Error: The test did not end within 3 s on the server and was stopped ..."},
  };
  writeServerRegistry("[" + kRoot + "\\AlertEngine]\n\"SCRIPTCMD1\"=\"" + home_ +
                      "/any.sh\"\n\"SCRIPTCMDLEVEL1\"=dword:00000001\n\n");
  timeout_ = std::chrono::seconds(3);
  ASSERT_EQ(vlREG_ConnectRemote("testhost"), VLREG_OK) << vlREG_LastConnectError();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script == nullptr)
      setEnv("VLTR_REMOTE_TOOLS_DIR", "/nonexistent");
    else
      replaceServerTool(c.script);
    rows_.clear();
    inserts_.clear();
    runOnServer([](CMonitorAlertingPage &page) { page.testScript(); });
    EXPECT_FALSE(passed_);
    EXPECT_LT(took_, std::chrono::seconds(15));
    ASSERT_EQ(lines_.size(), c.before.size() + 1) << ::testing::PrintToString(lines_);
    EXPECT_TRUE(std::equal(c.before.begin(), c.before.end(), lines_.begin()));
    EXPECT_TRUE(lines_.back().starts_with(c.lastLine)) << lines_.back();
    EXPECT_EQ(lines_.back().find('\n'), std::string::npos);
  }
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
