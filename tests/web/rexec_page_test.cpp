// The remote command page: its form and texts as tables, then the page
// built for a throwaway local account that logs on through PAM - runs as
// that account with escaped output and none of the service's environment,
// the stored password and the log-off, the session's token, exit codes and
// the time-out, cancel, a second run while one runs, no-wait and shutdown;
// then every way a command ends, against processes that try to outlive it,
// with and without a control group of its own, and the modes of its files.
#include "foundation/clock.h"
#include "runtime/process_state.h"
#include "system/command_groups.h"
#include "tests/support/escaping_processes.h"
#include "tests/support/test_account.h"
#include "tests/web/web_server.h"
#include "web/logon.h"
#include "web/page_builders.h"
#include "web/page_frame.h"
#include "web/remote_commands.h"
#include "web/remote_exec_folder.h"
#include "web/rexec_page.h"
#include "web/sessions.h"

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace vltr;
using vltr::test::joinedLines;
using vltr::test::kEscapingCommands;
using vltr::test::kEscapingPidFiles;
using vltr::test::livingProcessesOf;
using vltr::test::readFile;
using vltr::test::TestAccount;
using vltr::test::waitFor;
using Clock = std::chrono::steady_clock;

bool has(const std::string &page, const std::string &text) {
  return page.find(text) != std::string::npos;
}

TEST(RExecForm, FieldsAndTheirDefaults) {
  struct Case {
    std::optional<std::string> parameters;
    long timeout;
    bool timeoutSent;
    bool dontWait;
    int outputLines;
    int commandLines;
  } cases[] = {
      {std::nullopt, 30, false, false, 15, 10},
      {"hTimeout=45&hOutputLines=500&hCommandLines=1", 45, true, false, 500, 1},
      {"hTimeout=0&hDontWait=ON", 0, true, true, 15, 10},
      {"hTimeout=abc&hDontWait=on&hOutputLines=0&hCommandLines=501", 30, true, true, 15, 10},
      {"hTimeout=-5&hDontWait=OFF&hOutputLines=-1&hCommandLines=x", 30, true, false, 15, 10},
      {"hTimeout=12s&hOutputLines=3", 30, true, false, 3, 10},
      {"hTimeout=99999999999999999999", 30, true, false, 15, 10},
      {"hTimeout=", 30, true, false, 15, 10},
  };
  // Output lines accept 3 and 500 but fall back to 15 for 0 and -1. Command lines accept 1 but
  // fall back to 10 for 501 and "x". A timeout of 0 is kept as 0. hDontWait counts for "ON" and
  // "on" but not for "OFF".
  for (const Case &c : cases) {
    const web::RExecForm form = web::ReadRExecForm(c.parameters);
    SCOPED_TRACE(c.parameters.value_or("(none)"));
    EXPECT_EQ(form.timeout, c.timeout);
    EXPECT_EQ(form.timeoutSent, c.timeoutSent);
    EXPECT_EQ(form.dontWait, c.dontWait);
    EXPECT_EQ(form.outputLines, c.outputLines);
    EXPECT_EQ(form.commandLines, c.commandLines);
  }
  // Any value of LogoffBtn or CancelBtn sets its flag, and the commands keep their line end. run
  // stays false because no RunBtn is sent.
  const web::RExecForm buttons = web::ReadRExecForm(
      std::string("hUserID=ann&hPassword=pw&hCommands=ls -l\n&CancelBtn=Cancel&LogoffBtn=x"));
  EXPECT_EQ(buttons.user, "ann");
  EXPECT_EQ(buttons.password, "pw");
  EXPECT_EQ(buttons.commands, "ls -l\n");
  EXPECT_TRUE(buttons.commandsSent && buttons.cancel && buttons.logoff);
  EXPECT_FALSE(buttons.run);
}

// RemoteResultLine treats -2 (timed out) and -1 (could not run) the same whether or not the page
// waits. Other nonzero codes, -3 included, get the generic line with the number in it. Only a
// result of 0 changes with dontWait, which drops "The results are shown below".
TEST(RExecTexts, ResultLines) {
  struct Case {
    long result;
    bool dontWait;
    const char *line;
  } cases[] = {
      {-2, false, "<b>The command timed out before completing</b>"},
      {-1, false, "<b>An error prevented the command from being run</b>"},
      {-1, true, "<b>An error prevented the command from being run</b>"},
      {3, false, "The command returned the code 3. Any results are shown below."},
      {137, false, "The command returned the code 137. Any results are shown below."},
      {-3, false, "The command returned the code -3. Any results are shown below."},
      {0, false, "The command executed successfully. The results are shown below."},
      {0, true, "The command executed successfully."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(web::RemoteResultLine(c.result, c.dontWait), c.line) << c.result;
}

TEST(RExecTexts, LoggedOnCellsEscapeTheUser) {
  // The hostile user text closes an attribute and opens a script, so every cell that shows it must
  // escape the quote and both angle brackets.
  const std::string hostile = "\"><script>alert(1)</script>";
  struct Case {
    bool loggedOn;
    web::RExecCell cell;
    std::string expected;
  } cases[] = {
      {false, web::RExecCell::UserId,
       "<input type=\"text\" name=\"hUserID\" size=\"24\" "
       "value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      {true, web::RExecCell::UserId, "<b>&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</b>"},
      {false, web::RExecCell::LoggedOn, "[You are not logged on]"},
      {true, web::RExecCell::LoggedOn,
       "<input type=\"submit\" name=\"LogoffBtn\" value=\"Logoff the Remote Session (user "
       "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;)\"><input type=\"hidden\" "
       "name=\"hUserID\" value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      {false, web::RExecCell::Password, "<input type=\"password\" name=\"hPassword\" size=\"24\">"},
      {true, web::RExecCell::Password, "N/A"},
  };
  // When logged on, the user id appears in bold and in a hidden hUserID field, and the password
  // cell reads N/A. When logged off, both are text inputs.
  for (const Case &c : cases)
    EXPECT_EQ(web::RExecLoggedOnCells(c.loggedOn, hostile, c.cell), c.expected);
}

// Each test runs against a real local account and a web server fixture. It starts with one fresh
// logged-on session whose cookie and token the helpers below send with every request.
class RExecPage : public ::testing::Test {
protected:
  void SetUp() override {
    if (!account.skipReason().empty())
      GTEST_SKIP() << account.skipReason();
    ASSERT_TRUE(account.error().empty()) << account.error();
    web::webState().settings.enableRemoteExecution = true;
    base::processState().traceMode = true; // the batch logon: no account right needed
    base::processState().settings.autoAdjustPrivileges = false;
    // The folder for the run's files must exist, and the remote commands opened, before any run is
    // built.
    web::PrepareRemoteExecFolder(base::processState().settings.htmlTargetDirectory);
    web::OpenRemoteCommands();
    newSession();
  }
  // Ending commands before clearing the sessions lets each run finish while its session still
  // exists.
  void TearDown() override {
    // Nothing of one test's commands may reach the next.
    web::EndAllRemoteCommands(std::chrono::seconds(10));
    // KeptRemoteCommands falls to 0 only once every ended command is fully gone, so a lingering
    // one fails this test here rather than the next one.
    EXPECT_TRUE(waitFor([] { return web::KeptRemoteCommands() == 0; }, std::chrono::seconds(10)));
    ManageWebSessions(web::kSessionClear, nullptr, "");
    web::webState().settings.enableRemoteExecution = false;
    base::processState().traceMode = false;
    // The shutdown tests set stopEvent, and without this reset every later run would be stopped at
    // once.
    base::processState().stopEvent.reset();
  }

  // The page for these parameters.
  std::string build(const std::string &parameters) {
    // This is a copy because the request holds a pointer to a writable string. The page may write
    // to it without changing the fixture's cookie.
    std::string cookieText = cookie;
    web::PageRequest request{parameters, "127.0.0.1", &cookieText, false, {}};
    // Any result other than 1 gives "(not built)", so the text checks on the page fail with a
    // readable message.
    const int built = web::BuildVirtualSessionPage(request);
    return built == 1 ? request.page : "(not built)";
  }
  // A run of the commands by the logged-on form, with the session's token.
  std::string run(const std::string &commands, const std::string &extra = "") {
    // The commands are URL-encoded so that newlines, "&" and quotes survive the form parsing. The
    // password is sent as it stands.
    return build("Token=" + token + "&hUserID=" + account.name() +
                 "&hPassword=" + TestAccount::kPassword + "&hCommands=" + web::UrlEncode(commands) +
                 "&hTimeout=20" + extra + "&RunBtn=Run");
  }
  // A fresh session of this browser, with its token.
  void newSession() {
    // The token is derived from the cookie and the address, so it has to be taken again for every
    // new session.
    ASSERT_TRUE(ManageWebSessions(web::kSessionCreate, &sessionId, "127.0.0.1", nullptr, 0, 1));
    cookie = web::SessionCookie(sessionId);
    token = web::SessionToken(cookie, "127.0.0.1");
  }
  // A run with the given time-out, waiting for the commands or not.
  std::string runFor(const std::string &commands, const std::string &timeout, bool dontWait) {
    return build("Token=" + token + "&hUserID=" + account.name() +
                 "&hPassword=" + TestAccount::kPassword + "&hCommands=" + web::UrlEncode(commands) +
                 "&hTimeout=" + timeout + (dontWait ? "&hDontWait=ON" : "") + "&RunBtn=Run");
  }
  bool running() {
    std::string cookieText = cookie;
    // The session reports 1 while one of its runs is under way, and tests use this to know the
    // page has started waiting.
    return ManageWebSessions(web::kSessionIsRunning, &cookieText, "127.0.0.1") == 1;
  }
  std::string remoteExecFolder() const { return env.file("html/RemoteExec"); }

  TestAccount account;
  test::WebServerFixture env;
  std::string sessionId;
  std::string cookie;
  std::string token;
};

TEST_F(RExecPage, FirstVisitAsksForTheLogon) {
  // Empty parameters stand for a first visit: a logon form with the default timeout of 30. The
  // session's token sits in a hidden field so the next post can show it came from a page of this
  // session.
  const std::string page = build("");
  EXPECT_TRUE(has(page, "Please enter your User and Password (for security, the ID must reside "
                        "on this server) ...<br>"))
      << page;
  EXPECT_TRUE(has(page, "[You are not logged on]"));
  EXPECT_TRUE(has(page, "name=\"hPassword\""));
  EXPECT_TRUE(has(page, "name=\"hTimeout\" size=\"6\" value=\"30\""));
  EXPECT_TRUE(has(page, "<td>N/A</td>"));
  EXPECT_TRUE(has(page, "<input type=\"hidden\" name=\"Token\" value=\"" + token + "\">"));
  EXPECT_FALSE(has(page, "##"));
}

TEST_F(RExecPage, RunShowsTheAccountsEscapedOutputAndNoServiceVariable) {
  ::setenv("VLTR_SECRET_TEST", "service secret", 1);
  // The variable is set in the service's own environment just before the run. The `env` output
  // must still not show it, which proves the command starts without the service's environment.
  const std::string page = run("id -u\necho '<b>bold</b> & more'\nenv\necho oops >&2\nexit 0");
  ::unsetenv("VLTR_SECRET_TEST");
  EXPECT_TRUE(has(page, "The command executed successfully. The results are shown below.")) << page;
  // The uid follows the ">" that opens the output area, so this matches the first output line
  // exactly and proves the commands ran as the account.
  EXPECT_TRUE(has(page, ">" + std::to_string(account.uid()) + "\n")) << page;
  EXPECT_TRUE(has(page, "&lt;b&gt;bold&lt;/b&gt; &amp; more"));
  EXPECT_FALSE(has(page, "<b>bold</b>"));
  EXPECT_TRUE(has(page, "\nHOME=" + account.home() + "\n"));
  EXPECT_TRUE(has(page, "\nUSER=" + account.name() + "\n"));
  EXPECT_FALSE(has(page, "VLTR_SECRET_TEST"));
  EXPECT_FALSE(has(page, "VLTR_REGISTRY"));
  // The standard error output gets a section of its own, and the commands follow it.
  EXPECT_TRUE(has(page, "-------------- The Following Errors Occurred --------------\n\noops"));
  EXPECT_TRUE(has(page, "--------------- Original Command(s) Follows ---------------\n\nid -u"));
  // The commands come back into their text area, escaped.
  EXPECT_TRUE(has(page, "cols=\"90\">id -u\necho &#39;&lt;b&gt;bold&lt;/b&gt; &amp; more&#39;"));
  EXPECT_TRUE(has(page, "Logoff the Remote Session (user " + account.name() + ")"));
  EXPECT_TRUE(has(page, "<td>N/A</td>"));
  // Nothing of the run is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(remoteExecFolder()));
}

TEST_F(RExecPage, BrowserLineEndsReachTheShellAsLineEnds) {
  const std::string page = run("echo first\r\necho second\r\n");
  // If "\r" reached the shell, the output would be "first\r\nsecond\r\n", or a command named with
  // a trailing "\r" would not be found.
  EXPECT_TRUE(has(page, "first\nsecond\n")) << page;
  EXPECT_FALSE(has(page, "not found"));
}

TEST_F(RExecPage, EndlessOutputIsCutForThePage) {
  // head writes 3000000 x characters and the plain echo adds one "\n", which gives the 3000001
  // bytes named in the cut line. The "after" on standard error shows the error section is still
  // read after so much output.
  const std::string page = run("head -c 3000000 /dev/zero | tr '\\0' x; echo; echo after >&2");
  EXPECT_TRUE(has(page, "The command executed successfully.")) << page.substr(0, 2000);
  EXPECT_TRUE(has(page, std::string(1000, 'x') + "\n[... cut: the first 1048576 bytes of 3000001 "
                                                 "are shown]\n"));
  // Only the first 1048576 bytes appear, so one more x than that in a row must be absent. The size
  // check bounds the whole page near that figure.
  EXPECT_FALSE(has(page, std::string(1048577, 'x')));
  EXPECT_TRUE(has(page, "The Following Errors Occurred --------------\n\nafter\n"));
  EXPECT_LT(page.size(), 1100000u);
}

// The command would create the marker in the account's home, so its absence proves nothing ran
// with a wrong password.
TEST_F(RExecPage, WrongPasswordRunsNothing) {
  const std::string marker = account.home() + "/ran";
  const std::string page =
      build("Token=" + token + "&hUserID=" + account.name() + "&hPassword=wrong&hCommands=touch " +
            marker + "&hTimeout=20&RunBtn=Run");
  EXPECT_TRUE(has(page, "Unable to logon using the above logon details (or your prev. logon has "
                        "timed out). Please re-enter your logon<br>details and ensure that your "
                        "user is defined on this server ...<br>"))
      << page;
  EXPECT_TRUE(has(page, "[Press your Browser Back Button to retrieve previous commands]"));
  EXPECT_TRUE(has(page, "[You are not logged on]"));
  EXPECT_FALSE(test::fileExists(marker));
  EXPECT_TRUE(env.waitForLog("An error occurred logging on as user " + account.name()));
}

// After one run with the password, the session stores it, and a run without hPassword is served
// from that store.
TEST_F(RExecPage, StoredPasswordServesUntilTheLogoff) {
  ASSERT_TRUE(has(run("true"), "The command executed successfully.")) << env.logText();
  const std::string withoutPassword = "Token=" + token + "&hUserID=" + account.name() +
                                      "&hCommands=echo again&hTimeout=20&RunBtn=Run";
  EXPECT_TRUE(has(build(withoutPassword), "again\n"));

  // A log-off forgets the user (the empty value) and the stored password, and it does not run or
  // echo the commands sent with it.
  const std::string loggedOff = build("Token=" + token + "&hUserID=" + account.name() +
                                      "&hCommands=echo x&hTimeout=20&LogoffBtn=Logoff");
  EXPECT_TRUE(has(loggedOff, "[You are not logged on]")) << loggedOff;
  EXPECT_TRUE(has(loggedOff, "value=\"\">")) << "the user is forgotten";
  EXPECT_FALSE(has(loggedOff, "echo x"));
  // Once logged off, the same request without a password is refused.
  const std::string refused = build(withoutPassword);
  EXPECT_TRUE(has(refused, "Unable to logon using the above logon details")) << refused;
  EXPECT_FALSE(has(refused, "again\n"));
}

TEST_F(RExecPage, RequestsWithoutTheSessionsTokenChangeNothing) {
  ASSERT_TRUE(has(run("true"), "The command executed successfully."));
  const std::string marker = account.home() + "/ran";
  // The three forms tried are a wrong token, no token and an empty token. Each must refuse both a
  // run and a log-off.
  for (const std::string forged : {"Token=forged&", "", "Token=&"}) {
    const std::string page = build(forged + "hUserID=" + account.name() + "&hCommands=touch " +
                                   marker + "&hTimeout=20&RunBtn=Run");
    EXPECT_TRUE(has(page, "it did not come from a page of this session")) << page;
    EXPECT_TRUE(has(page, "[Press your Browser Back Button to retrieve previous commands]"));
    const std::string logoff = build(forged + "hUserID=" + account.name() + "&LogoffBtn=x");
    EXPECT_TRUE(has(logoff, "it did not come from a page of this session"));
  }
  // The refused runs created no marker. A request with the real token and no password still runs,
  // so the stored password survived the refused log-offs.
  EXPECT_FALSE(test::fileExists(marker));
  // The forged log-offs left the stored password in place.
  EXPECT_TRUE(has(
      build("Token=" + token + "&hUserID=" + account.name() + "&hCommands=echo still&hTimeout=20"),
      "still\n"));
}

// The commands here are not URL-encoded. The timeout defaults to 20 unless the row sends its own.
TEST_F(RExecPage, ExitCodesAndTheTimeOut) {
  struct Case {
    std::string commands;
    std::string extra;
    std::string line;
  } cases[] = {
      {"exit 3", "", "The command returned the code 3. Any results are shown below."},
      {"sleep 10 & sleep 10", "&hTimeout=1", "<b>The command timed out before completing</b>"},
      {"/nonexistent/program", "", "The command returned the code 127."},
      // 0 waits until the end, however long that is.
      {"sleep 0.3; echo finished", "&hTimeout=0",
       "<td>The command executed successfully. The results are shown below.</td>"},
  };
  for (const Case &c : cases) {
    const Clock::time_point start = Clock::now();
    const std::string page = build(
        "Token=" + token + "&hUserID=" + account.name() + "&hPassword=" + TestAccount::kPassword +
        "&hCommands=" + c.commands + (c.extra.empty() ? "&hTimeout=20" : c.extra) + "&RunBtn=Run");
    EXPECT_TRUE(has(page, c.line)) << c.commands << "\n" << page;
    // Every row ends well under its sleeps. With hTimeout=1, for example, the page returns long
    // before either "sleep 10" would finish.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << c.commands;
  }
  EXPECT_TRUE(env.waitForLog(" timed out. The process will be cancelled"));
  // The whole group went at the time-out: no sleep of the account is left.
  EXPECT_TRUE(waitFor(
      [&] {
        // pgrep exits with 1 when no process matches. That means the background sleep of "sleep 10
        // & sleep 10" went too, not only the foreground one.
        return test::runProcess({"/usr/bin/pgrep", "-u", std::to_string(account.uid())}).exitCode ==
               1;
      },
      std::chrono::seconds(5)));
}

TEST_F(RExecPage, CancelFromAnotherRequestEndsTheRun) {
  std::future<std::string> first = std::async(std::launch::async, [&] { return run("sleep 30"); });
  // The cancel is sent only once the session reports a run, or it would find nothing to cancel.
  ASSERT_TRUE(waitFor([&] { return running(); }, std::chrono::seconds(10)));
  const Clock::time_point start = Clock::now();
  std::string cancelled;
  // The process is recorded just after the run is marked: retry until it is.
  ASSERT_TRUE(waitFor(
      [&] {
        cancelled = build("Token=" + token + "&hUserID=" + account.name() +
                          "&hCommands=sleep 30&hTimeout=20&CancelBtn=Cancel");
        return has(cancelled, "The job was successfully cancelled ...");
      },
      std::chrono::seconds(10)))
      << cancelled;
  EXPECT_TRUE(has(cancelled, "Logoff the Remote Session (user " + account.name() + ")"));
  // The cancelled page returns within seconds, instead of after the 30 seconds of its sleep.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(has(first.get(), "The command returned the code 137."));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // With nothing left running, a second cancel gets the "could not be cancelled" text instead of
  // success.
  const std::string nothing =
      build("Token=" + token + "&hUserID=" + account.name() + "&CancelBtn=Cancel");
  EXPECT_TRUE(has(nothing, "The current job could not be cancelled. It may not/no longer be "
                           "running<br>or may no longer be associated with this session ... <br>"))
      << nothing;
}

TEST_F(RExecPage, SecondRunWhileOneRunsCancelsItAndRunsNothing) {
  const std::string marker = account.home() + "/second";
  std::future<std::string> first = std::async(std::launch::async, [&] { return run("sleep 30"); });
  ASSERT_TRUE(waitFor([&] { return running(); }, std::chrono::seconds(10)));
  // This run is sent while "sleep 30" is still running. The page cancels the first run and does
  // not run the new commands, so the marker must never appear.
  const std::string second = run("touch " + marker);
  EXPECT_TRUE(has(second, "The active command, which was already running has now been "
                          "cancelled.<br>Please click the Back button to repeat the original "
                          "request or re-submit new commands now ...<br>"))
      << second;
  EXPECT_TRUE(has(second, "[Press your Browser Back Button to retrieve previous commands]"));
  // The first page ends because of that cancel, well before its own 30 seconds.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_FALSE(test::fileExists(marker));
}

TEST_F(RExecPage, NoWaitReturnsAtOnceAndTheCommandsGoOn) {
  const std::string done = account.home() + "/done";
  const std::string page = run("sleep 2; touch " + done, "&hDontWait=ON");
  EXPECT_TRUE(has(page, "<td>The command executed successfully.</td>")) << page;
  EXPECT_TRUE(has(page, "name=\"hDontWait\" value=\"ON\" CHECKED"));
  // The page came back before the 2-second sleep ended, so the file cannot exist yet. It appears
  // later, which shows the commands went on after the page returned.
  EXPECT_FALSE(test::fileExists(done)) << "the page waited for the commands";
  EXPECT_TRUE(waitFor([&] { return test::fileExists(done); }, std::chrono::seconds(10)));
}

// The end of a session ends its commands; a page that waits is not idle, so
// its session must not expire under it.
TEST_F(RExecPage, APageThatWaitsKeepsItsSessionAlive) {
  // The session clock is replaced so the test can move time a day forward. It records any read
  // made after the jump.
  std::atomic<std::uint64_t> clock{1000};
  std::atomic<bool> jumped{false};
  std::atomic<bool> readAfterJump{false};
  web::SetSessionClock([&] {
    readAfterJump = readAfterJump || jumped;
    return clock.load();
  });
  newSession();
  std::future<std::string> page = std::async(std::launch::async, [&] {
    // A timeout of "0" waits until the commands end. The loop checks a relative "go", which the
    // test later creates in the account's home, so the commands run in that home.
    return runFor("while [ ! -e go ]; do sleep 0.1; done; echo done", "0", false);
  });
  ASSERT_TRUE(waitFor([&] { return running(); }, std::chrono::seconds(10)));
  clock = 1000 + 24 * 3600; // a day on: expired unless the page renews it
  jumped = true;
  // Waiting until the clock is read after the jump lets the waiting page renew the session at the
  // new time before the check. A check of 1 means the session is still live a day later.
  EXPECT_TRUE(waitFor([&] { return readAfterJump.load(); }, std::chrono::seconds(5)));
  std::string id = sessionId;
  EXPECT_EQ(ManageWebSessions(web::kSessionCheck, &id, "127.0.0.1"), 1);
  test::writeFile(account.home() + "/go", "");
  ASSERT_EQ(page.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const std::string text = page.get();
  // The normal session clock is restored before the checks, so a failed expectation cannot leave
  // the fake clock in place.
  web::SetSessionClock(nullptr);
  EXPECT_TRUE(has(text, "The command executed successfully. The results are shown below.")) << text;
  EXPECT_TRUE(has(text, "done\n"));
}

TEST_F(RExecPage, ShutdownEndsTheWait) {
  std::future<std::string> page = std::async(std::launch::async, [&] { return run("sleep 3"); });
  ASSERT_TRUE(waitFor([&] { return running(); }, std::chrono::seconds(10)));
  // Setting stopEvent stands for the service shutting down. The page must return within 2 seconds,
  // before "sleep 3" would end, with the result -3.
  base::processState().stopEvent.set();
  ASSERT_EQ(page.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_TRUE(has(page.get(), "The command returned the code -3."));
  EXPECT_TRUE(env.waitForLog("The Trelli Monitor is being shutdown"));
}

// The same endings with a control group of its own for each command (where
// this machine lets the service make one) and without (the keeper alone).
class RExecEnding : public RExecPage, public ::testing::WithParamInterface<bool> {
protected:
  // With the parameter false, an empty VLTR_CGROUP_ROOT is set before the base SetUp. Runs then go
  // without a control group of their own, as the cgroup check below expects.
  void SetUp() override {
    if (!GetParam())
      ::setenv("VLTR_CGROUP_ROOT", "", 1);
    RExecPage::SetUp();
    // GTEST_SKIP or a fatal failure in the base SetUp only returns from that function, so this one
    // must stop here too.
    if (IsSkipped() || HasFatalFailure())
      return;
    if (GetParam()) {
      // A probe group is made and removed at once. If none can be made below the root, the "own
      // group" case is skipped instead of failed.
      process::CommandGroup probe = process::CreateCommandGroup();
      const bool usable = probe.valid();
      process::RemoveCommandGroup(probe);
      process::CloseCommandGroup(&probe);
      if (!usable)
        GTEST_SKIP() << "no control group can be made below " << process::CommandGroupRoot();
    }
  }
  void TearDown() override {
    RExecPage::TearDown();
    ::unsetenv("VLTR_CGROUP_ROOT");
  }
  // True once every process of the command has written its pid.
  bool allStarted() const {
    // The processes started by kEscapingCommands each write one of these files. An empty or
    // missing file means one of them has not started yet.
    for (const char *file : kEscapingPidFiles)
      if (readFile(account.home() + "/" + file).empty())
        return false;
    return true;
  }
};

// Each ending starts the escaping commands in a new session, ends them in its own way, then
// requires that no process of the account survives. It also requires the page's line for that
// ending and that no kept command remains.
TEST_P(RExecEnding, NothingOfTheCommandOutlivesItsEnd) {
  const std::string cancelRequest = "&hUserID=" + account.name() + "&CancelBtn=Cancel";
  auto cancel = [&] {
    return has(build("Token=" + token + cancelRequest), "successfully cancelled");
  };
  auto logoff = [&] {
    build("Token=" + token + "&hUserID=" + account.name() + "&LogoffBtn=x");
    return true;
  };
  auto sessionEnds = [&] {
    std::string id = sessionId;
    return ManageWebSessions(web::kSessionRemove, &id, "127.0.0.1") == 1;
  };
  // A day on, the next sweep removes the idle session.
  auto sessionExpires = [&] {
    // The clock is set a day past the real one only for the sweep, then restored. A check of 0
    // afterwards means the sweep removed the session.
    const std::uint64_t later = secondsSinceStart() + 24 * 3600;
    web::SetSessionClock([later] { return later; });
    web::SweepExpiredSessions();
    web::SetSessionClock(nullptr);
    std::string id = sessionId;
    return ManageWebSessions(web::kSessionCheck, &id, "127.0.0.1") == 0;
  };
  auto stop = [] {
    base::processState().stopEvent.set();
    return true;
  };
  // Rows that do not wait show success as soon as the page returns. Their commands still end by
  // the timeout, the cancel, the log-off or the session's end.
  struct Ending {
    const char *name;
    const char *timeout;
    bool dontWait;
    std::function<bool()> end; // nothing for the time-out
    const char *pageLine;
  } endings[] = {
      {"time-out, not waited for", "2", true, nullptr,
       "<td>The command executed successfully.</td>"},
      {"time-out", "2", false, nullptr, "<b>The command timed out before completing</b>"},
      {"cancel", "0", false, cancel, "The command returned the code 137."},
      {"cancel, not waited for", "0", true, cancel, "<td>The command executed successfully.</td>"},
      {"log-off", "0", false, logoff, "The command returned the code 137."},
      {"log-off, not waited for", "0", true, logoff, "<td>The command executed successfully.</td>"},
      {"the session ends", "0", true, sessionEnds, "<td>The command executed successfully.</td>"},
      {"the session expires", "0", true, sessionExpires,
       "<td>The command executed successfully.</td>"},
      {"the service stops", "0", false, stop, "The command returned the code -3."},
  };
  for (const Ending &ending : endings) {
    SCOPED_TRACE(ending.name);
    // Each ending gets a new session and fresh pid files, so the ending before it, such as a
    // log-off or a removed session, cannot affect this one.
    newSession();
    for (const char *file : kEscapingPidFiles)
      std::filesystem::remove(account.home() + "/" + file);
    std::future<std::string> page = std::async(std::launch::async, [&] {
      return runFor(kEscapingCommands, ending.timeout, ending.dontWait);
    });
    // A page that does not wait must come back at once, before its processes are looked for.
    if (ending.dontWait) {
      ASSERT_EQ(page.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    ASSERT_TRUE(waitFor([&] { return allStarted(); }, std::chrono::seconds(10)))
        << joinedLines(livingProcessesOf(account.uid()));
    // The first line of script.pid is the script's pid. Its /proc cgroup line contains
    // "/vltr-command." only when the run got a control group of its own.
    const std::string script = readFile(account.home() + "/script.pid");
    const std::string group = readFile("/proc/" + script.substr(0, script.find('\n')) + "/cgroup");
    EXPECT_EQ(group.find("/vltr-command.") != std::string::npos, GetParam()) << group;
    if (ending.end) {
      // The end is retried for up to 10 seconds because a cancel can come before the run's process
      // is recorded.
      ASSERT_TRUE(waitFor(ending.end, std::chrono::seconds(10)));
    }
    EXPECT_TRUE(
        waitFor([&] { return livingProcessesOf(account.uid()).empty(); }, std::chrono::seconds(10)))
        << joinedLines(livingProcessesOf(account.uid()));
    ASSERT_EQ(page.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(has(page.get(), ending.pageLine));
    // The stop ending leaves stopEvent set, and the next ending's run would be stopped at once
    // without this reset.
    base::processState().stopEvent.reset();
    EXPECT_TRUE(waitFor([] { return web::KeptRemoteCommands() == 0; }, std::chrono::seconds(10)));
  }
  // The keepers logged the time-out no page waited for, and left no group.
  EXPECT_TRUE(env.waitForLog(" timed out. The process will be cancelled"));
  // The error_code form turns a missing or unreadable root into an empty loop instead of an
  // exception.
  std::error_code error;
  // Group names carry this process's pid, so only groups left by this test run are counted.
  for (const std::filesystem::directory_entry &entry :
       std::filesystem::directory_iterator(process::CommandGroupRoot(), error))
    EXPECT_EQ(
        entry.path().filename().string().find("vltr-command." + std::to_string(::getpid()) + "."),
        std::string::npos)
        << entry.path();
}

// The test name suffix tells the two modes apart in the output: OwnGroup for true and KeeperAlone
// for false.
INSTANTIATE_TEST_SUITE_P(ControlGroup, RExecEnding, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "OwnGroup" : "KeeperAlone";
                         });

// The run's files are checked while "sleep 30" keeps them in place, then the run is cancelled and
// the folder must end up empty.
TEST_F(RExecPage, FilesOfARunAreTheServicesAlone) {
  // A folder left wide open, and a umask that would open new files: the
  // modes must not depend on either.
  const std::string folder = remoteExecFolder();
  ::chmod(folder.c_str(), 0777);
  // Preparing the folder again must put its mode back to 0700 despite the chmod to 0777. The umask
  // of 0 would leave new files open unless their modes are set explicitly.
  web::PrepareRemoteExecFolder(base::processState().settings.htmlTargetDirectory);
  const mode_t previousMask = ::umask(0);
  std::future<std::string> page = std::async(
      std::launch::async, [&] { return runFor("echo out; echo err >&2; sleep 30", "0", false); });
  std::vector<std::filesystem::path> files;
  EXPECT_TRUE(waitFor(
      [&] {
        files.clear();
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(folder, error))
          files.push_back(entry.path());
        // Three files are expected: the script and its two outputs.
        return files.size() == 3;
      },
      std::chrono::seconds(10)));
  ::umask(previousMask);
  struct stat folderStat {};
  ASSERT_EQ(::stat(folder.c_str(), &folderStat), 0);
  // The folder is owned by uid 0 with mode 0700, so no account can list or enter it.
  EXPECT_EQ(folderStat.st_mode & 07777, 0700u);
  EXPECT_EQ(folderStat.st_uid, 0u);
  for (const std::filesystem::path &file : files) {
    struct stat fileStat {};
    ASSERT_EQ(::stat(file.c_str(), &fileStat), 0) << file;
    EXPECT_EQ(fileStat.st_mode & 07777, 0600u) << file;
    // The script is the account's (its shell opens it again), the outputs the service's.
    EXPECT_EQ(fileStat.st_uid, file.extension() == ".bat" ? account.uid() : 0u) << file;
  }
  ASSERT_TRUE(waitFor(
      [&] {
        return has(build("Token=" + token + "&hUserID=" + account.name() + "&CancelBtn=Cancel"),
                   "successfully cancelled");
      },
      std::chrono::seconds(10)));
  ASSERT_EQ(page.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Once the run is cancelled, nothing of it may be left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

} // namespace
