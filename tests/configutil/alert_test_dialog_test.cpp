// The contact's "Test ..." end to end: the page starts vlTRAlertTest on the
// (local) server, which sends the test alert with the service's own SMTP
// client to a loopback SMTP server, and the dialog lists the steps.
#include "config_stores/vlTRREG.h"
#include "configutil/pages/alert_test_dialog.h"
#include "configutil/pages/alerting_page.h"
#include "tests/configutil/page_fixture.h"
#include "tests/support/smtp_test_server.h"

#include <QPushButton>

#include <filesystem>

#include <algorithm>
#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

using vltr::test::SmtpTestServer;

// Builds the .reg text of the Contacts key under VLTR_ROOT_KEY, with the given value lines after
// the header.
std::string contactsSection(const std::string &values) {
  return std::string("[HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY + "\\Contacts]\n" + values;
}

// smtp_ is declared before page_, so the loopback server outlives the page that sends to it.
class NotificationTest : public ::testing::Test {
protected:
  // Opens the page on the stored contacts and presses the first one's Test.
  void testFirstContact(const std::string &contactsValues) {
    // Writes the contacts before the page is created, so the page loads them when it is built.
    registry_.write("", contactsSection(contactsValues));
    page_ = std::make_unique<CMonitorAlertingPage>(sheet_);
    // runDialog replaces showing the test dialog. The test runs to its end inside the lambda, and
    // its result, lines and View Log state are captured before it returns the code 1.
    page_->runDialog = [this](QDialog &dialog) {
      auto *test = qobject_cast<AlertTestDialog *>(&dialog);
      EXPECT_NE(test, nullptr);
      // If the page shows some other dialog, the lambda returns 0 and passed_ stays false.
      if (!test)
        return 0;
      passed_ = test->runTest();
      lines_ = test->lines();
      viewLogEnabled_ = test->findChild<QPushButton *>("viewLog")->isEnabled();
      // A screenshot is saved only when a test has named one.
      if (!screenshot_.empty())
        saveScreenshot(*test, screenshot_);
      return 1;
    };
    page_->testContact();
  }
  std::string relay() const {
    // These are .reg value lines that point the contacts at the loopback SMTP server, with its
    // port as a hexadecimal dword.
    return "\"E-Mail Server\"=\"127.0.0.1\"\n\"E-Mail Server Port\"=dword:" + hexPort() +
           "\n\"Sender\"=\"monitor@example.com\"\n";
  }
  // Formats the port as eight hex digits, the form of a .reg dword; for example, 2525 gives
  // 000009dd.
  std::string hexPort() const {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", smtp_.port());
    return text;
  }
  // A line counts as shown only on an exact whole-line match.
  bool shown(const std::string &line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

  RegistryFixture registry_;
  MessageAnswerer messages_;
  FakeSheet sheet_;
  SmtpTestServer smtp_;
  std::unique_ptr<CMonitorAlertingPage> page_;
  bool passed_ = false;
  bool viewLogEnabled_ = false;
  std::string screenshot_; // saved after the test when named
  std::vector<std::string> lines_;
};

TEST_F(NotificationTest, EmailContactReceivesTheTestMessage) {
  screenshot_ = "test_notification_dialog";
  testFirstContact(relay() + "\"EMAIL1\"=\"ops@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n");
  EXPECT_TRUE(passed_) << registry_.logText();
  ASSERT_TRUE(smtp_.waitForMessages(1));
  const SmtpTestServer::Message mail = smtp_.messages()[0];
  EXPECT_EQ(std::vector<std::string>{" <ops@example.com>"}, mail.recipients);
  EXPECT_NE(std::string::npos,
            mail.data.find("Subject: *** Test Notification Message sent via 127.0.0.1 ***\r\n"));
  // After the header's blank line, an empty line and the test text.
  EXPECT_NE(std::string::npos, mail.data.find("\r\n\r\n\r\n*** Test Notification Message ***\r\n"))
      << mail.data;
  ASSERT_FALSE(lines_.empty());
  // The first line comes from the dialog itself, and the steps after "Sending" come from the SMTP
  // client.
  EXPECT_EQ("Generating test e-mail ...", lines_.front());
  EXPECT_TRUE(shown("Sending test e-mail ..."));
  EXPECT_GT(lines_.size(), 2u) << "the SMTP client's own steps";
  EXPECT_TRUE(viewLogEnabled_);
  // The address travels as data, not as an argument.
  ASSERT_EQ(1u, sheet_.commands.calls.size());
  EXPECT_EQ(std::vector<std::string>{"notify"}, sheet_.commands.calls[0].arguments);
}

// The stored title and message texts are expanded against the test record, in which <$$ERROR>
// becomes "*** Test Message ***".
TEST_F(NotificationTest, CustomTextIsExpandedForTheTestRecord) {
  testFirstContact(relay() +
                   "\"TitleText\"=\"Alert: <$$TITLE>\"\n\"MessageText\"=\"Seen: <$$ERROR>\"\n"
                   "\"EMAIL1\"=\"ops@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n");
  EXPECT_TRUE(passed_) << registry_.logText();
  ASSERT_TRUE(smtp_.waitForMessages(1));
  const std::string data = smtp_.messages()[0].data;
  EXPECT_NE(std::string::npos, data.find("Seen: *** Test Message ***")) << data;
  EXPECT_TRUE(shown("Sending the test network message ..."));
}

TEST_F(NotificationTest, RefusingServerFailsTheTestWithItsLines) {
  // The server answers the first RCPT with 550, so no mail is stored. The dialog must show either
  // the code or a line starting with "Error".
  smtp_.failAt("RCPT", 1, "550 no such user");
  testFirstContact(relay() + "\"EMAIL1\"=\"ops@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n");
  EXPECT_FALSE(passed_);
  EXPECT_TRUE(smtp_.messages().empty());
  EXPECT_TRUE(std::any_of(lines_.begin(), lines_.end(),
                          [](const std::string &line) {
                            return line.find("550") != std::string::npos ||
                                   line.starts_with("Error");
                          }))
      << "lines: " << lines_.size();
}

TEST_F(NotificationTest, RemoteServerCannotShowTheLog) {
  // With a remote server, the dialog disables View Log.
  sheet_.commands.remote = true;
  testFirstContact(relay() + "\"EMAIL1\"=\"ops@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n");
  EXPECT_FALSE(viewLogEnabled_);
}

// An Alert Engine file's "Test ..." runs the file on the server with the
// test alert through the service's Alert Engine.
class AlertEngineTest : public NotificationTest {
protected:
  void testFirstFile(const std::string &kindPrefix, const std::string &text) {
    // The file name has a space, so testFile stores the path in quotes.
    const std::string path = files_.file("alert file.txt");
    vltr::test::writeFile(path, text);
    testFile(kindPrefix, path);
  }
  // Tests the file at path (in quotes) as the first of its kind.
  void testFile(const std::string &kindPrefix, const std::string &path) {
    // In .reg text, \" is an escaped quote, so the stored value is the path in quotes. The root
    // key's Home value points at files_, and LEVEL1 selects the first level.
    registry_.write("\"Home\"=\"" + home() + "\"\n",
                    std::string("[HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY + "\\AlertEngine]\n\"" +
                        kindPrefix + "1\"=\"\\\"" + path + "\\\"\"\n\"" + kindPrefix +
                        "LEVEL1\"=dword:00000001\n");
    page_ = std::make_unique<CMonitorAlertingPage>(sheet_);
    page_->runDialog = [this](QDialog &dialog) {
      auto *test = qobject_cast<AlertTestDialog *>(&dialog);
      EXPECT_NE(test, nullptr);
      if (!test)
        return 0;
      passed_ = test->runTest();
      lines_ = test->lines();
      return 1;
    };
    // Runs the first listed Alert Engine file's test, which reaches runDialog above.
    page_->testScript();
  }
  std::string home() const { return files_.path(); }
  // What is left in Home besides the file itself.
  std::vector<std::string> leftInHome() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(home()))
      if (entry.path().filename() != "alert file.txt" && entry.path().filename() != "out.txt")
        names.push_back(entry.path().filename().string());
    return names;
  }

  vltr::test::TempDir files_;
};

TEST_F(AlertEngineTest, SmtpFileSendsTheTestAlert) {
  testFirstFile("SCRIPTSMTP", "TR-Server: 127.0.0.1\nTR-Port: " + std::to_string(smtp_.port()) +
                                  "\nTR-SendFrom: monitor@example.com\nTR-SendTo: ops@example.com\n"
                                  "TR-Subject: <$$TITLE>\n<$$ERROR> from <$$PRINTER>\n");
  EXPECT_TRUE(passed_) << registry_.logText();
  ASSERT_TRUE(smtp_.waitForMessages(1));
  EXPECT_NE(std::string::npos, smtp_.messages()[0].data.find("*** Test Message ***"));
  ASSERT_GE(lines_.size(), 4u);
  EXPECT_EQ("Compiling file/script ...", lines_[0]);
  EXPECT_EQ("Processing Alert Engine SMTP (e-mail) request ...", lines_[1]);
  EXPECT_EQ("Sending SMTP message ...", lines_[2]);
  EXPECT_EQ("Processing complete ...", lines_.back());
  EXPECT_TRUE(leftInHome().empty());
}

// A request file the test refuses: the pair of lines that says why.
struct RefusedFile {
  const char *name;
  // This prefix names the kind's registry values, as in SCRIPTSMTP1 and SCRIPTSMTPLEVEL1.
  const char *kindPrefix;
  const char *text;
  const char *firstLine;
  const char *secondLine;
};
void PrintTo(const RefusedFile &c, std::ostream *os) {
  *os << c.name;
}

class RefusedFiles : public AlertEngineTest, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedFiles, ShowWhyAndSendNothing) {
  const RefusedFile &c = GetParam();
  // Only the first "PORT" is replaced with the loopback port; each case holds at most one.
  std::string text = c.text;
  if (const auto at = text.find("PORT"); at != std::string::npos)
    text.replace(at, 4, std::to_string(smtp_.port()));
  testFirstFile(c.kindPrefix, text);
  EXPECT_FALSE(passed_);
  EXPECT_TRUE(shown(c.firstLine));
  EXPECT_TRUE(shown(c.secondLine));
  EXPECT_TRUE(smtp_.messages().empty());
  EXPECT_TRUE(leftInHome().empty());
}

// Each file lacks or breaks one entry: no TR-SendTo, a TR-Port of 70000 (above 65535), no
// TR-Server, no TR-URL, or TR-Method PUT.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedFiles,
    ::testing::Values(
        RefusedFile{"SmtpWithoutRecipient", "SCRIPTSMTP",
                    "TR-Server: 127.0.0.1\nTR-Port: PORT\nTR-SendFrom: m@example.com\n<$$ERROR>\n",
                    "Error: No e-mail recipients have been specified ...",
                    "Please check the TR-SendTo entry in the file."},
        RefusedFile{"SmtpPortOutOfRange", "SCRIPTSMTP",
                    "TR-Server: 127.0.0.1\nTR-Port: 70000\nTR-SendFrom: m@example.com\n"
                    "TR-SendTo: ops@example.com\n<$$ERROR>\n",
                    "Error: The SMTP Port is invalid ...",
                    "Please check the TR-Port entry in the file."},
        RefusedFile{"SysLogWithoutServer", "SCRIPTSYSLOG", "TR-Port: 514\n<$$ERROR>\n",
                    "Error: SysLog server name is missing ...",
                    "Please check that TR-Server entry within the file."},
        RefusedFile{"HttpWithoutUrl", "SCRIPTHTTP", "TR-HTTPServer: 127.0.0.1\nTR-Port: PORT\n",
                    "Error: No URL has been specified ...",
                    "Please check the TR-URL entry in the file."},
        RefusedFile{"HttpBadMethod", "SCRIPTHTTP",
                    "TR-HTTPServer: 127.0.0.1\nTR-URL: /hook\nTR-Method: PUT\n",
                    "Error: Invalid HTTP request made ...",
                    "Please check the TR-Method entry in the file."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AlertEngineTest, CommandFileRunsWithTheTestValues) {
  const std::string out = files_.file("out.txt");
  // The command writes the expanded <$$ERROR> into out.txt, which leftInHome ignores.
  testFirstFile("SCRIPTCMD", "printf '%s' <$$ERROR> > '" + out + "'\n");
  EXPECT_TRUE(passed_) << registry_.logText();
  EXPECT_TRUE(shown("Running Alert Engine script or batch file ..."));
  EXPECT_TRUE(shown("Waiting for script or batch file to complete ..."));
  ASSERT_TRUE(vltr::test::fileExists(out));
  EXPECT_EQ("*** Test Message ***", vltr::test::readFile(out));
  EXPECT_TRUE(leftInHome().empty());
}

// Files the test cannot run: the lines say what to check, and the tool logs
// what the service's Alert Engine logs for them.
TEST_F(AlertEngineTest, FilesThatCannotBeRunSayWhy) {
  // When logAfter is empty, the log line must end right after logBefore. Otherwise the rest of the
  // line must be leading digits followed by logAfter. For example, "12345.vbs\" . The return code
  // was 2" gives the id 12345.
  struct Case {
    const char *name;
    const char *kindPrefix;
    std::string path;
    std::vector<std::string> lines;
    // The log line: before, the tool's process id (the copy's name) when
    // after is not empty, and after.
    std::string logBefore;
    std::string logAfter;
  };
  // The directory lies outside Home, so leftInHome never sees it.
  const vltr::test::TempDir elsewhere; // Home holds only the copies
  const std::string directory = elsewhere.file("a directory");
  std::filesystem::create_directories(directory);
  const std::string script = files_.file("alert file.txt");
  // The script names an interpreter that does not exist. For the SCRIPTVB kind, the log expects a
  // CScript launch that fails with return code 2.
  vltr::test::writeFile(script, "#!/nonexistent/interpreter\necho never\n");
  const std::string missing = files_.file("missing.sh");
  const std::vector<std::string> launchLines = {
      "Error: Unable to launch the Alert Engine script or batch file ...",
      "Please check that the file exists and the available permissions allow it to be read/run."};
  const std::vector<Case> cases = {
      {"http file is a directory",
       "SCRIPTHTTP",
       directory,
       {"Compiling file/script ...", "Error: HTTP file is unavailable ...",
        "Please check the file exists and that the available permissions allow it to be read."},
       "An error occurred while processing Alert Engine script \"" + directory + "\"",
       ""},
      {"command file is missing",
       "SCRIPTCMD",
       missing,
       {"Compiling file/script ...", launchLines[0], launchLines[1]},
       "An error occurred while processing Alert Engine script \"" + missing + "\"",
       ""},
      {"script interpreter is missing",
       "SCRIPTVB",
       script,
       {"Compiling file/script ...", "Running Alert Engine script or batch file ...",
        launchLines[0], launchLines[1]},
       "Unable to launch the command or script CScript /nologo \"" + home() + "/",
       ".vbs\" . The return code was 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testFile(c.kindPrefix, c.path);
    EXPECT_FALSE(passed_);
    EXPECT_EQ(lines_, c.lines);
    const std::string log = registry_.logText();
    const std::size_t at = log.find(c.logBefore);
    ASSERT_NE(at, std::string::npos) << log;
    // The substring runs from the end of logBefore to the line's newline. If no newline follows,
    // find returns npos and the length takes in the rest of the log.
    const std::string rest =
        log.substr(at + c.logBefore.size(), log.find('\n', at) - at - c.logBefore.size());
    // The id is the run of digits at the start of the rest, or empty if there is none.
    const std::string id = rest.substr(0, rest.find_first_not_of("0123456789"));
    EXPECT_EQ(c.logAfter.empty() ? "" : id + c.logAfter, rest) << log;
    EXPECT_TRUE(leftInHome().empty());
  }
}

// The input gives one field per line: the kind, the address, the server, an empty line, and the
// port.
TEST(NotificationTestInput, OneFieldALineWhateverTheFieldsHold) {
  NotificationTestRequest request;
  // The address carries a line break and a second line. The expected input keeps only the part
  // before the break, so no field adds lines of its own.
  request.address = "ops@example.com\nRCPT TO:<evil@example.org>";
  request.server = "mail";
  request.port = 587;
  EXPECT_EQ("EMAIL\nops@example.com\nmail\n\n587\n", notificationTestInput(request));
}

} // namespace
} // namespace vltr::cfg::test
