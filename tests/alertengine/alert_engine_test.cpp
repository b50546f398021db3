// The Alert Engine inside the process: files picked by level and window,
// command files and scripts run from their copy with hostile placemarker
// values, request files sent to loopback peers, and every failure raised.
#include "alertengine/alert_engine.h"
#include "alerting/alert_records.h"
#include "alerting/contacts.h"
#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "tests/console/console_environment.h"
#include "tests/support/http_test_server.h"
#include "tests/support/smtp_test_server.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace vltr;
using namespace vltr::test;
using alertengine::AlertEngineKeyPath;

// Printer and document names that would run something if they were ever
// read as shell code, or split a request file's line.
const std::string kHostilePrinter = "LJ4 $(touch PWNED) `touch PWNED` \"; touch PWNED; \"";
const std::string kHostileDocument = "it's'; touch PWNED; '\ntouch PWNED\r\nTR-Server: 192.0.2.1";

class AlertEngine : public ::testing::Test {
protected:
  void SetUp() override {
    // Resets notifyRunningActions to 0 before each test because the process state outlives a test
    // and the auto-response test raises it to 2. At 0, an alert whose error file holds
    // Auto-Response=1 runs no file.
    base::processState().settings.notifyRunningActions = 0;
    std::filesystem::create_directories(work());
  }

  std::string work() const { return env_.file("work"); }
  std::string workFile(const std::string &name) const { return work() + "/" + name; }
  // Checks both places a leaked "touch PWNED" could write to: the home directory, which holds the
  // copies, and the work directory, which cmd.sh changes into.
  bool pwned() const { return fileExists(env_.home() + "/PWNED") || fileExists(workFile("PWNED")); }

  // Writes the file and lists it as entry n of the kind.
  std::string addFile(const std::string &base, int n, std::uint32_t level, const std::string &name,
                      const std::string &text) {
    // Every file lives in the work directory, so the path written to the registry is absolute.
    std::string path = workFile(name);
    writeFile(path, text);
    configure(base, n, level, path);
    return path;
  }
  // Writes base+"LEVEL"+n as the level mask and, unless fileEntry is nullopt, base+n as the file
  // value. Passing nullopt leaves an entry with a level but no file. ASSERT_EQ here returns only
  // from configure, so the calling test goes on after a failed write.
  void configure(const std::string &base, int n, std::uint32_t level,
                 const std::optional<std::string> &fileEntry) {
    const std::string number = std::to_string(n);
    ASSERT_EQ(vlREG_WriteNumber(key_, base + "LEVEL" + number, level), 0);
    if (fileEntry) {
      ASSERT_EQ(vlREG_WriteString(key_, base + number, *fileEntry), 0);
    }
  }

  // The default mask 2 matches an entry whose LEVEL shares that bit. For example, LEVEL 3 matches
  // (3 & 2 = 2) and LEVEL 4 does not (4 & 2 = 0).
  alerting::AlertRecord record(int levelMask = 2) const {
    alerting::AlertRecord r;
    r.errorType = alerting::kErrorTypeMonitor;
    r.alertLevel = levelMask;
    r.message = "Paper jam";
    // messageSize is kept equal to the length of message.
    r.messageSize = static_cast<int>(r.message.size());
    r.errorTitle = "Check Error Conditions";
    r.appName = "LaserJet";
    // info1 and info2 are the values that <$$PRINTER> and <$$DOCUMENT> expand to in the
    // hostile-value tests.
    r.info1 = "LJ4";
    r.info2 = "report.pdf";
    r.info3 = "17";
    return r;
  }

  // Internal error records with the title, and their messages.
  std::vector<std::string>
  internalErrors(const std::string &title = "Alert Engine Configuration Error") {
    std::vector<std::string> messages;
    for (const auto &entry : std::filesystem::directory_iterator(env_.dataDirectory())) {
      std::string path = entry.path().string();
      if (path.ends_with(".err") && profile::getString("Default", "ErrorType", "", path) == "16" &&
          profile::getString("Default", "ErrorTitle", "", path) == title)
        messages.push_back(profile::getString("Default", "Message", "", path));
    }
    return messages;
  }

  ServiceEnvironment env_;
  // Every SCRIPT* entry the tests write goes under this key.
  const std::string key_ = AlertEngineKeyPath();
};

TEST(SplitScriptSpecification, PathAndParameters) {
  struct Case {
    std::string fileEntry, path, parameters;
  };
  // An unquoted entry splits at its first blank. A quoted path keeps its quotes, and the one
  // character after the closing quote is dropped whatever it is, so "x-v" yields "-v". An unclosed
  // quote makes the whole entry the path.
  const Case cases[] = {
      {"/opt/alert.sh", "/opt/alert.sh", ""},
      {"/opt/alert.sh -v now", "/opt/alert.sh", "-v now"},
      {"\"/opt/my alerts/a.sh\" -v", "\"/opt/my alerts/a.sh\"", "-v"},
      {"\"/opt/my alerts/a.sh\"", "\"/opt/my alerts/a.sh\"", ""},
      {"\"/opt/my alerts/a.sh\"x-v", "\"/opt/my alerts/a.sh\"", "-v"},
      {"\"/opt/unclosed a.sh", "\"/opt/unclosed a.sh", ""},
      {"/opt/my alerts/a.sh", "/opt/my", "alerts/a.sh"},
  };
  for (const Case &c : cases) {
    // Both outputs start as "stale" to show the split overwrites them, including with an empty
    // parameter string.
    std::string path = "stale", parameters = "stale";
    alertengine::SplitScriptSpecification(c.fileEntry, &path, &parameters);
    EXPECT_EQ(path, c.path) << c.fileEntry;
    EXPECT_EQ(parameters, c.parameters) << c.fileEntry;
  }
}

TEST_F(AlertEngine, LevelMasksPickTheFiles) {
  // Output is appended to one file, so its contents show which entries ran and in what order.
  addFile("SCRIPTCMD", 1, 3, "one.sh", "echo one >> " + workFile("ran") + "\n");
  addFile("SCRIPTCMD", 2, 4, "two.sh", "echo two >> " + workFile("ran") + "\n");
  alertengine::SendAlertViaAlertEngine(record(2));
  EXPECT_EQ(readFile(workFile("ran")), "one\n") << env_.logText();
  // Mask 1023 shares a bit with both LEVEL 3 and LEVEL 4, so entry 1 runs a second time and entry
  // 2 runs for the first time.
  alertengine::SendAlertViaAlertEngine(record(1023));
  EXPECT_EQ(readFile(workFile("ran")), "one\none\ntwo\n");
  EXPECT_TRUE(internalErrors().empty());
}

TEST_F(AlertEngine, KindsRunInTheirOrderAndAMissingFileValueSkipsOnlyItsEntry) {
  const std::string ran = workFile("ran");
  addFile("SCRIPTVB", 1, 2, "vb1.sh", "echo vb1 >> " + ran + "\n");
  // SCRIPTVB2 has a level but no file value, so only that entry is skipped and SCRIPTVB3 still
  // runs.
  configure("SCRIPTVB", 2, 2, std::nullopt);
  addFile("SCRIPTVB", 3, 2, "vb3.sh", "#!/bin/sh\necho vb3 >> " + ran + "\n");
  addFile("SCRIPTCMD", 1, 2, "cmd1.sh", "echo cmd1 >> " + ran + "\n");
  alertengine::SendAlertViaAlertEngine(record());
  // The SCRIPTCMD entry runs before the SCRIPTVB entries although it was written last. vb3.sh,
  // with its shebang, runs as well as vb1.sh, which has none.
  EXPECT_EQ(readFile(ran), "cmd1\nvb1\nvb3\n") << env_.logText();
  std::vector<std::string> errors = internalErrors();
  // The skipped entry raises exactly one configuration error.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "One or more Trelli Monitor Alert Engine files cannot be run due to "
                       "missing configuration entries. Please verify these settings using the "
                       "Configuration Utility");
}

TEST_F(AlertEngine, ClosedWindowAndSuccessfulAutoResponseRunNothing) {
  const std::string ran = workFile("ran");
  addFile("SCRIPTCMD", 1, 2, "closed.sh", "echo closed >> " + ran + "\n");
  // An all-zero mask keeps the entry from running even though its window spans the whole day, and
  // the file is not even named in the log.
  ASSERT_EQ(vlREG_WriteString(key_, "SCRIPTCMDMASK1", "0000000"), 0);
  ASSERT_EQ(vlREG_WriteString(key_, "SCRIPTCMDSTARTTIME1", "00:00"), 0);
  ASSERT_EQ(vlREG_WriteString(key_, "SCRIPTCMDENDTIME1", "23:59"), 0);
  alertengine::SendAlertViaAlertEngine(record());
  EXPECT_FALSE(fileExists(ran));
  EXPECT_EQ(env_.logText().find("closed.sh"), std::string::npos);

  ASSERT_EQ(vlREG_WriteString(key_, "SCRIPTCMDMASK1", "1111111"), 0);
  alerting::AlertRecord autoResponse = record();
  // The alert's own error file carries Auto-Response=1. With notifyRunningActions at 0 this runs
  // nothing; at 2 the same alert runs the file.
  autoResponse.path = env_.file("PRQ1.err");
  ASSERT_TRUE(profile::writeString("Default", "Auto-Response", "1", autoResponse.path));
  alertengine::SendAlertViaAlertEngine(autoResponse);
  EXPECT_FALSE(fileExists(ran));
  base::processState().settings.notifyRunningActions = 2;
  alertengine::SendAlertViaAlertEngine(autoResponse);
  EXPECT_EQ(readFile(ran), "closed\n");
}

TEST_F(AlertEngine, CopyIsNamedAfterTheProcessAndRemovedAfterwards) {
  const std::string out = workFile("out");
  std::filesystem::create_directories(workFile("my scripts"));
  // The script records $0, $1 and $2, so the output shows which file actually ran and which
  // arguments it got.
  writeFile(workFile("my scripts/run.sh"),
            "printf '%s|%s|%s\\n' \"$0\" \"$1\" \"$2\" >> " + out + "\n");
  // Unquoted with a blank: found by the retry, the rest still passed on.
  ASSERT_TRUE(
      alertengine::RunAlertEngine(alertengine::kCommand, record(), workFile("my scripts/run.sh")));
  // Quoted, with parameters.
  ASSERT_TRUE(alertengine::RunAlertEngine(alertengine::kCommand, record(),
                                          "\"" + workFile("my scripts/run.sh") + "\" a b"));
  // The copy sits in the home directory as <pid>.bat. Since $0 equals this path in both lines, the
  // script ran from the copy.
  const std::string copy = env_.home() + "/" + std::to_string(getpid()) + ".bat";
  // In the first line, the part split off at the blank, "scripts/run.sh", still arrives as $1,
  // though the whole entry named the file that ran.
  EXPECT_EQ(readFile(out), copy + "|scripts/run.sh|\n" + copy + "|a|b\n");
  EXPECT_FALSE(fileExists(copy));
}

TEST_F(AlertEngine, CommandPastTheTimeOutIsLeftRunning) {
  // The time-out is set in seconds under the root key and is shorter than the 30-second sleep
  // below.
  ASSERT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "ActionTimeout", 1), 0);
  addFile("SCRIPTCMD", 1, 2, "slow.sh", "sleep 30\n");
  addFile("SCRIPTCMD", 2, 2, "next.sh", "echo next > " + workFile("next") + "\n");
  auto start = std::chrono::steady_clock::now();
  alertengine::SendAlertViaAlertEngine(record());
  // Returning in under 15 seconds shows the engine stopped waiting for slow.sh after the time-out
  // instead of waiting out its sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  // The entry after the timed-out one still runs.
  EXPECT_EQ(readFile(workFile("next")), "next\n");
}

TEST_F(AlertEngine, HostileValuesInCommandsAndScriptsRunNothing) {
  alerting::AlertRecord hostile = record();
  hostile.info1 = kHostilePrinter;
  hostile.info2 = kHostileDocument;
  const std::string out = workFile("out");
  // Placemarkers in the open, in double and single quotes, in a nested
  // shell, in a comment.
  addFile("SCRIPTCMD", 1, 2, "cmd.sh",
          "cd " + work() +
              "\n"
              "printf '%s\\n' <$$PRINTER> > out1\n"
              "printf '%s\\n' \"printer <$$PRINTER>\" > out2\n"
              "printf '%s\\n' '<$$DOCUMENT>' > out3\n"
              "sh -c 'printf \"%s\\n\" <$$DOCUMENT>' > out4\n"
              "# <$$DOCUMENT>\n"
              // A token no routine knows, before a value: the values keep their numbers.
              "printf '%s\\n' \"<$$<$$PRINTER>\" <$$DOCUMENT> > out6\n");
  // A script for another interpreter gets the value with its quotes blanked.
  addFile("SCRIPTVB", 1, 2, "vb.pl",
          "#!/usr/bin/perl\nopen(F, '>', '" + workFile("out5") +
              "'); print F \"<$$PRINTER>|<$$DOCUMENT>\\n\"; print F '<$$DOCUMENT>'; close F;\n");
  // The SCRIPTCMD file and the perl script both run for this one alert.
  alertengine::SendAlertViaAlertEngine(hostile);
  EXPECT_FALSE(pwned()) << env_.logText();
  // Whether unquoted, inside double or single quotes, or inside a nested sh -c, the placemarker
  // yields the exact value as data, with nothing executed.
  EXPECT_EQ(readFile(workFile("out1")), kHostilePrinter + "\n") << env_.logText();
  EXPECT_EQ(readFile(workFile("out2")), "printer " + kHostilePrinter + "\n");
  EXPECT_EQ(readFile(workFile("out3")), kHostileDocument + "\n");
  EXPECT_EQ(readFile(workFile("out4")), kHostileDocument + "\n");
  // Only the tail is pinned: the unknown "<$$" token leaves the first line open, but <$$DOCUMENT>
  // still gets the document value, not the printer's.
  EXPECT_TRUE(readFile(workFile("out6")).ends_with("\n" + kHostileDocument + "\n"))
      << readFile(workFile("out6"));
  // For the perl script, each quote, "$", backtick, CR and LF becomes one blank, so the length is
  // kept. For example, "\r\n" turns into two blanks and "it's'" into "it s ". Semicolons and
  // parentheses stay.
  const std::string blankedPrinter = "LJ4  (touch PWNED)  touch PWNED   ; touch PWNED;  ";
  const std::string blankedDocument = "it s ; touch PWNED;   touch PWNED  TR-Server: 192.0.2.1";
  // The value is blanked the same way inside perl double quotes and single quotes.
  EXPECT_EQ(readFile(workFile("out5")),
            blankedPrinter + "|" + blankedDocument + "\n" + blankedDocument);
  EXPECT_TRUE(internalErrors().empty());
}

TEST_F(AlertEngine, RequestFilesReachTheirPeersWithValuesKeptOnTheirLine) {
  UdpReceiver syslog;
  HttpTestServer http;
  SmtpTestServer smtp;
  alerting::AlertRecord hostile = record();
  // The value holds CR LF and a lone LF so that, if copied into a request file raw, it would start
  // new keyword, header or SMTP command lines.
  hostile.info1 = "LJ4\r\nTR-Server: 192.0.2.1\nX-Injected: 1\r\nRCPT TO:<evil@example.org>";
  // Each CR and each LF becomes one blank. For example, "LJ4\r\nTR-Server" turns into "LJ4
  // TR-Server".
  const std::string printerOnOneLine =
      "LJ4  TR-Server: 192.0.2.1 X-Injected: 1  RCPT TO:<evil@example.org>";
  // Facility 16 and severity 2 give the priority 16 × 8 + 2 = 130 that is checked below. The two
  // message lines join with no separator, and " jammed" loses its leading blank.
  addFile("SCRIPTSYSLOG", 1, 2, "alert.syslog",
          "TR-Server: 127.0.0.1\nTR-Port: " + std::to_string(syslog.port()) +
              "\nTR-SysLogFacility: 16\nTR-SysLogSeverity: 2\n"
              "Printer <$$PRINTER>\n jammed\n");
  addFile("SCRIPTHTTP", 1, 2, "alert.http",
          "TR-HTTPServer: http://127.0.0.1\nTR-Port: " + std::to_string(http.port()) +
              "\nTR-URL: /hook\nTR-Agent: <$$PRINTER>\nTR-Param: printer=<$$PRINTER>\n"
              "TR-Param: level=<$$ALERTLEVEL>\nTR-HTTPResult: 200\nTR-SuccessText: OK\n");
  addFile("SCRIPTSMTP", 1, 2, "alert.smtp",
          "TR-Server: 127.0.0.1\nTR-Port: " + std::to_string(smtp.port()) +
              "\nTR-SendFrom: monitor@example.org\nTR-SendTo: ops@example.org\n"
              "TR-Subject: Jam on <$$PRINTER>\nPrinter <$$PRINTER>\n\n<$$ERROR>\n");
  alertengine::SendAlertViaAlertEngine(hostile);
  EXPECT_TRUE(internalErrors().empty()) << env_.logText();

  std::string datagram;
  ASSERT_TRUE(syslog.receive(&datagram));
  EXPECT_EQ(datagram.substr(0, 5), "<130>");
  // The injected TR-Server line stays part of the message text rather than redirecting the
  // datagram.
  EXPECT_TRUE(datagram.ends_with(" TESTHOST Printer " + printerOnOneLine + "jammed")) << datagram;

  ASSERT_TRUE(http.waitForRequests(1));
  HttpTestServer::Request request = http.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/hook");
  EXPECT_EQ(request.header("Host"), "127.0.0.1");
  // The CR LF inside the agent value did not split off a header of its own.
  EXPECT_FALSE(request.hasHeader("X-Injected"));
  EXPECT_EQ(request.header("User-Agent"), printerOnOneLine);
  // Spaces are percent-encoded while ':', '<', '>' and '@' pass unchanged. level=2 is the record's
  // alertLevel.
  EXPECT_EQ(request.body,
            "&printer=LJ4%20%20TR-Server:%20192.0.2.1%20X-Injected:%201%20%20RCPT%20TO:"
            "<evil@example.org>&level=2");

  ASSERT_TRUE(smtp.waitForMessages(1));
  SmtpTestServer::Message mail = smtp.messages()[0];
  // The test server records the recipient with a leading blank, and the RCPT TO text in the value
  // adds no second recipient.
  EXPECT_EQ(mail.recipients, (std::vector<std::string>{" <ops@example.org>"}));
  // <$$ERROR> expands to the record's message. Every line ends in CR LF, with the To, Subject and
  // From headers before the blank line.
  EXPECT_EQ(mail.stableData(), "To: ops@example.org\r\nSubject: Jam on " + printerOnOneLine +
                                   "\r\nFrom: monitor@example.org\r\n\r\nPrinter " +
                                   printerOnOneLine + "\r\n\r\nPaper jam\r\n\r\n");
}

// A line "." in an SMTP file once ended the message there, and the server
// read the lines after it as commands.
TEST_F(AlertEngine, SmtpFileLineOfOneDotArrivesIntact) {
  SmtpTestServer smtp;
  addFile("SCRIPTSMTP", 1, 2, "dot.smtp",
          "TR-Server: 127.0.0.1\nTR-Port: " + std::to_string(smtp.port()) +
              "\nTR-SendFrom: monitor@example.org\nTR-SendTo: ops@example.org\n"
              "first\n.\nQUIT\n.hidden\nlast\n");
  // The file's lines ".", "QUIT" and ".hidden" must reach the server as message text, not as the
  // end of the data or as commands.
  alertengine::SendAlertViaAlertEngine(record());
  EXPECT_TRUE(internalErrors().empty()) << env_.logText();
  ASSERT_TRUE(smtp.waitForMessages(1));
  const std::string data = smtp.messages()[0].data;
  EXPECT_TRUE(data.ends_with("\r\n\r\nfirst\r\n.\r\nQUIT\r\n.hidden\r\nlast\r\n\r\n")) << data;
  std::vector<std::string> commands = smtp.commands();
  // The only QUIT the server sees is the engine's own.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 1);
}

// A file that names the default e-mail server reaches it as e-mail alerts
// do; here the relay settings ask for STARTTLS, which this server lacks.
TEST_F(AlertEngine, SmtpFileToTheDefaultServerUsesTheRelaySettings) {
  SmtpTestServer smtp;
  const std::string contacts = alerting::ContactsKeyPath();
  // The file's TR-Server matches this default server, so the relay settings, including
  // SMTPSecurity, apply to it.
  ASSERT_EQ(vlREG_WriteString(contacts, "E-Mail Server", "127.0.0.1"), 0);
  ASSERT_EQ(vlREG_WriteString(contacts, "SMTPSecurity", "starttls"), 0);
  addFile("SCRIPTSMTP", 1, 2, "relay.smtp",
          "TR-Server: 127.0.0.1\nTR-Port: " + std::to_string(smtp.port()) +
              "\nTR-SendFrom: monitor@example.org\nTR-SendTo: ops@example.org\nbody\n");
  alertengine::SendAlertViaAlertEngine(record());
  // The message is never sent, yet the engine still connected once.
  EXPECT_EQ(smtp.messageCount(), 0u);
  ASSERT_TRUE(waitFor([&] { return smtp.connections() == 1; }));
  smtp.stop();
  // After EHLO the engine sends nothing more, because STARTTLS is not offered.
  EXPECT_EQ(smtp.commands(), std::vector<std::string>{"EHLO 127.0.0.1"});
  EXPECT_NE(env_.logText().find("does not offer STARTTLS, which the SMTPSecurity setting asks for"),
            std::string::npos);
  // The refused relay raises one internal error.
  EXPECT_EQ(internalErrors().size(), 1u);
}

TEST_F(AlertEngine, FailuresAreLoggedAndRaised) {
  HttpTestServer http;
  // The server answers 500 while the file expects 200.
  http.answer("HTTP/1.1 500 Broken\r\n\r\nFAIL");
  // This file has no TR-Server, so the SysLog alert fails.
  addFile("SCRIPTSYSLOG", 1, 2, "noserver.syslog", "just a message\n");
  const std::string httpFile =
      addFile("SCRIPTHTTP", 1, 2, "expect.http",
              "TR-HTTPServer: 127.0.0.1\nTR-Port: " + std::to_string(http.port()) +
                  "\nTR-URL: /hook\nTR-Method: GET\nTR-HTTPResult: 200\n");
  // The entry names a file that is never written.
  configure("SCRIPTCMD", 1, 2, workFile("missing.sh"));
  alertengine::SendAlertViaAlertEngine(record());

  const std::string log = env_.logText();
  const std::string text[] = {
      "An error occurred while processing Alert Engine script " + workFile("missing.sh"),
      "An error occurred whilst the Alert Engine attempted to log an alert to the SysLog Server "
      "using the file " +
          workFile("noserver.syslog") +
          ". Please check the Velorin log file & Configuration Utility settings",
      "An error occurred whilst the Alert Engine attempted to log an alert to the HTTP Server "
      "using the file " +
          httpFile + ". Please check the Velorin log file & Configuration Utility settings",
  };
  std::vector<std::string> errors = internalErrors();
  for (const std::string &line : text) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
    // Each failure's text appears in the log and in exactly one error record.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), line), 1) << line;
  }
  // Exactly three error records are raised, one for each failing entry.
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_NE(log.find("Insufficient data available to send SysLog message - SysLog server "
                     "name/address was not specified"),
            std::string::npos);
  // The log quotes the status line that came back and the request line that was sent.
  EXPECT_NE(
      log.find("The HTTP alert was sent but the expected HTTP return code (200) was not "
               "found in the result: HTTP/1.1 500 Broken. The original request was GET /hook "),
      std::string::npos);
  EXPECT_NE(log.find("An error occurred within the Alert Engine whilst processing the file " +
                     workFile("missing.sh") + ". One or more alerts may not have been sent"),
            std::string::npos);
  // The copy never outlives its file.
  for (const char *ext : {".bat", ".tmp"})
    EXPECT_FALSE(fileExists(env_.home() + "/" + std::to_string(getpid()) + ext));
}

} // namespace
